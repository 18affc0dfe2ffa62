#pragma once
// CPU time of a process, for the benchmarks that run a client against a server process.

#include <sys/resource.h>

namespace bench {

// User plus system time in `usage`, in seconds.
inline double cpu_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's CPU time so far, every thread included.
inline double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

}  // namespace bench
