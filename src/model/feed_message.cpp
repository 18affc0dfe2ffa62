#include "model/feed_message.h"

#include "model/decoders.h"

namespace model {

util::Result<WsMessage> decode_message(std::string_view text) {
    if (std::optional<util::Result<WsMessage>> verdict = detail::decode_with_dom(text)) return std::move(*verdict);
    return detail::decode_with_events(text);
}

}  // namespace model
