#include "sim_process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace feed_test {

StartedSim start_sim(const std::vector<std::string>& args, bool with_stderr) {
    std::vector<std::string> all{SCANNER_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    StartedSim started;
    const int spawned = ::posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("cannot start scanner-sim: ") + std::strerror(spawned));
    }
    started.output_fd = fds[0];
    return started;
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    if (std::find(args.begin(), args.end(), "--port") == args.end()) all.insert(all.end(), {"--port", "0"});
    all.push_back("--log");
    const StartedSim sim = start_sim(all, false);
    pid_ = sim.pid;
    out_fd_ = sim.output_fd;
    reader_ = std::thread([this] { read_output(); });

    std::unique_lock lock(mutex_);
    const bool started = changed_.wait_for(lock, std::chrono::seconds(20), [this] { return first_seen_ || ended_; });
    if (!started || port_ == 0) {
        lock.unlock();
        stop();
        throw std::runtime_error("scanner-sim did not print its port");
    }
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) {
        ::close(out_fd_);
        out_fd_ = -1;
    }
}

void SimProcess::read_output() {
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(out_fd_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending_.append(chunk, std::size_t(count));
        std::size_t newline;
        while ((newline = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            std::lock_guard lock(mutex_);
            if (!first_seen_) {
                // "listening ws 127.0.0.1:PORT"
                const auto colon = line.rfind(':');
                if (line.rfind("listening ", 0) == 0 && colon != std::string::npos) {
                    port_ = std::uint16_t(std::stoul(line.substr(colon + 1)));
                }
                first_seen_ = true;
            } else {
                lines_.push_back({std::chrono::steady_clock::now(), std::move(line)});
            }
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::string SimProcess::url(const std::string& scheme, const std::string& host) const {
    return scheme + "://" + host + ":" + std::to_string(port_) + "/api/ws/scanner";
}

std::vector<SimLine> SimProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<SimLine> SimProcess::events(const std::string& prefix) const {
    std::vector<SimLine> found;
    for (auto& line : lines()) {
        if (line.text.rfind(prefix + " ", 0) == 0) found.push_back(line);
    }
    return found;
}

bool SimProcess::wait_for_events(const std::string& prefix, std::size_t count,
                                 std::chrono::milliseconds timeout) const {
    return wait_until([&] { return events(prefix).size() >= count; }, timeout);
}

bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace feed_test
