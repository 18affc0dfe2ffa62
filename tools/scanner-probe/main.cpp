// scanner-probe: one connection attempt through the client's own code, each step printed with
// its duration and facts, the first failure with its reason, then the first messages.

#include <string_view>
#include <vector>

#include "probe_main.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    return probe::run_probe(words);
}
