#pragma once
// The two readers of a feed message text, behind decode_message. Internal to the model.
//
// Both validate the whole text and hand its events to the one set of rules (message_rules.h):
//  - the exact reader, Boost.JSON's event parser, judges any text;
//  - the fast reader parses the text with simdjson into a tree and walks it. It leaves the
//    verdict to the exact reader where it cannot give the same one: texts simdjson refuses or
//    that are past its limits, and texts that may hold a number whose exponent the rules refuse,
//    which simdjson reads as a zero.
// Tests and the fuzzer hold them to the same verdict, the same description and the same message,
// to the bit.

#include <cstddef>
#include <optional>
#include <string_view>

#include "model/feed_message.h"

namespace model::detail {

// Nesting the exact reader accepts: deep enough for any ignored member a sender might nest,
// bounded so the parser's stack stays small.
inline constexpr std::size_t EXACT_MAX_DEPTH = 1024;
// The fast reader's limits: a shallower nesting, so that it never accepts a text the exact
// reader refuses for its depth, and a text size that bounds the memory its parser keeps.
inline constexpr std::size_t FAST_MAX_DEPTH = 512;
inline constexpr std::size_t FAST_MAX_TEXT = std::size_t{4} << 20;

util::Result<WsMessage> read_exact(std::string_view text);

// The verdict on `text`, or nullopt when only the exact reader can give it.
// Keeps one parser per thread, which holds on to memory for the longest text it has read.
std::optional<util::Result<WsMessage>> read_fast(std::string_view text);

}  // namespace model::detail
