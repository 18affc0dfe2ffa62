// Upper-casing and the search rule shared by every view.

#include "model/search.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>

#include "model/views.h"

namespace model {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void ascii_to_upper_into(std::string_view text, std::string& out) {
    out.assign(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
}

// Whether the upper-case form of the all-ASCII `name` contains `query`, without building it:
// ASCII letters are the only ASCII characters the full mapping changes, one for one.
bool ascii_upper_contains(std::string_view name, std::string_view query) {
    if (!is_ascii(query)) return false;  // an ASCII name upper-cases to ASCII
    const auto hit = std::search(name.begin(), name.end(), query.begin(), query.end(),
                                 [](char n, char q) { return ascii_upper(n) == q; });
    return hit != name.end() || query.empty();
}

}  // namespace

namespace detail {

void to_upper_into(std::string_view text, std::string& out) {
    // ASCII needs no tables; ICU only for the rest (it maps "ß" to "SS", "ﬁ" to "FI").
    if (is_ascii(text) || text.size() > static_cast<std::size_t>(INT32_MAX)) return ascii_to_upper_into(text, out);
    out.clear();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size() + text.size() / 2));
    UErrorCode status = U_ZERO_ERROR;
    // Root locale, default options; the sink grows with the text (it may triple in length).
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) ascii_to_upper_into(text, out);
}

bool matches_search_using(std::string_view query, std::string_view sym, const std::optional<std::string>& name,
                          std::string& upper) {
    if (query.empty()) return true;
    if (sym.find(query) != std::string_view::npos) return true;
    if (!name) return false;
    if (is_ascii(*name)) return ascii_upper_contains(*name, query);
    to_upper_into(*name, upper);
    return upper.find(query) != std::string::npos;
}

}  // namespace detail

std::string to_upper(std::string_view text) {
    std::string out;
    detail::to_upper_into(text, out);
    return out;
}

bool matches_search(std::string_view query, std::string_view sym, const std::optional<std::string>& name) {
    std::string upper;
    return detail::matches_search_using(query, sym, name, upper);
}

}  // namespace model
