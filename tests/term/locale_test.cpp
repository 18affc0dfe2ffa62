#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "term/locale.h"

namespace {

// Sets an environment variable for one test, or unsets it; puts back what was there.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Environment() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The variables in the order the C library reads them for the character set; unset when null.
struct LocaleCase {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
};

const LocaleCase CASES[] = {
    {"C.UTF-8", nullptr, nullptr, true},
    {"C.utf8", nullptr, nullptr, true},
    {nullptr, nullptr, "C.UTF-8", true},
    {nullptr, "C.UTF-8", "C", true},
    {"", "", "C.UTF-8", true},  // empty variables count as unset
    {"C", nullptr, "C.UTF-8", false},
    {"POSIX", nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, false},
    {"C.NO-SUCH-CHARSET", nullptr, nullptr, false},  // an unknown character set
    {"xx_YY.UTF-8", nullptr, nullptr, false},        // a locale the system does not have
};

TEST(TermLocale, UTF8OnlyWhenTheLocaleSaysSo) {
    for (const LocaleCase& c : CASES) {
        Environment all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        EXPECT_EQ(term::locale_is_utf8(), c.utf8) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
                                                   << " " << (c.lang ? c.lang : "-");
        // Read, then left: the program's own locale is "C" still.
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    }
}

}  // namespace
