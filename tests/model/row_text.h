#pragma once
// JSON texts of rows and messages for the tests.

#include <string>
#include <utility>
#include <vector>

namespace model::test {

using Changes = std::vector<std::pair<std::string, std::string>>;

// Members as "name":value texts in order; `changes` replaces a member's value text, removes
// the member when the text is empty, or appends a member the base lacks; `extra` is appended raw.
inline std::string object_text(Changes base, const Changes& changes, const std::string& extra) {
    for (const auto& [name, value] : changes) {
        bool found = false;
        for (auto& member : base) {
            if (member.first == name) {
                member.second = value;
                found = true;
            }
        }
        if (!found) base.emplace_back(name, value);
    }
    std::string text = "{";
    for (const auto& [name, value] : base) {
        if (value.empty()) continue;
        if (text.size() > 1) text += ',';
        text += '"' + name + "\":" + value;
    }
    if (!extra.empty()) text += (text.size() > 1 ? "," : "") + extra;
    return text + "}";
}

// A symbol row with exactly the required members: AAA, last 1.5, vol 100, hod 2, hodc 3,
// dvol 150, tc 7, vpm 9.
inline std::string sym_row(const Changes& changes, const std::string& extra = "") {
    return object_text({{"sym", "\"AAA\""}, {"last", "1.5"}, {"vol", "100"}, {"hod", "2.0"}, {"hodc", "3"},
                        {"dvol", "150.0"}, {"tc", "7"}, {"vpm", "9"}},
                       changes, extra);
}

// An after-hours row with exactly the required members: AHX, last 2.5, prev 2, chg 25,
// vol 300, dvol 750.
inline std::string ah_row(const Changes& changes, const std::string& extra = "") {
    return object_text({{"sym", "\"AHX\""}, {"last", "2.5"}, {"prev", "2.0"}, {"chg", "25.0"}, {"vol", "300"},
                        {"dvol", "750.0"}},
                       changes, extra);
}

inline std::string message(const std::string& type, const std::vector<std::string>& rows) {
    std::string text = R"({"type":")" + type + R"(","symbols":[)";
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i > 0 ? "," : "") + rows[i];
    return text + "]}";
}

}  // namespace model::test
