/*
 * Turns the authentication exchange and the message frames into bytes and back. Requests are JSON
 * lines; messages travel behind a fixed-size binary length. The functions keep no state between
 * calls, so checking a length against a limit is left to the caller.
 */
#include "feed/quic_protocol.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace feed {

std::string quic_auth_request(std::string_view api_key) {
    const boost::json::object request{{"action", "auth"}, {"api_key", api_key}};
    std::string line = boost::json::serialize(request);
    line += '\n';
    return line;
}

std::optional<std::string> parse_quic_auth_request(std::string_view line) {
    boost::system::error_code error;
    // The line feed may still be attached, because JSON allows whitespace after the value.
    const boost::json::value request = boost::json::parse(line, error);
    if (error || !request.is_object()) return std::nullopt;
    const auto& object = request.get_object();
    const auto* action = object.if_contains("action");
    const auto* key = object.if_contains("api_key");
    if (action == nullptr || !action->is_string() || action->get_string() != "auth") return std::nullopt;
    if (key == nullptr || !key->is_string()) return std::nullopt;
    return std::string(key->get_string());
}

bool quic_reply_ok(std::string_view reply) { return reply.find("\"ok\"") != std::string_view::npos; }

std::string quic_frame_header(std::uint32_t length) {
    std::string header(FRAME_HEADER_LEN, '\0');
    // Most significant byte first: 258 is shifted by 24, 16, 8 and 0, giving the bytes 0, 0, 1, 2.
    for (std::size_t i = 0; i < FRAME_HEADER_LEN; ++i) header[i] = static_cast<char>(length >> (24 - 8 * i));
    return header;
}

std::string quic_frame(std::string_view text) {
    std::string frame = quic_frame_header(static_cast<std::uint32_t>(text.size()));
    frame += text;
    return frame;
}

std::uint32_t quic_frame_length(std::string_view header) {
    std::uint32_t length = 0;
    // Needs at least FRAME_HEADER_LEN bytes. The unsigned cast keeps a byte such as 0x80 from
    // being sign-extended over the higher bits.
    for (std::size_t i = 0; i < FRAME_HEADER_LEN; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
    return length;
}

}  // namespace feed
