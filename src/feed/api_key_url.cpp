#include "feed/api_key_url.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace app {

std::string percent_encode(std::string_view text) {
    // Upper-case hexadecimal digits, every byte outside the unreserved set encoded.
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string build_ws_url(std::string_view url, const std::optional<std::string>& api_key) {
    std::string out(url);
    if (!api_key) return out;
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += "api_key=";
    out += percent_encode(*api_key);
    return out;
}

}  // namespace app
