#pragma once
// The built-in trusted roots as the client uses them: where they came from and their subjects.

#include <string>
#include <vector>

namespace probe {

std::vector<std::string> builtin_root_subjects();

}  // namespace probe
