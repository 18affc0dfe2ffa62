#include "term/key_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "util/utf8.h"

namespace term {
namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view PASTE_END = "\x1b[201~";

enum class Status : std::uint8_t {
    Done,            // `consumed` bytes decoded into `event`, or dropped when it is empty
    Incomplete,      // more bytes are needed
    PasteStart,      // `consumed` bytes were the start marker of a bracketed paste
    Overlong,        // `consumed` bytes of a sequence with no end in sight; drop up to its final byte
    OverlongString,  // `consumed` bytes of a terminal string with no end in sight; drop up to its end
};

struct Parsed {
    Status status = Status::Done;
    std::size_t consumed = 0;
    std::optional<Event> event;
};

Parsed done(std::size_t consumed) { return Parsed{Status::Done, consumed, std::nullopt}; }
Parsed done(std::size_t consumed, Event event) { return Parsed{Status::Done, consumed, std::move(event)}; }
Parsed incomplete() { return Parsed{Status::Incomplete, 0, std::nullopt}; }

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

KeyEvent key(KeyCode code, std::uint8_t mods = modifiers::NONE) { return KeyEvent::named(code, mods); }
KeyEvent function_key(std::uint8_t n, std::uint8_t mods = modifiers::NONE) {
    KeyEvent k = KeyEvent::named(KeyCode::F, mods);
    k.f = n;
    return k;
}

// xterm's modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta (taken as Alt).
std::optional<std::uint8_t> modifiers_of(unsigned param) {
    if (param < 1 || param > 16) return std::nullopt;
    const unsigned bits = param - 1;
    std::uint8_t mods = modifiers::NONE;
    if (bits & 1) mods |= modifiers::SHIFT;
    if (bits & 2) mods |= modifiers::ALT;
    if (bits & 4) mods |= modifiers::CTRL;
    if (bits & 8) mods |= modifiers::ALT;
    return mods;
}

// A byte other than Esc on its own: control keys, ASCII characters and UTF-8.
Parsed parse_plain(std::string_view s, bool final) {
    const unsigned char b = byte_at(s, 0);
    switch (b) {
        case 0x0D:
        case 0x0A:
            return done(1, key(KeyCode::Enter));
        case 0x09:
            return done(1, key(KeyCode::Tab));
        case 0x7F:
        case 0x08:
            return done(1, key(KeyCode::Backspace));
        case 0x00:
            return done(1, KeyEvent::character(U' ', modifiers::CTRL));
        default:
            break;
    }
    if (b < 0x1B) return done(1, KeyEvent::character(char32_t(U'a' + b - 1), modifiers::CTRL));
    if (b < 0x20) return done(1, KeyEvent::character(char32_t(U'4' + b - 0x1C), modifiers::CTRL));
    if (b < 0x80) return done(1, KeyEvent::character(b));

    // UTF-8; an invalid sequence is dropped, and the byte that broke it starts anew.
    const util::Utf8Char c = util::decode_utf8(s);
    if (c.truncated && !final) return incomplete();
    if (!c.valid || c.scalar <= 0x9F) return done(c.length);  // C1 controls are not keys
    return done(c.length, KeyEvent::character(c.scalar));
}

// Parameters of a CSI sequence: numbers separated by ';' (sub-parameters after ':' ignored).
// Empty parameters are 0. Nullopt when anything else appears.
std::optional<std::vector<unsigned>> parse_params(std::string_view text) {
    std::vector<unsigned> params;
    if (text.empty()) return params;
    unsigned value = 0;
    bool in_sub = false;
    for (char c : text) {
        if (c == ';') {
            params.push_back(value);
            value = 0;
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else if (c >= '0' && c <= '9') {
            if (!in_sub) value = std::min(value * 10 + unsigned(c - '0'), 1000000u);
        } else {
            return std::nullopt;
        }
        if (params.size() > 16) return std::nullopt;
    }
    params.push_back(value);
    return params;
}

std::uint16_t coordinate(unsigned one_based) {
    return static_cast<std::uint16_t>(std::min(one_based, 65536u) - (one_based > 0 ? 1 : 0));
}

// SGR mouse "<b;x;yM" (press) or "...m" (release).
std::optional<Event> sgr_mouse(std::string_view params, char final) {
    const auto numbers = parse_params(params);
    if (!numbers || numbers->size() != 3 || (*numbers)[0] > 255) return std::nullopt;
    return MouseEvent{static_cast<std::uint8_t>((*numbers)[0]), coordinate((*numbers)[1]), coordinate((*numbers)[2]),
                      final == 'm'};
}

bool release_code(unsigned button) { return (button & 3) == 3 && (button & (32 | 64)) == 0; }

std::optional<KeyCode> cursor_key(char final) {
    switch (final) {
        case 'A': return KeyCode::Up;
        case 'B': return KeyCode::Down;
        case 'C': return KeyCode::Right;
        case 'D': return KeyCode::Left;
        case 'H': return KeyCode::Home;
        case 'F': return KeyCode::End;
        default: return std::nullopt;
    }
}

std::optional<std::uint8_t> pf_key(char final) {
    if (final >= 'P' && final <= 'S') return static_cast<std::uint8_t>(final - 'P' + 1);
    return std::nullopt;
}

// "CSI n ~" keys.
std::optional<KeyEvent> tilde_key(unsigned n, std::uint8_t mods) {
    switch (n) {
        case 1: case 7: return key(KeyCode::Home, mods);
        case 2: return key(KeyCode::Insert, mods);
        case 3: return key(KeyCode::Delete, mods);
        case 4: case 8: return key(KeyCode::End, mods);
        case 5: return key(KeyCode::PageUp, mods);
        case 6: return key(KeyCode::PageDown, mods);
        case 11: case 12: case 13: case 14: case 15: return function_key(static_cast<std::uint8_t>(n - 10), mods);
        case 17: case 18: case 19: case 20: case 21: return function_key(static_cast<std::uint8_t>(n - 11), mods);
        case 23: case 24: return function_key(static_cast<std::uint8_t>(n - 12), mods);
        default: return std::nullopt;
    }
}

// A key given by its Unicode code ("CSI 27;m;code~" and "CSI code;m u").
std::optional<KeyEvent> code_key(unsigned code, std::uint8_t mods) {
    switch (code) {
        case 9: return key(KeyCode::Tab, mods);
        case 13: return key(KeyCode::Enter, mods);
        case 27: return key(KeyCode::Esc, mods);
        case 8: case 127: return key(KeyCode::Backspace, mods);
        default: break;
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return std::nullopt;
    }
    return KeyEvent::character(code, mods);
}

// The event of a complete CSI sequence with parameter bytes `params` and final byte `final`.
// Nullopt drops it.
std::optional<Event> csi_event(std::string_view params, char final) {
    // The reply to a primary device attributes request: "CSI ? 64 ; 1 ; 2 c".
    if (!params.empty() && params.front() == '?' && final == 'c') {
        if (!parse_params(params.substr(1))) return std::nullopt;
        return DeviceAttributesReport{};
    }
    if (!params.empty() && params.front() == '<') {
        if (final != 'M' && final != 'm') return std::nullopt;
        return sgr_mouse(params.substr(1), final);
    }
    const auto numbers = parse_params(params);  // also refuses private markers and intermediates
    if (!numbers) return std::nullopt;
    const std::vector<unsigned>& p = *numbers;
    const auto param = [&](std::size_t i, unsigned fallback) { return i < p.size() && p[i] != 0 ? p[i] : fallback; };

    if (final == 'M') {  // urxvt mouse "b;x;yM"
        if (p.size() != 3 || p[0] < 32 || p[0] > 255 + 32) return std::nullopt;
        const unsigned button = p[0] - 32;
        return MouseEvent{static_cast<std::uint8_t>(button), coordinate(p[1]), coordinate(p[2]), release_code(button)};
    }
    if ((final == 'I' || final == 'O') && p.empty()) return FocusEvent{final == 'I'};

    // Cursor keys and PF1-PF4 with "1;m" modifiers: no parameters, or a first parameter of 1.
    const auto cursor = cursor_key(final);
    const auto pf = pf_key(final);
    if (cursor || pf || final == 'Z') {
        if (p.size() > 2 || param(0, 1) != 1) return std::nullopt;
        const auto mods = modifiers_of(param(1, 1));
        if (!mods) return std::nullopt;
        if (cursor) return key(*cursor, *mods);
        if (pf) return function_key(*pf, *mods);
        return key(KeyCode::BackTab, *mods);
    }
    if (final == '~') {
        if (p.empty() || p.size() > 3) return std::nullopt;
        if (p[0] == 27) {  // modifyOtherKeys: "27;m;code~"
            if (p.size() != 3) return std::nullopt;
            const auto mods = modifiers_of(param(1, 1));
            if (!mods) return std::nullopt;
            const auto k = code_key(p[2], *mods);
            if (k) return *k;
            return std::nullopt;
        }
        if (p.size() > 2) return std::nullopt;
        const auto mods = modifiers_of(param(1, 1));
        if (!mods) return std::nullopt;
        const auto k = tilde_key(p[0], *mods);
        if (k) return *k;
        return std::nullopt;
    }
    if (final == 'u') {  // "code;m u"
        if (p.empty() || p.size() > 2) return std::nullopt;
        const auto mods = modifiers_of(param(1, 1));
        if (!mods) return std::nullopt;
        const auto k = code_key(p[0], *mods);
        if (k) return *k;
        return std::nullopt;
    }
    return std::nullopt;
}

// `s` starts with "ESC [".
Parsed parse_csi(std::string_view s, bool final) {
    if (s.size() == 2) return final ? done(2, KeyEvent::character(U'[', modifiers::ALT)) : incomplete();
    if (s[2] == 'M') {  // X10 mouse: three raw bytes follow
        if (s.size() < 6) return final ? done(s.size()) : incomplete();
        const unsigned button = byte_at(s, 3), x = byte_at(s, 4), y = byte_at(s, 5);
        if (button < 32 || x < 33 || y < 33) return done(6);
        return done(6, MouseEvent{static_cast<std::uint8_t>(button - 32), static_cast<std::uint16_t>(x - 33),
                                  static_cast<std::uint16_t>(y - 33), release_code(button - 32)});
    }
    if (s[2] == '[') {  // Linux console F1-F5: "ESC [ [ A".."E"
        if (s.size() < 4) return final ? done(s.size()) : incomplete();
        const char c = s[3];
        if (c >= 'A' && c <= 'E') return done(4, function_key(static_cast<std::uint8_t>(c - 'A' + 1)));
        if (c >= 0x40 && c <= 0x7E) return done(4);
        return done(3);  // malformed: the byte after starts anew
    }
    std::size_t i = 2;
    while (i < s.size()) {
        const unsigned char c = byte_at(s, i);
        if (c >= 0x40 && c <= 0x7E) break;      // final byte
        if (c < 0x20 || c > 0x3F) return done(i);  // malformed: dropped, the offending byte starts anew
        if (i >= KeyDecoder::MAX_SEQUENCE_BYTES) return Parsed{Status::Overlong, i + 1, std::nullopt};
        ++i;
    }
    if (i == s.size()) return final ? done(s.size()) : incomplete();
    const std::string_view params = s.substr(2, i - 2);
    const char last = s[i];
    if (last == '~' && params == "200") return Parsed{Status::PasteStart, i + 1, std::nullopt};
    auto event = csi_event(params, last);
    return event ? done(i + 1, std::move(*event)) : done(i + 1);
}

// `s` starts with "ESC O": SS3 keys, optionally with a modifier digit ("ESC O 5 A").
Parsed parse_ss3(std::string_view s, bool final) {
    if (s.size() == 2) return final ? done(2, KeyEvent::character(U'O', modifiers::ALT)) : incomplete();
    std::size_t i = 2;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i >= 8) return done(i);
        ++i;
    }
    if (i == s.size()) return final ? done(s.size()) : incomplete();
    const char c = s[i];
    if (c < 0x40 || c > 0x7E) return done(i);  // malformed: the byte starts anew
    unsigned m = 1;
    if (i > 2) {
        m = 0;
        for (std::size_t j = 2; j < i; ++j) m = m * 10 + unsigned(s[j] - '0');
    }
    const auto mods = modifiers_of(m);
    if (!mods) return done(i + 1);
    if (const auto cursor = cursor_key(c)) return done(i + 1, key(*cursor, *mods));
    if (const auto pf = pf_key(c)) return done(i + 1, function_key(*pf, *mods));
    return done(i + 1);
}

