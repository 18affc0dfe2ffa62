#pragma once
// Pure decoder: terminal input bytes in, events out. No I/O.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "term/event.h"

namespace term {

class KeyDecoder {
public:
    // Adds bytes read from the terminal; complete events become available from next().
    void feed(std::string_view bytes);
    std::optional<Event> next();
    // True while the buffered bytes are an incomplete sequence (for instance a lone Esc),
    // which the caller resolves with flush() after a short wait without more input.
    bool pending() const;
    // Treats buffered incomplete input as final: a lone Esc becomes the Esc key,
    // Esc followed by a character becomes that character with Alt; anything else is dropped.
    void flush();

private:
    void decode();
    std::string buffer_;
    std::deque<Event> events_;
};

}  // namespace term
