/*
 * Builds the JSON line that authenticates a feed connection and recognises a successful reply.
 */
#include "feed/quic_auth.h"

namespace feed {

std::string quic_auth_request(std::string_view api_key) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string request = R"({"action":"auth","api_key":")";
    for (char c : api_key) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters and pass
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': request += "\\\""; break;
            case '\\': request += "\\\\"; break;
            case '\b': request += "\\b"; break;
            case '\f': request += "\\f"; break;
            case '\n': request += "\\n"; break;
            case '\r': request += "\\r"; break;
            case '\t': request += "\\t"; break;
            default:
                if (byte < 0x20) {
                    request += "\\u00";
                    request += HEX[byte >> 4];
                    request += HEX[byte & 0x0f];
                } else {
                    request += c;
                }
        }
    }
    request += "\"}\n";
    return request;
}

// {"status":"ok"} matches; {"status":"okay"} does not.
bool quic_reply_ok(std::string_view reply) { return reply.find("\"ok\"") != std::string_view::npos; }

}  // namespace feed