// A channel of a colour report: 1 to 4 hex digits, scaled to 16 bits ("f" and "ffff" are both
// full).
std::optional<std::uint16_t> color_channel(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = std::uint32_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = std::uint32_t(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = std::uint32_t(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    const std::uint32_t full = (std::uint32_t{1} << (4 * digits.size())) - 1;
    return static_cast<std::uint16_t>((value * 65535u + full / 2) / full);
}

// The event of a terminal string's content (what lies between "ESC ]" and its end): a colour
// report "10;rgb:R/G/B" or "11;rgb:R/G/B". Nullopt drops it.
std::optional<Event> string_event(std::string_view content) {
    ColorReport report;
    if (content.starts_with("10;")) {
        report.which = ColorReport::Which::Foreground;
    } else if (content.starts_with("11;")) {
        report.which = ColorReport::Which::Background;
    } else {
        return std::nullopt;
    }
    content.remove_prefix(3);
    if (!content.starts_with("rgb:")) return std::nullopt;
    content.remove_prefix(4);
    std::uint16_t* const channels[] = {&report.color.red, &report.color.green, &report.color.blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? content.find('/') : content.size();
        if (end == std::string_view::npos) return std::nullopt;
        const auto channel = color_channel(content.substr(0, end));
        if (!channel) return std::nullopt;
        *channels[i] = *channel;
        content.remove_prefix(i < 2 ? end + 1 : end);
    }
    return report;
}

// `s` starts with "ESC ]": a terminal string (operating system command), ended by BEL or by ST
// (ESC \). CAN and SUB cancel it; any other control byte, or an Esc that does not start ST, breaks
// it off and starts anew.
Parsed parse_string(std::string_view s, bool final) {
    for (std::size_t i = 2; i < s.size(); ++i) {
        const unsigned char c = byte_at(s, i);
        if (c == 0x07) {
            auto event = string_event(s.substr(2, i - 2));
            return event ? done(i + 1, std::move(*event)) : done(i + 1);
        }
        if (c == 0x1B) {
            if (i + 1 == s.size()) return final ? done(s.size()) : incomplete();
            if (s[i + 1] != '\\') return done(i);
            auto event = string_event(s.substr(2, i - 2));
            return event ? done(i + 2, std::move(*event)) : done(i + 2);
        }
        if (c == 0x18 || c == 0x1A) return done(i + 1);
        if (c < 0x20 || c == 0x7F) return done(i);
        if (i >= KeyDecoder::MAX_STRING_BYTES) return Parsed{Status::OverlongString, i, std::nullopt};
    }
    return final ? done(s.size()) : incomplete();
}

// One event from the start of the non-empty `s`. With `final` nothing is incomplete: the bytes
// are all there will be. `nested` is set for what follows an Esc, so Esc Esc Esc stays bounded.
Parsed parse(std::string_view s, bool final, bool nested = false) {
    if (s[0] != ESC) return parse_plain(s, final);
    if (s.size() == 1) return final ? done(1, key(KeyCode::Esc)) : incomplete();
    if (s[1] == '[') return parse_csi(s, final);
    if (s[1] == 'O') return parse_ss3(s, final);
    if (s[1] == ']') return parse_string(s, final);
    if (nested) return done(1, key(KeyCode::Esc));

    // Esc before a key is Alt with that key.
    Parsed inner = parse(s.substr(1), final, true);
    if (inner.status == Status::Incomplete) return inner;
    if (inner.status != Status::Done) return done(1, key(KeyCode::Esc));  // Esc, then the sequence anew
    // Before a report or a reply the Esc is a key of its own, and the report is read anew.
    if (inner.event && !std::holds_alternative<KeyEvent>(*inner.event)) return done(1, key(KeyCode::Esc));
    inner.consumed += 1;
    if (inner.event) {
        if (auto* k = std::get_if<KeyEvent>(&*inner.event)) k->mods |= modifiers::ALT;
    }
    return inner;
}

// Pasted text with invalid UTF-8 shown as U+FFFD and control characters other than line breaks
// and tabs dropped.
std::string clean_paste(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const util::Utf8Char c = util::decode_utf8(text);
        const bool control = c.scalar < 0x20 || (c.scalar >= 0x7F && c.scalar <= 0x9F);
        const bool kept = !control || c.scalar == '\n' || c.scalar == '\r' || c.scalar == '\t';
        if (!c.valid) {
            util::append_utf8(out, util::REPLACEMENT_CHARACTER);
        } else if (kept) {
            out.append(text.substr(0, c.length));
        }
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    buffer_.append(bytes);
    decode();
}

std::optional<Event> KeyDecoder::next() {
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

bool KeyDecoder::pending() const { return !buffer_.empty() || in_paste_ || discarding_ || discarding_string_; }

bool KeyDecoder::pending_more_than_a_key() const {
    if (in_paste_ || discarding_ || discarding_string_) return true;
    return buffer_.size() > 2 || (buffer_.size() == 2 && buffer_[0] == ESC && buffer_[1] == ']');
}

void KeyDecoder::finish_paste() {
    events_.push_back(PasteEvent{clean_paste(paste_)});
    paste_.clear();
    paste_.shrink_to_fit();
    in_paste_ = false;
}

// Takes paste text from `pos`; returns the position after what it took.
std::size_t KeyDecoder::decode_paste(std::size_t pos) {
    const std::string_view rest = std::string_view(buffer_).substr(pos);
    const std::size_t end = rest.find(PASTE_END);
    // Without the end marker, keep back a tail that may be its beginning.
    std::size_t take = end;
    if (end == std::string_view::npos) {
        take = rest.size();
        for (std::size_t keep = std::min(rest.size(), PASTE_END.size() - 1); keep > 0; --keep) {
            if (rest.substr(rest.size() - keep) == PASTE_END.substr(0, keep)) {
                take = rest.size() - keep;
                break;
            }
        }
    }
    const std::size_t room = MAX_PASTE_BYTES - std::min(MAX_PASTE_BYTES, paste_.size());
    paste_.append(rest.substr(0, std::min(take, room)));
    if (end == std::string_view::npos) return pos + take;
    finish_paste();
    return pos + end + PASTE_END.size();
}

void KeyDecoder::decode() {
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        if (in_paste_) {
            const std::size_t after = decode_paste(pos);
            if (in_paste_) {
                pos = after;
                break;
            }
            pos = after;
            continue;
        }
        if (discarding_) {
            const unsigned char c = static_cast<unsigned char>(buffer_[pos]);
            if (c >= 0x20 && c <= 0x3F) {
                ++pos;
                continue;
            }
            discarding_ = false;
            if (c >= 0x40 && c <= 0x7E) ++pos;
            continue;
        }
        if (discarding_string_) {
            // Up to the string's end, as parse_string finds it.
            const unsigned char c = static_cast<unsigned char>(buffer_[pos]);
            if (c == 0x1B) {
                if (pos + 1 == buffer_.size()) break;  // ST or a new sequence: the next byte tells
                discarding_string_ = false;
                if (buffer_[pos + 1] == '\\') pos += 2;
                continue;
            }
            if (c >= 0x20 && c != 0x7F) {
                ++pos;
                continue;
            }
            discarding_string_ = false;
            if (c == 0x07 || c == 0x18 || c == 0x1A) ++pos;
            continue;
        }
        const Parsed p = parse(std::string_view(buffer_).substr(pos), false);
        if (p.status == Status::Incomplete) break;
        pos += p.consumed;
        if (p.status == Status::PasteStart) {
            in_paste_ = true;
        } else if (p.status == Status::Overlong) {
            discarding_ = true;
        } else if (p.status == Status::OverlongString) {
            discarding_string_ = true;
        } else if (p.event) {
            events_.push_back(std::move(*p.event));
        }
    }
    buffer_.erase(0, pos);
}

void KeyDecoder::flush() {
    if (in_paste_) {
        // What is held back could only be the start of the end marker.
        buffer_.clear();
        finish_paste();
    }
    discarding_ = false;
    // What is held back of an over-long string is an Esc that may have started its end.
    if (discarding_string_) buffer_.clear();
    discarding_string_ = false;
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        const Parsed p = parse(std::string_view(buffer_).substr(pos), true);
        pos += std::max<std::size_t>(p.consumed, 1);
        if (p.event) {
            events_.push_back(std::move(*p.event));
        }
    }
    buffer_.clear();
}

}  // namespace term
