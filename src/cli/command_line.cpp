/*
 * Drives both parsing and help from the rows of a Command. Parsing walks the words once from left
 * to right, finds the row for each option, settles its value and calls that row's setter at once,
 * so values reach the caller's variables before the walk is over. The first error or request for
 * help or version ends the walk with an Exit whose text is ready to print, and later words are not
 * looked at. Help reads the rows twice, first to measure the column and then to fill it. The
 * setters write through references, so their targets must outlive them.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/version.h"

namespace cli {
namespace {

// The two options every program has, after the first group's own.
struct BuiltIn {
    std::string_view short_name;
    std::string_view name;
    std::string_view help;
};
constexpr BuiltIn HELP{"-h", "--help", "Print help"};
constexpr BuiltIn VERSION{"-V", "--version", "Print version"};

std::string usage_line(const Command& command) { return "Usage: " + std::string(command.name) + " [OPTIONS]"; }

// "--url <URL>", or the name alone for a switch.
std::string option_with_value(const Option& option) {
    std::string text(option.name);
    if (!option.value_name.empty()) text += " <" + std::string(option.value_name) + ">";
    return text;
}

// A following argument that looks like an option cannot be a value.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// The result points into `command`, so it holds only while the groups stay unchanged. If two rows
// share a name, the first one wins.
const Option* find_option(const Command& command, std::string_view name) {
    for (const auto& group : command.groups) {
        for (const auto& option : group.options) {
            if (option.name == name) return &option;
        }
    }
    return nullptr;
}

// One help entry: the short form or its room, the option padded to `width`, then the help text
// and the default.
std::string help_entry(std::string_view short_name, const std::string& left, std::size_t width, std::string_view help,
                       const std::string& default_text) {
    // Six blanks take the same room as "  -h, ", which keeps the long names in one column.
    std::string line = short_name.empty() ? std::string(6, ' ') : "  " + std::string(short_name) + ", ";
    line += left;
    // `width` must be at least left.size(), or the unsigned subtraction wraps; help_text ensures
    // this by taking the maximum over the same texts. With width 21, "--url <URL>" (11 characters)
    // is followed by 12 blanks.
    line.append(width - left.size() + 2, ' ');
    line += help;
    if (!default_text.empty()) line += std::string(help.empty() ? "" : " ") + "[default: " + default_text + "]";
    while (line.back() == ' ') line.pop_back();
    return line + "\n";
}

}  // namespace

bool Given::has(std::string_view name) const { return std::find(names.begin(), names.end(), name) != names.end(); }

std::string version_line(const Command& command) { return std::string(command.name) + " " + util::VERSION + "\n"; }

Exit usage_error(const Command& command, const std::string& first_line) {
    return Exit{2, "", "error: " + first_line + "\n\n" + usage_line(command) + "\n\nFor more information, try '--help'.\n"};
}

std::string help_text(const Command& command) {
    std::size_t width = std::max(HELP.name.size(), VERSION.name.size());
    for (const auto& group : command.groups) {
        for (const auto& option : group.options) width = std::max(width, option_with_value(option).size());
    }
    std::string text = command.about + "\n\n" + usage_line(command) + "\n";
    bool first = true;
    for (const auto& group : command.groups) {
        text += "\n";
        if (!group.intro.empty()) text += group.intro + "\n\n";
        text += group.heading + "\n";
        for (const auto& option : group.options) {
            text += help_entry("", option_with_value(option), width, option.help, option.default_text);
        }
        // The built-in options are printed only inside this loop, so a command without groups
        // shows neither of them.
        if (first) {
            for (const BuiltIn& built_in : {HELP, VERSION}) {
                text += help_entry(built_in.short_name, std::string(built_in.name), width, built_in.help, "");
            }
        }
        first = false;
    }
    if (!command.after_help.empty()) text += "\n" + command.after_help;
    return text;
}

std::variant<Given, Exit> parse_command_line(const Command& command, std::span<const std::string_view> words) {
    Given given;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // Order on the command line decides: "--help --bad" prints the help, while "--bad --help"
        // is a usage error.
        if (word == HELP.short_name || word == HELP.name) return Exit{0, help_text(command), ""};
        if (word == VERSION.short_name || word == VERSION.name) return Exit{0, version_line(command), ""};

        // A bare "--" or a plain word does not count as a long option, so `option` stays null and
        // the word is refused below.
        const bool long_option = word.size() > 2 && word.starts_with("--");
        const std::size_t equals = long_option ? word.find('=') : std::string_view::npos;
        // Without "=", `equals` is npos and substr keeps the whole word. In "--max-rows=30" it is
        // 10, which leaves "--max-rows" to look up.
        const Option* option = long_option ? find_option(command, word.substr(0, equals)) : nullptr;
        if (!option) return usage_error(command, "unexpected argument '" + std::string(word) + "' found");

        std::string_view value;
        if (option->value_name.empty()) {
            if (equals != std::string_view::npos) {
                return usage_error(command, "unexpected value '" + std::string(word.substr(equals + 1)) + "' for '" +
                                                std::string(option->name) + "' found; no more were expected");
            }
        } else if (equals != std::string_view::npos) {
            // Only the first "=" splits the word, so "--url=a?b=c" gives "a?b=c". This form also
            // hands an empty value, or one starting with "-", to the setter.
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size() && !looks_like_option(words[i + 1])) {
            // Advancing `i` consumes the value; otherwise the next pass would read it as an
            // argument of its own.
            value = words[++i];
        } else {
            return usage_error(command, "a value is required for '" + option_with_value(*option) +
                                            "' but none was supplied");
        }

        // Tested before the setter runs, so a repeated option cannot overwrite the first value.
        if (given.has(option->name)) {
            return usage_error(command, "the argument '" + option_with_value(*option) + "' cannot be used multiple times");
        }
        // Records the row's name rather than `word`, which may carry "=value" and would then slip
        // past the duplicate test.
        given.names.push_back(option->name);

        if (auto taken = option->set(value); !taken) {
            return usage_error(command, "invalid value '" + std::string(value) + "' for '" + option_with_value(*option) +
                                            "': " + taken.error().description);
        }
    }
    return given;
}

Setter text_into(std::string& target) {
    return [&target](std::string_view value) -> util::Result<void> {
        target = value;
        return {};
    };
}

Setter text_into(std::optional<std::string>& target) {
    return [&target](std::string_view value) -> util::Result<void> {
        target = std::string(value);
        return {};
    };
}

Setter switch_into(bool& target) {
    return [&target](std::string_view) -> util::Result<void> {
        target = true;
        return {};
    };
}

util::Result<double> parse_finite_number(std::string_view text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use, so "2x" fails the end test. It
    // reports "1e999" as out of range, but accepts "inf" and "nan", which is why isfinite is
    // needed.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
        return util::make_error("invalid float literal");
    }
    return number;
}

}  // namespace cli
