// The loop's wait between frames, on a pipe as standard input: keys end it at once; mouse
// reports, focus and pasted text are read and dropped without ending it before the frame is due.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "main/wait_for_key.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Standard input taken from a pipe while the object lives.
class PipeAsInput {
public:
    PipeAsInput() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_ = fds[0];
        write_ = fds[1];
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(read_, STDIN_FILENO);
    }
    ~PipeAsInput() {
        close_write();
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(read_);
    }
    PipeAsInput(const PipeAsInput&) = delete;
    PipeAsInput& operator=(const PipeAsInput&) = delete;

    void put(const std::string& bytes) const {
        ASSERT_EQ(::write(write_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void close_write() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }

private:
    int read_ = -1, write_ = -1, saved_ = -1;
};

// A mouse moving over the window with no button held, as terminals report it (SGR).
std::string motion_reports(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += "\x1b[<35;" + std::to_string(10 + i % 50) + ";7M";
    return bytes;
}

struct WaitCase {
    const char* name;
    std::string before;           // in the pipe when the wait starts
    bool keep_moving;             // motion reports keep arriving during the wait
    std::optional<char32_t> key;  // the key that ends the wait, if any
    std::string typed_later{};    // typed among the motion reports 100 ms into the wait
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class WaitForKey : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitForKey, OnlyAKeyEndsTheWaitEarly) {
    const WaitCase& c = GetParam();
    constexpr auto INTERVAL = 300ms;
    PipeAsInput input;
    input.put(c.before);
    std::atomic<bool> moving{c.keep_moving};
    std::atomic<Clock::rep> typed_at{0};
    const auto start = Clock::now();
    std::thread mouse([&] {
        bool typed = c.typed_later.empty();
        while (moving) {
            input.put(motion_reports(1));
            if (!typed && Clock::now() - start >= 100ms) {
                typed_at = Clock::now().time_since_epoch().count();
                input.put(c.typed_later);
                typed = true;
            }
            std::this_thread::sleep_for(1ms);  // a report each millisecond, as fast as a terminal sends them
        }
    });
    term::EventReader events;
    auto got = wait_for_key(events, start + INTERVAL);
    const auto waited = Clock::now() - start;
    moving = false;
    mouse.join();

    ASSERT_TRUE(got) << got.error().description;
    if (c.key) {
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ((*got)->ch, *c.key);
        EXPECT_LT(waited, INTERVAL) << "the key waited for the frame";
        if (!c.typed_later.empty()) {
            const auto typed = Clock::time_point(Clock::duration(typed_at.load()));
            EXPECT_LT(Clock::now() - typed, IGNORED_EVENT_PAUSE + 50ms) << "the key was read late";
        }
    } else {
        EXPECT_FALSE(got->has_value());
        EXPECT_GE(waited, INTERVAL - 5ms) << "an ignored event ended the wait";
        EXPECT_LT(waited, INTERVAL + 200ms) << "the events kept the frame waiting";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForKey,
    testing::Values(WaitCase{"Nothing", "", false, std::nullopt},
                    WaitCase{"BurstOfMotion", motion_reports(500), false, std::nullopt},
                    WaitCase{"MotionThroughoutTheWait", "", true, std::nullopt},
                    WaitCase{"ClicksFocusAndPaste", "\x1b[<0;3;4M\x1b[<0;3;4m\x1b[I\x1b[O\x1b[200~pasted q\x1b[201~", false,
                             std::nullopt},
                    WaitCase{"KeyAlone", "j", false, U'j'},
                    WaitCase{"KeyAfterMotion", motion_reports(500) + "q", false, U'q'},
                    WaitCase{"KeyWhileTheMouseMoves", motion_reports(20) + "k", true, U'k'},
                    WaitCase{"KeyTypedWhileTheMouseMoves", "", true, U'x', "x"}),
    [](const testing::TestParamInfo<WaitCase>& c) { return std::string(c.param.name); });

TEST(WaitForKeyEnd, EndOfInputIsAnError) {
    PipeAsInput input;
    input.put(motion_reports(3));
    input.close_write();
    term::EventReader events;
    auto got = wait_for_key(events, Clock::now() + 2s);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().description.find("end of input"), std::string::npos) << got.error().description;
}

}  // namespace
}  // namespace app
