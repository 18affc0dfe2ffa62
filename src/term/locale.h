#pragma once
// The character set of the user's locale, for what the screen may draw.

namespace term {

// Whether the locale's character set (LC_ALL, LC_CTYPE or LANG, as setlocale(LC_CTYPE, "") reads
// them) is UTF-8. A locale that names an unknown character set, or that the system does not have,
// counts as not UTF-8. The program's own locale stays "C" afterwards: nothing else depends on the
// user's. Call it before other threads start (setlocale is not thread-safe).
bool locale_is_utf8();

}  // namespace term
