#pragma once
// Pure decoder: terminal input bytes in, events out. No I/O. Not thread-safe; one owner.
//
// Keys arrive as Unicode characters or named keys with Shift/Ctrl/Alt; control bytes 0x01..0x1A
// other than Tab, Enter and Backspace arrive as the lower-case letter with CTRL, and Esc followed by
// a key as that key with ALT. Mouse reports (X10, SGR, urxvt), focus reports, bracketed pastes and
// the terminal's replies become their own events, so their bytes never turn into keys. Mouse
// buttons are reported as the protocol's button code without its offset of 32; columns and rows
// count from 0. Replies: colour reports (OSC 10 and 11, "rgb:" with 1 to 4 hex digits a channel,
// ended by BEL or ESC \) and primary device attributes (CSI ? ... c).
//
// Unknown or malformed sequences, terminal strings (OSC) that are not a colour report, and invalid
// UTF-8 are dropped whole. A terminal string is cancelled by CAN or SUB, and broken off by any
// other control byte or an Esc that does not end it: that byte starts anew, so a key typed after
// a reply cut short stays a key. Buffering is bounded: a paste keeps at most MAX_PASTE_BYTES, an
// escape sequence longer than MAX_SEQUENCE_BYTES and a terminal string longer than
// MAX_STRING_BYTES are dropped up to their end.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "term/event.h"

namespace term {

class KeyDecoder {
public:
    static constexpr std::size_t MAX_SEQUENCE_BYTES = 64;
    static constexpr std::size_t MAX_STRING_BYTES = 256;
    static constexpr std::size_t MAX_PASTE_BYTES = 1 << 20;

    // Adds bytes read from the terminal; complete events become available from next().
    void feed(std::string_view bytes);
    std::optional<Event> next();
    bool has_event() const { return !events_.empty(); }
    // True while the buffered bytes are an incomplete sequence (for instance a lone Esc),
    // which the caller resolves with flush() after a short wait without more input.
    bool pending() const;
    // True while what is pending is more than a key can be (Esc alone, or Esc and one more byte,
    // Alt with a key): the rest of a paste, of a terminal's reply or of a long sequence is on its
    // way, and the caller gives it longer before flush().
    bool pending_more_than_a_key() const;
    // Treats buffered incomplete input as final: a lone Esc becomes the Esc key,
    // Esc followed by a character becomes that character with Alt; anything else is dropped.
    // Inside a bracketed paste a flush() ends the paste with what has arrived.
    void flush();
    // True between the start and the end marker of a bracketed paste.
    bool in_paste() const { return in_paste_; }

private:
    void decode();
    std::size_t decode_paste(std::size_t pos);
    void finish_paste();
    std::string buffer_;
    std::deque<Event> events_;
    std::string paste_;
    bool in_paste_ = false;
    bool discarding_ = false;         // inside an over-long sequence, until its final byte
    bool discarding_string_ = false;  // inside an over-long terminal string, until its end
};

}  // namespace term
