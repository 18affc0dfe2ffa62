#pragma once
// The two feed message decoders behind decode_message. Internal to the model.
//
// The DOM decoder (simdjson) is the fast one: it parses and validates the whole text, then reads
// the message from the parsed tree. It judges only texts it can judge exactly as the event
// decoder would; for the rest (texts simdjson refuses, whatever the reason, texts longer than
// its limit, and a whole number 0 in a number field, whose sign simdjson does not keep) it
// leaves the verdict to the event decoder (Boost.JSON), which holds every rule of the format.
// The two agree on every text the DOM decoder judges; tests and the fuzzer hold them to that.

#include <cstddef>
#include <optional>
#include <string_view>

#include "model/feed_message.h"

namespace model::detail {

// Nesting the event decoder accepts: deep enough for any ignored member a sender might nest,
// bounded so the parser's stack stays small.
inline constexpr std::size_t EVENT_MAX_DEPTH = 1024;
// The DOM decoder's limits: a shallower nesting, so that it never accepts a text the event
// decoder refuses for its depth, and a text size that bounds the memory its parser keeps.
inline constexpr std::size_t DOM_MAX_DEPTH = 512;
inline constexpr std::size_t DOM_MAX_TEXT = std::size_t{4} << 20;

util::Result<WsMessage> decode_with_events(std::string_view text);

// The verdict on `text`, or nullopt when only the event decoder can give it.
// Keeps one parser per thread, which holds on to memory for the longest text it has read.
std::optional<util::Result<WsMessage>> decode_with_dom(std::string_view text);

}  // namespace model::detail
