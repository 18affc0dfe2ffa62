/*
 * Adds a key to a URL as an encoded query parameter, and masks such parameters in text by copying
 * everything around their values.
 */
#include "feed/api_key_url.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace feed {

std::string percent_encode(std::string_view text) {
    // Upper-case hexadecimal digits, every byte outside the unreserved set encoded.
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string build_ws_url(std::string_view url, const std::optional<std::string>& api_key) {
    std::string out(url);
    if (!api_key) return out;
    // Key "a&b" on "/p?x=1" gives "/p?x=1&api_key=a%26b"; left unencoded, its "&" would start
    // another parameter.
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += "api_key=";
    out += percent_encode(*api_key);
    return out;
}

std::string hide_api_key_values(std::string_view text) {
    constexpr std::string_view NAME = "api_key=";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(NAME); at != std::string_view::npos; at = text.find(NAME, from)) {
        const std::size_t value = at + NAME.size();
        std::size_t end = text.find_first_of("&# \t\r\n\"", value);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(from, value - from));
        out += "***";
        // Resuming at the delimiter lets the next copy include it: "?api_key=k1&x=2" becomes
        // "?api_key=***&x=2".
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace feed
