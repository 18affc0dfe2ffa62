// A loop that only waits for input on the terminal, at most one frame interval at a time, as the
// client's loop does, and draws nothing. scripts/measure_cpu.sh runs it beside the client: its
// CPU is what waking ten times a second costs on the machine, the floor under any client figure.

#include <poll.h>
#include <unistd.h>

#include "main/app.h"

int main() {
    constexpr int TIMEOUT_MS = static_cast<int>(app::FRAME_INTERVAL.count());
    char bytes[256];
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, TIMEOUT_MS) > 0 && ::read(STDIN_FILENO, bytes, sizeof bytes) <= 0) return 0;
    }
}
