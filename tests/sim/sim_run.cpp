/*
 * Runs the simulator as a child process, gathering its output on a second thread while the calling
 * thread polls for its exit.
 */
#include "sim_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "sim_process.h"

namespace sim_test {

SimExit run_sim_to_exit(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    const feed_test::StartedSim sim = feed_test::start_sim(args, true);
    SimExit result;
    // Reading alongside the wait keeps a child with much output from blocking on a full buffer.
    std::thread reader([&result, fd = sim.output_fd] {
        char chunk[4096];
        for (;;) {
            const ssize_t count = ::read(fd, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            result.output.append(chunk, static_cast<std::size_t>(count));
        }
    });
    int status = 0;
    const bool exited = feed_test::wait_until([&] { return ::waitpid(sim.pid, &status, WNOHANG) == sim.pid; }, limit);
    if (!exited) {
        ::kill(sim.pid, SIGTERM);
        ::waitpid(sim.pid, &status, 0);
    }
    // The reader writes into result, so it must finish before result is returned.
    reader.join();
    ::close(sim.output_fd);
    if (exited && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace sim_test
