#pragma once
// Conversion of JSON number texts to doubles. Internal to the decoder.

#include <optional>
#include <string_view>

namespace model::detail {

// The double nearest to the JSON number written in `text` (correctly rounded, as
// std::from_chars gives it). A value too small for a double becomes zero of its sign;
// a value too large has no finite double and gives nullopt. `approx` is the parser's own,
// possibly less exact, conversion; only its magnitude is used, to tell underflow from overflow.
std::optional<double> json_number_to_double(std::string_view text, double approx);

}  // namespace model::detail
