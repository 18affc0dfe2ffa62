#pragma once
// The two feed message decoders behind decode_message. Internal to the model.
//
// The event decoder (Boost.JSON) holds every rule of the format and judges any text. The DOM
// decoder (simdjson) is the fast one: it parses and validates the whole text, then reads the
// message from the parsed tree. Where the tree holds less than the text, it looks at the raw text
// of the values concerned, and leaves the verdict to the event decoder only when it cannot give
// the same one: texts simdjson refuses, texts past its limits, and a zero written with an exponent
// too long for the event decoder. Both read rows through the same field tables (row_fields.h);
// tests and the fuzzer hold them to the same verdict and the same message, to the bit.

#include <cstddef>
#include <cstdint>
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

enum class MessageKind : std::uint8_t { Snapshot, Update, AfterHours, Ping };

// The kind a "type" value names (exact, case-sensitive).
inline std::optional<MessageKind> kind_of_type(std::string_view type) {
    if (type == "snapshot") return MessageKind::Snapshot;
    if (type == "update") return MessageKind::Update;
    if (type == "afterhours") return MessageKind::AfterHours;
    if (type == "ping") return MessageKind::Ping;
    return std::nullopt;
}

util::Result<WsMessage> decode_with_events(std::string_view text);

// The verdict on `text`, or nullopt when only the event decoder can give it.
// Keeps one parser per thread, which holds on to memory for the longest text it has read.
std::optional<util::Result<WsMessage>> decode_with_dom(std::string_view text);

}  // namespace model::detail
