/*
 * Appends an optional API key to a URL as a percent-encoded query parameter.
 */
#include "main/ws_url.h"

namespace app {

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, so that a byte of 0x80 or more cannot give a negative index into HEX.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string build_ws_url(std::string_view url, const std::optional<std::string>& api_key) {
    std::string out(url);
    // Only an absent key leaves the URL alone; an empty one still adds "api_key=".
    if (!api_key) return out;
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += "api_key=";
    out += percent_encode(*api_key);
    return out;
}

}  // namespace app
