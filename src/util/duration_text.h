#pragma once
// A duration as people read it in a message: "30 s", "2.5 s", "250 ms".

#include <chrono>
#include <string>

namespace util {

inline std::string duration_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms < 1000) return std::to_string(ms) + " ms";
    std::string text = std::to_string(ms / 1000);
    if (const auto tenths = (ms % 1000) / 100; tenths != 0) text += "." + std::to_string(tenths);
    return text + " s";
}

}  // namespace util
