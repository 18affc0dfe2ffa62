#pragma once
// Runs scanner-sim to its end, for checks of its command line.

#include <chrono>
#include <string>
#include <vector>

namespace sim_test {

struct SimExit {
    int status = -1;      // exit status; -1 when it did not exit by itself
    std::string output;   // stdout and stderr together
};

// Runs scanner-sim with `args`; one that is still running after `limit` (it started serving
// when it should have refused) is stopped by its PID and reported with status -1.
SimExit run_sim_to_exit(const std::vector<std::string>& args,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace sim_test
