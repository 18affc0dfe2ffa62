/*
 * Switches LC_CTYPE to the environment's locale just long enough to compare its codeset name, then
 * restores the earlier one.
 */
#include "term/locale.h"

#include <clocale>
#include <string>

#include <langinfo.h>
#include <strings.h>

namespace term {

bool locale_is_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string returned here.
    const std::string before = current != nullptr ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    }
    std::setlocale(LC_CTYPE, before.c_str());
    return utf8;
}

}  // namespace term
