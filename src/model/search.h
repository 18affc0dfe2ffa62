#pragma once
// The search rule with caller-kept buffers, for the views that run on every frame.
// Internal to the model; the public forms are in views.h.

#include <optional>
#include <string>
#include <string_view>

namespace model::detail {

// The full upper-case mapping of `text`, written over `out` (whose capacity is kept).
void to_upper_into(std::string_view text, std::string& out);

// matches_search, upper-casing a non-ASCII name into `upper`.
bool matches_search_using(std::string_view query, std::string_view sym, const std::optional<std::string>& name,
                          std::string& upper);

}  // namespace model::detail
