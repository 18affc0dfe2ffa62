#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "term/key_decoder.h"

namespace term {

// Readable events in failure messages.
void PrintTo(const KeyEvent& k, std::ostream* os) {
    *os << "Key{code " << int(k.code) << ", ch U+" << std::hex << std::uint32_t(k.ch) << std::dec << ", f " << int(k.f)
        << ", mods " << int(k.mods) << "}";
}
void PrintTo(const MouseEvent& m, std::ostream* os) {
    *os << "Mouse{" << int(m.button) << ", " << m.column << ", " << m.row << (m.release ? ", release}" : "}");
}
void PrintTo(const FocusEvent& f, std::ostream* os) { *os << "Focus{" << f.gained << "}"; }
void PrintTo(const PasteEvent& p, std::ostream* os) { *os << "Paste{\"" << p.text << "\"}"; }
void PrintTo(const ColorReport& c, std::ostream* os) {
    *os << (c.which == ColorReport::Which::Background ? "Background{" : "Foreground{") << c.color.red << ", "
        << c.color.green << ", " << c.color.blue << "}";
}
void PrintTo(const DeviceAttributesReport&, std::ostream* os) { *os << "DeviceAttributes"; }

namespace {

using namespace modifiers;
using Events = std::vector<Event>;
using namespace std::string_literals;

KeyEvent ch(char32_t c, std::uint8_t m = NONE) { return KeyEvent::character(c, m); }
KeyEvent named(KeyCode k, std::uint8_t m = NONE) { return KeyEvent::named(k, m); }
KeyEvent fkey(std::uint8_t n, std::uint8_t m = NONE) {
    KeyEvent k = KeyEvent::named(KeyCode::F, m);
    k.f = n;
    return k;
}

Events drain(KeyDecoder& decoder) {
    Events out;
    while (auto e = decoder.next()) out.push_back(std::move(*e));
    return out;
}

// Feeds the chunks one by one; flushes at the end when asked (the reader's wait ran out).
Events decode(const std::vector<std::string>& chunks, bool flush = false) {
    KeyDecoder decoder;
    for (const auto& chunk : chunks) decoder.feed(chunk);
    if (flush) decoder.flush();
    return drain(decoder);
}

struct Case {
    std::vector<std::string> chunks;
    Events events;
    bool flush = false;
};

std::string hex(const std::vector<std::string>& chunks) {
    std::string out;
    for (const auto& chunk : chunks) {
        out += "[";
        for (unsigned char c : chunk) {
            if (c >= 0x20 && c < 0x7F) {
                out += char(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
        out += "]";
    }
    return out;
}

TEST(TermKeyDecoder, Table) {
    const std::vector<Case> cases = {
        // Characters, also split across reads.
        {{"a"}, {ch('a')}},
        {{"Q/9 "}, {ch('Q'), ch('/'), ch('9'), ch(' ')}},
        {{"é"}, {ch(U'é')}},
        {{"中😀"}, {ch(U'中'), ch(U'😀')}},
        {{"\xe4", "\xb8", "\xad"}, {ch(U'中')}},
        {{"\xf0\x9f", "\x98\x80x"}, {ch(U'😀'), ch('x')}},
        // Named keys from control bytes.
        {{"\r"}, {named(KeyCode::Enter)}},
        {{"\n"}, {named(KeyCode::Enter)}},
        {{"\x7f"}, {named(KeyCode::Backspace)}},
        {{"\x08"}, {named(KeyCode::Backspace)}},
        {{"\t"}, {named(KeyCode::Tab)}},
        {{"\x1b[Z"}, {named(KeyCode::BackTab)}},
        {{"\x03"}, {ch('c', CTRL)}},
        {{"\x01\x1a\x11"}, {ch('a', CTRL), ch('z', CTRL), ch('q', CTRL)}},
        {{"\x00"s}, {ch(' ', CTRL)}},
        // Esc alone, Alt.
        {{"\x1b"}, {}},
        {{"\x1b"}, {named(KeyCode::Esc)}, true},
        {{"\x1b", "a"}, {ch('a', ALT)}},
        {{"\x1b\x03"}, {ch('c', CTRL | ALT)}},
        {{"\x1b\x7f"}, {named(KeyCode::Backspace, ALT)}},
        {{"\x1b\xc3\xa9"}, {ch(U'é', ALT)}},
        {{"\x1b\x1b[A"}, {named(KeyCode::Up, ALT)}},
        {{"\x1b\x1b"}, {named(KeyCode::Esc, ALT)}, true},
        {{"\x1b["}, {ch('[', ALT)}, true},
        {{"\x1bO"}, {ch('O', ALT)}, true},
        // Cursor and editing keys in the usual forms.
        {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, {named(KeyCode::Up), named(KeyCode::Down), named(KeyCode::Right), named(KeyCode::Left)}},
        {{"\x1bOA\x1bOB\x1bOC\x1bOD"}, {named(KeyCode::Up), named(KeyCode::Down), named(KeyCode::Right), named(KeyCode::Left)}},
        {{"\x1b[H\x1b[F\x1bOH\x1bOF"}, {named(KeyCode::Home), named(KeyCode::End), named(KeyCode::Home), named(KeyCode::End)}},
        {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}, {named(KeyCode::Home), named(KeyCode::End), named(KeyCode::Home), named(KeyCode::End)}},
        {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
         {named(KeyCode::Insert), named(KeyCode::Delete), named(KeyCode::PageUp), named(KeyCode::PageDown)}},
        // Function keys.
        {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {fkey(1), fkey(2), fkey(3), fkey(4)}},
        {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, {fkey(1), fkey(2), fkey(3), fkey(4), fkey(5)}},
        {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         {fkey(6), fkey(7), fkey(8), fkey(9), fkey(10), fkey(11), fkey(12)}},
        {{"\x1b[[A\x1b[[E"}, {fkey(1), fkey(5)}},
        // Modifiers.
        {{"\x1b[1;5A"}, {named(KeyCode::Up, CTRL)}},
        {{"\x1b[1;2B"}, {named(KeyCode::Down, SHIFT)}},
        {{"\x1b[1;3C"}, {named(KeyCode::Right, ALT)}},
        {{"\x1b[1;8D"}, {named(KeyCode::Left, SHIFT | ALT | CTRL)}},
        {{"\x1b[1;5H"}, {named(KeyCode::Home, CTRL)}},
        {{"\x1b[5;5~"}, {named(KeyCode::PageUp, CTRL)}},
        {{"\x1b[3;2~"}, {named(KeyCode::Delete, SHIFT)}},
        {{"\x1b[1;2P"}, {fkey(1, SHIFT)}},
        {{"\x1b[15;6~"}, {fkey(5, SHIFT | CTRL)}},
        {{"\x1bO5A"}, {named(KeyCode::Up, CTRL)}},
        {{"\x1b[27;5;99~"}, {ch('c', CTRL)}},
        {{"\x1b[99;5u"}, {ch('c', CTRL)}},
        // Split sequences.
        {{"\x1b", "[A"}, {named(KeyCode::Up)}},
        {{"\x1b[", "A"}, {named(KeyCode::Up)}},
        {{"\x1b[1;", "5A"}, {named(KeyCode::Up, CTRL)}},
        {{"\x1b[1", "5~"}, {fkey(5)}},
        {{"\x1bO", "P"}, {fkey(1)}},
        // Mouse reports.
        {{"\x1b[<0;10;5M"}, {MouseEvent{0, 9, 4, false}}},
        {{"\x1b[<0;10;5m"}, {MouseEvent{0, 9, 4, true}}},
        {{"\x1b[<35;300;120M"}, {MouseEvent{35, 299, 119, false}}},
        {{"\x1b[<64;1", "00;2", "0M"}, {MouseEvent{64, 99, 19, false}}},
        {{"\x1b[M !!"}, {MouseEvent{0, 0, 0, false}}},
        {{"\x1b[M#\xff\xff"}, {MouseEvent{3, 222, 222, true}}},
        {{"\x1b[M", " ", "\"", "#q"}, {MouseEvent{0, 1, 2, false}, ch('q')}},
        {{"\x1b[32;10;5M"}, {MouseEvent{0, 9, 4, false}}},
        {{"\x1b[35;10;5M"}, {MouseEvent{3, 9, 4, true}}},
        // Focus.
        {{"\x1b[I\x1b[O"}, {FocusEvent{true}, FocusEvent{false}}},
        // Bracketed paste: one event, nothing inside becomes a key.
        {{"\x1b[200~hello q\r\nj\x1b[201~"}, {PasteEvent{"hello q\r\nj"}}},
        {{"\x1b[200~a", "b\x1b[2", "01~x"}, {PasteEvent{"ab"}, ch('x')}},
        {{"\x1b[20", "0~", "\x1b[A\x03\x1b", "[201~"}, {PasteEvent{"[A"}}},
        {{"\x1b[200~caf\xc3\xa9 \xff!\x1b[201~"}, {PasteEvent{"café \uFFFD!"}}},
        {{"\x1b[200~\x1b[201~"}, {PasteEvent{""}}},
        {{"\x1b[200~abc\x1b[20"}, {PasteEvent{"abc"}}, true},
        {{"\x1b[201~x"}, {ch('x')}},
        // Unknown and malformed sequences are dropped whole.
        {{"\x1b[99~x"}, {ch('x')}},
        {{"\x1b[?1;2cx"}, {DeviceAttributesReport{}, ch('x')}},
        {{"\x1b[12;40Rx"}, {ch('x')}},
        {{"\x1b[38;5;1mx"}, {ch('x')}},
        {{"\x1b[1;2;3;4Ax"}, {ch('x')}},
        {{"\x1b[1;99Ax"}, {ch('x')}},
        {{"\x1b[ Ax"}, {ch('x')}},
        {{"\x1bOzx"}, {ch('x')}},
        {{"\x1b[<1;2Mx"}, {ch('x')}},
        {{"\x1b[<1;2;3Xx"}, {ch('x')}},
        {{"\x1b[1;5"}, {}, true},
        {{"\x1b[M!"}, {}, true},
        {{"\x1b[" + std::string(200, '1') + "Ax"}, {ch('x')}},
        {{"\x1b[" + std::string(100, ';'), std::string(100, '2'), "~x"}, {ch('x')}},
        // A sequence cut by another Esc: the broken part is dropped, the new one decoded.
        {{"\x1b[1;\x1b[B"}, {named(KeyCode::Down)}},
        // Invalid UTF-8 is dropped.
        {{"\xff"}, {}},
        {{"\xc3(x"}, {ch('('), ch('x')}},
        {{"\xed\xa0\x80x"}, {ch('x')}},
        {{"\xc0\xafx"}, {ch('x')}},
        {{"\xf4\x90\x80\x80x"}, {ch('x')}},
        {{"\xc2\x9bx"}, {ch('x')}},
        {{"\xe4\xb8"}, {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.chunks, c.flush), c.events) << hex(c.chunks) << (c.flush ? " then flush" : "");
    }
}

ColorReport background(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    return ColorReport{ColorReport::Which::Background, Rgb{r, g, b}};
}
ColorReport foreground(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    return ColorReport{ColorReport::Which::Foreground, Rgb{r, g, b}};
}

// The terminal's replies: colour reports and device attributes become their own events; every
// other terminal string and any malformed reply is dropped whole, and what breaks a reply off
// (a key typed after it was cut short) is decoded as what it is.
TEST(TermKeyDecoder, TerminalReplies) {
    const std::vector<Case> cases = {
        // Colour reports, ended by BEL or ST, with 1 to 4 hex digits a channel.
        {{"\x1b]11;rgb:ffff/ffff/ffff\x1b\\"}, {background(65535, 65535, 65535)}},
        {{"\x1b]11;rgb:0000/0000/0000\x07"}, {background(0, 0, 0)}},
        {{"\x1b]10;rgb:e5e5/e5e5/e5e5\x07"}, {foreground(0xe5e5, 0xe5e5, 0xe5e5)}},
        {{"\x1b]11;rgb:ff/80/0\x07"}, {background(65535, 32896, 0)}},
        {{"\x1b]11;rgb:F/8/a\x07"}, {background(65535, 34952, 43690)}},
        {{"\x1b]11;rgb:fdf6/e3e3/0\x07q"}, {background(0xfdf6, 0xe3e3, 0), ch('q')}},
        // Split at any point, mixed with keys, after an Esc key.
        {{"a\x1b]1", "1;rgb:ffff/ff", "ff/ffff\x1b", "\\b"}, {ch('a'), background(65535, 65535, 65535), ch('b')}},
        {{"\x1b", "]11;rgb:0/0/0\x07"}, {background(0, 0, 0)}},
        {{"\x1b\x1b]11;rgb:0/0/0\x07"}, {named(KeyCode::Esc), background(0, 0, 0)}},
        {{"\x1b]11;rgb:0/0/0\x07\x1b]10;rgb:f/f/f\x07\x1b[?62;22c/"},
         {background(0, 0, 0), foreground(65535, 65535, 65535), DeviceAttributesReport{}, ch('/')}},
        // Device attributes, split too.
        {{"\x1b[?6", "4;1;2;6;9;15;18;21;22c"}, {DeviceAttributesReport{}}},
        {{"\x1b[", "?1;2c"}, {DeviceAttributesReport{}}},
        {{"\x1b[?c"}, {DeviceAttributesReport{}}},
        {{"\x1b[?1;2\x03"}, {ch('c', CTRL)}},              // cut short by a key
        {{"\x1b[>1;2;3cq"}, {ch('q')}},                   // secondary attributes: not asked, dropped
        // Malformed colour reports and other strings: dropped whole.
        {{"\x1b]11;rgb:ffff/ffff\x07x"}, {ch('x')}},
        {{"\x1b]11;rgb:fffff/0/0\x07x"}, {ch('x')}},
        {{"\x1b]11;rgb:gg/0/0\x07x"}, {ch('x')}},
        {{"\x1b]11;rgb://\x07x"}, {ch('x')}},
        {{"\x1b]11;rgb:0/0/0/0\x07x"}, {ch('x')}},
        {{"\x1b]11;rgba:0/0/0/0\x07x"}, {ch('x')}},
        {{"\x1b]11;#ffffff\x07x"}, {ch('x')}},
        {{"\x1b]11;?\x07x"}, {ch('x')}},
        {{"\x1b]12;rgb:0/0/0\x07x"}, {ch('x')}},
        {{"\x1b]0;title\x1b\\x"}, {ch('x')}},
        {{"\x1b]\x07x"}, {ch('x')}},
        {{"\x1b]11;rgb:\xc3\xa9/0/0\x07x"}, {ch('x')}},
        // Cancelled by CAN or SUB; broken off by a key typed after it: the key stays a key.
        {{"\x1b]11;rgb:ff\x18x"}, {ch('x')}},
        {{"\x1b]11;rgb:ff\x1ax"}, {ch('x')}},
        {{"\x1b]11;rgb:ff\rq"}, {named(KeyCode::Enter), ch('q')}},
        {{"\x1b]11;rgb:ff\x03"}, {ch('c', CTRL)}},
        {{"\x1b]11;rgb:ff\x7f"}, {named(KeyCode::Backspace)}},
        {{"\x1b]11;rgb:ff\x1b[A"}, {named(KeyCode::Up)}},
        {{"\x1b]11;rgb:ff\x1b", "[B"}, {named(KeyCode::Down)}},
        // Cut short and never ended: dropped at the flush, never turned into keys.
        {{"\x1b]11;rgb:ffff/ff"}, {}, true},
        {{"\x1b]"}, {}, true},
        {{"\x1b]11;rgb:0/0/0\x1b"}, {}, true},
        // Endless: dropped up to its end, however long, and the keys after it kept.
        {{"\x1b]11;" + std::string(1000, 'f') + "\x07q"}, {ch('q')}},
        {{"\x1b]11;" + std::string(300, '0'), std::string(5000, '/'), "\x1b\\q"}, {ch('q')}},
        {{"\x1b]11;" + std::string(300, '0'), "\x1b", "\\q"}, {ch('q')}},
        {{"\x1b]11;" + std::string(300, '0'), "\x1b[A"}, {named(KeyCode::Up)}},
        {{"\x1b]11;" + std::string(300, '0') + "\rq"}, {named(KeyCode::Enter), ch('q')}},
        {{"\x1b]11;" + std::string(300, '0')}, {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.chunks, c.flush), c.events) << hex(c.chunks) << (c.flush ? " then flush" : "");
    }
}

// A reply, split at every point of it: one event, and while it is on its way the decoder says
// that more than a key is pending, for the reader's longer wait.
TEST(TermKeyDecoder, RepliesSplitAnywhereArePendingAsMoreThanAKey) {
    for (const std::string reply : {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\", "\x1b]10;rgb:0/0/0\x07", "\x1b[?64;1;2c"}) {
        for (std::size_t cut = 1; cut < reply.size(); ++cut) {
            KeyDecoder decoder;
            decoder.feed(reply.substr(0, cut));
            EXPECT_TRUE(decoder.pending()) << hex({reply}) << " cut at " << cut;
            EXPECT_EQ(decoder.pending_more_than_a_key(), cut > 2 || (cut == 2 && reply[1] == ']'))
                << hex({reply}) << " cut at " << cut;
            decoder.feed(reply.substr(cut));
            const Events events = drain(decoder);
            ASSERT_EQ(events.size(), 1u) << hex({reply}) << " cut at " << cut;
            EXPECT_FALSE(std::holds_alternative<KeyEvent>(events[0]));
            EXPECT_FALSE(decoder.pending());
        }
    }
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_FALSE(decoder.pending_more_than_a_key());  // Esc, or the start of a key
    decoder.feed("[");
    EXPECT_FALSE(decoder.pending_more_than_a_key());  // Alt with [, or the start of a key
    decoder.feed("1");
    EXPECT_TRUE(decoder.pending_more_than_a_key());
}

TEST(TermKeyDecoder, PendingUntilFlushed) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.pending());
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.next());
    decoder.flush();
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.next(), Event{named(KeyCode::Esc)});

