// libFuzzer target: terminal input bytes through the key decoder, whole and in pieces the input
// chooses. Checks that how reads split the bytes never changes the events, that characters are
// printable scalar values, that a flush leaves nothing pending, and that a terminal's reply put
// between the input's keys (colour reports, device attributes, a reply cut short or endless) adds
// nothing but replies: the keys stay as they were.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "term/key_decoder.h"

namespace {

std::vector<term::Event> decode(std::string_view bytes, std::size_t piece) {
    term::KeyDecoder decoder;
    std::vector<term::Event> events;
    while (!bytes.empty()) {
        decoder.feed(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
        while (auto event = decoder.next()) events.push_back(std::move(*event));
    }
    decoder.flush();
    while (auto event = decoder.next()) events.push_back(std::move(*event));
    if (decoder.pending()) std::abort();
    return events;
}

bool is_reply(const term::Event& event) {
    return std::holds_alternative<term::ColorReport>(event) || std::holds_alternative<term::DeviceAttributesReport>(event);
}

std::vector<term::Event> without_replies(std::vector<term::Event> events) {
    events.erase(std::remove_if(events.begin(), events.end(), is_reply), events.end());
    return events;
}

// Replies as terminals send them, and broken ones; each ends the string it opens (or is
// cancelled), so that what follows it is read anew.
const std::string REPLIES[] = {
    "\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
    "\x1b]10;rgb:0/0/0\x07",
    "\x1b[?64;1;2;6;9;15;18;21;22c",
    "\x1b]11;rgb:zz/0/0\x07",
    "\x1b]11;" + std::string(1000, 'f') + "\x07",
    "\x1b]11;rgb:ffff/ff\x18",
    "\x1b]4;1;rgb:cd/0/0\x1b\\",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string& reply = REPLIES[data[1] % std::size(REPLIES)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<term::Event> whole = decode(bytes, bytes.size() + 1);
    if (decode(bytes, piece) != whole) std::abort();
    for (const term::Event& event : whole) {
        const auto* key = std::get_if<term::KeyEvent>(&event);
        if (key == nullptr) continue;
        const char32_t c = key->ch;
        if (key->code == term::KeyCode::Char &&
            (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
            std::abort();
        }
        if (key->code == term::KeyCode::F && (key->f < 1 || key->f > 12)) std::abort();
    }

    // The reply arrives where the input leaves nothing pending (between two keys), in pieces.
    const std::size_t cut = bytes.empty() ? 0 : (data[0] * 7u) % (bytes.size() + 1);
    term::KeyDecoder probe;
    probe.feed(bytes.substr(0, cut));
    if (probe.pending()) return 0;
    std::string mixed(bytes.substr(0, cut));
    mixed += reply;
    mixed += bytes.substr(cut);
    if (without_replies(decode(mixed, piece)) != without_replies(whole)) std::abort();
    return 0;
}
