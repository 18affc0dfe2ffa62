// Resident memory around two bursts applied as the feed applies them (apply_message):
//   1. 20 update messages of 48 MiB each, over the same 3,000 symbols the state already holds;
//   2. a snapshot of 1,000,000 rows, then a snapshot of 2 rows.
// For each: resident memory before, its peak during the burst, and after it. Afterwards should
// be close to before: the memory a burst freed goes back to the system.
//
//   memory_bench [--messages N] [--message-mib M] [--rows R]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "model/scanner_state.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long status_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Starts a new peak: VmHWM reads the resident memory from here on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double mib(long kb) { return double(kb) / 1024.0; }

struct Figures {
    long before, peak, after;
};

void print(const char* burst, Figures f) {
    std::printf("%s\n  resident before %.1f MiB, peak %.1f MiB, after %.1f MiB (after - before: %+.1f MiB)\n", burst,
                mib(f.before), mib(f.peak), mib(f.after), mib(f.after - f.before));
}

std::string row(std::size_t i, bool full) {
    std::string sym = "S" + std::to_string(i);
    if (!full) {
        return R"({"sym":")" + sym + R"(","last":1.5,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":7,"vpm":9})";
    }
    return R"({"sym":")" + sym + R"(","name":"Company )" + sym + R"( Holdings Inc.","last":12.34,"chg":-1.25,)"
           R"("vol":123456,"rvol":1.5,"float":12345678.0,"gap":0.5,"hod":12.5,"hodc":3,"dvol":1523456.78,)"
           R"("mcap":987654321.0,"sector":"Financial Services","tc":4321,"vpm":321})";
}

std::string message(const char* type, std::size_t rows, std::size_t symbols, bool full) {
    std::string text = std::string(R"({"type":")") + type + R"(","symbols":[)";
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0) text += ',';
        text += row(i % symbols, full);
    }
    return text + "]}";
}

// Updates of about `mib` MiB each, cycling over `symbols` symbols.
Figures large_messages(std::size_t messages, std::size_t message_mib, std::size_t symbols) {
    model::SharedState shared(50);
    model::apply_message(shared, message("snapshot", symbols, symbols, true));
    const std::size_t rows = (message_mib << 20) / row(symbols, true).size();
    Figures f{};
    f.before = status_kb("VmRSS");
    reset_peak();
    {
        const std::string text = message("update", rows, symbols, true);
        for (std::size_t i = 0; i < messages; ++i) model::apply_message(shared, text);
    }
    f.peak = status_kb("VmHWM");
    f.after = status_kb("VmRSS");
    return f;
}

Figures shrinking_snapshot(std::size_t rows) {
    model::SharedState shared(50);
    const std::string small = message("snapshot", 2, 2, false);
    model::apply_message(shared, small);
    Figures f{};
    f.before = status_kb("VmRSS");
    reset_peak();
    {
        const std::string big = message("snapshot", rows, rows, false);
        model::apply_message(shared, big);
    }
    model::apply_message(shared, small);
    f.peak = status_kb("VmHWM");
    f.after = status_kb("VmRSS");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t messages = 20, message_mib = 48, rows = 1'000'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--messages") messages = value;
        else if (name == "--message-mib") message_mib = value;
        else if (name == "--rows") rows = value;
    }
    // The text of each burst is made after "before" and freed before "after"; the peak counts it.
    print(("large messages: " + std::to_string(messages) + " updates of " + std::to_string(message_mib) +
           " MiB over 3,000 symbols")
              .c_str(),
          large_messages(messages, message_mib, 3000));
    print(("shrinking snapshot: " + std::to_string(rows) + " rows, then 2 rows").c_str(), shrinking_snapshot(rows));
    return 0;
}
