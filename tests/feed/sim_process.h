#pragma once
// Runs the built scanner-sim as a child process for a test, and reads what it prints.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace feed_test {

// A scanner-sim just started: its PID and the read end of a pipe on its standard output (and on
// its standard error too when asked).
struct StartedSim {
    pid_t pid = -1;
    int output_fd = -1;
};

// Starts the built scanner-sim with `args`. Throws std::runtime_error when it cannot.
StartedSim start_sim(const std::vector<std::string>& args, bool with_stderr);

struct SimLine {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

class SimProcess {
public:
    // Starts scanner-sim with `args` plus --log (and --port 0 unless `args` name a port) and waits for its "listening" line.
    // Throws std::runtime_error when it does not start.
    explicit SimProcess(const std::vector<std::string>& args);
    // Stops the child by its PID and waits for it.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    std::uint16_t port() const { return port_; }
    // "ws://127.0.0.1:PORT/api/ws/scanner" with another host or scheme if given.
    std::string url(const std::string& scheme = "ws", const std::string& host = "127.0.0.1") const;

    // Every line after the first, so far.
    std::vector<SimLine> lines() const;
    // Lines that start with `prefix` followed by a space.
    std::vector<SimLine> events(const std::string& prefix) const;
    // Waits until `prefix` events number at least `count`; false on time-out.
    bool wait_for_events(const std::string& prefix, std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void read_output();
    void stop();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string pending_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SimLine> lines_;
    bool first_seen_ = false;
    bool ended_ = false;
    std::thread reader_;
};

// Polls `predicate` every 2 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// A generous bound for what must happen, slow machines and sanitizers included; short windows
// are for what must not.
inline constexpr std::chrono::seconds SOON{15};

}  // namespace feed_test
