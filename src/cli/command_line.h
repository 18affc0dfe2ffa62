#pragma once
// One command-line parser for every program of the project. A program describes each option in
// one row (option, value name, help text, default shown, where the value goes); parsing, --help
// and --version all read those rows, so an option is added in one place.
//
// The rules, the same for every program: long options only (plus -h/--help and -V/--version),
// each at most once; a value follows as the next word (--max-rows 30) or after "=" (--max-rows=30);
// a next word that starts with "-" (and is longer than "-") is never taken as a value; a switch
// takes no value. A bad command line ends with status 2, help and version with status 0.

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/parse_integer.h"
#include "util/result.h"

namespace cli {

// Takes one option's value ("" for a switch). A failure's description is the reason shown in
// "invalid value '<value>' for '<option> <VALUE>': <reason>".
using Setter = std::function<util::Result<void>(std::string_view value)>;

struct Option {
    std::string_view name;        // "--max-rows"
    std::string_view value_name;  // "MAX_ROWS"; empty for a switch
    std::string help;             // may be empty
    std::string default_text;     // shown as "[default: …]"; empty: nothing shown
    Setter set;
};

struct OptionGroup {
    std::string intro;    // a paragraph before the heading; may be empty
    std::string heading;  // "Options:"
    std::vector<Option> options;
};

struct Command {
    std::string_view name;  // in the usage line and the version line
    std::string about;      // the help's first paragraph
    // -h/--help and -V/--version close the first group.
    std::vector<OptionGroup> groups;
    std::string after_help;  // the help's last paragraph; may be empty
};

// The process ends here: help or version (status 0, text for standard output) or a bad
// command line (status 2, text for standard error).
struct Exit {
    int status = 0;
    std::string stdout_text;
    std::string stderr_text;
};

// The options a command line gave, by name, in the order given.
struct Given {
    std::vector<std::string_view> names;
    bool has(std::string_view name) const;
};

// `words` excludes the program name. Pure: prints nothing; the setters run as their options
// come, so on an Exit some may have run.
std::variant<Given, Exit> parse_command_line(const Command& command, std::span<const std::string_view> words);

std::string help_text(const Command& command);
std::string version_line(const Command& command);
// "error: <first_line>", the usage line and where to read more: what every program prints for
// a command line it refuses, its own checks included.
Exit usage_error(const Command& command, const std::string& first_line);

// Setters for the common kinds of value.
Setter text_into(std::string& target);
Setter text_into(std::optional<std::string>& target);
Setter switch_into(bool& target);

// Decimal digits after at most one "+", no larger than `max` (reasons as util::parse_decimal's).
template <std::unsigned_integral Number>
Setter whole_number_into(Number& target, Number max = std::numeric_limits<Number>::max()) {
    return [&target, max](std::string_view value) -> util::Result<void> {
        auto number = util::parse_decimal(value, max);
        if (!number) return number.error();
        target = static_cast<Number>(*number);
        return {};
    };
}

template <std::unsigned_integral Number>
Setter whole_number_into(std::optional<Number>& target, Number max = std::numeric_limits<Number>::max()) {
    return [&target, max](std::string_view value) -> util::Result<void> {
        auto number = util::parse_decimal(value, max);
        if (!number) return number.error();
        target = static_cast<Number>(*number);
        return {};
    };
}

// A finite decimal number in plain or exponent notation ("2", "0.5", "1e3"); reason "invalid
// float literal" otherwise.
util::Result<double> parse_finite_number(std::string_view text);

}  // namespace cli