    decoder.feed("\x1b[200~abc");
    EXPECT_TRUE(decoder.in_paste());
    EXPECT_TRUE(decoder.pending());
    decoder.feed("\x1b[201~");
    EXPECT_FALSE(decoder.in_paste());
    EXPECT_FALSE(decoder.pending());
}

// Mouse, focus and paste bytes never become keys, however the reads split them.
TEST(TermKeyDecoder, ReportsNeverTurnIntoKeys) {
    const std::vector<std::string> reports = {
        "\x1b[<0;10;5M", "\x1b[<35;120;40m", "\x1b[M #$", "\x1b[M\x60\xff\xfe", "\x1b[32;10;5M",
        "\x1b[I",        "\x1b[O",           "\x1b[200~q/1\x1b[A\x1b[201~",
    };
    for (const auto& report : reports) {
        for (std::size_t cut = 0; cut <= report.size(); ++cut) {
            KeyDecoder decoder;
            decoder.feed(report.substr(0, cut));
            decoder.feed(report.substr(cut));
            const Events events = drain(decoder);
            ASSERT_EQ(events.size(), 1u) << hex({report}) << " cut at " << cut;
            EXPECT_FALSE(std::holds_alternative<KeyEvent>(events[0]));
            EXPECT_FALSE(decoder.pending());
        }
    }
}

TEST(TermKeyDecoder, PasteIsBounded) {
    KeyDecoder decoder;
    decoder.feed("\x1b[200~");
    const std::string chunk(64 * 1024, 'p');
    for (int i = 0; i < 40; ++i) decoder.feed(chunk);
    decoder.feed("\x1b[201~k");
    const Events events = drain(decoder);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<PasteEvent>(events[0]).text.size(), KeyDecoder::MAX_PASTE_BYTES);
    EXPECT_EQ(events[1], Event{ch('k')});
}

// Random bytes: no crash, no hang, and after a flush nothing is left pending.
TEST(TermKeyDecoder, RandomBytes) {
    std::mt19937 random(7);
    const std::string alphabet = "\x1b[O<;M~m0123456789ABCDHFPQRSZIu\x7f\r\t\xc3\xa9\xe4\xb8\xad\xff\x80 qa]\x07\\?c";
    KeyDecoder decoder;
    std::size_t events = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) {
            bytes += random() % 4 == 0 ? char(random() % 256) : alphabet[random() % alphabet.size()];
        }
        decoder.feed(bytes);
        events += drain(decoder).size();
        if (round % 50 == 49) {
            decoder.flush();
            events += drain(decoder).size();
            if (!decoder.in_paste()) {
                EXPECT_FALSE(decoder.pending());
            }
        }
    }
    decoder.flush();
    decoder.flush();
    EXPECT_FALSE(decoder.pending());
    EXPECT_GT(events, 0u);
}

}  // namespace
}  // namespace term
