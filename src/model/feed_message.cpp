/*
 * Tries the quick reader first; only a missing verdict, not a refusal, reaches the exact one.
 */
#include "model/feed_message.h"

#include "model/readers.h"

namespace model {

util::Result<WsMessage> decode_message(std::string_view text) {
    if (std::optional<util::Result<WsMessage>> verdict = detail::read_fast(text)) return std::move(*verdict);
    return detail::read_exact(text);
}

}  // namespace model
