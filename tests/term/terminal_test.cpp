#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "term/terminal.h"

namespace term {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Points `target` (0 or 1) at `fd` until destroyed or restore()d.
class Redirect {
public:
    Redirect(int target, int fd) : target_(target), saved_(::dup(target)) { ::dup2(fd, target); }
    ~Redirect() { restore(); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, target_);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int target_;
    int saved_;
};

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    std::string drain() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(read, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
        return out;
    }
    void put(std::string_view bytes) const { ASSERT_EQ(::write(write, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

struct Pty {
    int master = -1, slave = -1;
    explicit Pty(unsigned short columns = 80, unsigned short rows = 24) {
        winsize size{rows, columns, 0, 0};
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TermTerminal, WriteToAClosedPipeIsAnError) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.close_read();
    Redirect out(STDOUT_FILENO, pipe.write);
    const auto written = write_stdout("hello");
    out.restore();
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().description.find(std::strerror(EPIPE)), std::string::npos) << written.error().description;
}

TEST(TermTerminal, WriteDeliversEverythingInOrder) {
    Pipe pipe;
    std::string sent;
    for (int i = 0; sent.size() < (1 << 20); ++i) sent += std::to_string(i) + ",";
    std::string received;
    std::thread reader([&] { received = pipe.drain(); });
    util::Result<void> written;
    {
        Redirect out(STDOUT_FILENO, pipe.write);
        written = write_stdout(sent);
    }
    pipe.close_write();
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, sent);
}

TEST(TermTerminal, SizeOfATerminalOnly) {
    Pty pty(101, 33);
    Pipe pipe;
    util::Result<Size> of_pty = util::make_error("not run"), of_pipe = util::make_error("not run"),
                       zero = util::make_error("not run"), output_piped = util::make_error("not run");
    {
        Redirect in(STDIN_FILENO, pipe.read);
        {
            Redirect out(STDOUT_FILENO, pty.slave);
            of_pty = terminal_size();
        }
        Redirect out(STDOUT_FILENO, pipe.write);
        of_pipe = terminal_size();
    }
    {
        // Output into a pipe (scanner-tui | tee log): the size comes from the terminal on input.
        Redirect in(STDIN_FILENO, pty.slave);
        Redirect out(STDOUT_FILENO, pipe.write);
        output_piped = terminal_size();
        winsize none{};
        ::ioctl(pty.slave, TIOCSWINSZ, &none);
        zero = terminal_size();
    }
    ASSERT_TRUE(of_pty) << of_pty.error().description;
    EXPECT_EQ(of_pty->columns, 101);
    EXPECT_EQ(of_pty->rows, 33);
    ASSERT_TRUE(output_piped) << output_piped.error().description;
    EXPECT_EQ(output_piped->columns, 101);
    EXPECT_EQ(output_piped->rows, 33);
    EXPECT_FALSE(zero);
    EXPECT_FALSE(of_pipe);
}

TEST(TermTerminal, RawModeIsRestoredExactly) {
    Pty pty;
    Redirect in(STDIN_FILENO, pty.slave);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);

    ASSERT_TRUE(enable_raw_mode());
    termios raw{};
    ::tcgetattr(pty.slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    ASSERT_TRUE(enable_raw_mode());  // again: the first saved mode stays

    ASSERT_TRUE(disable_raw_mode());
    termios after{};
    ::tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    EXPECT_TRUE(disable_raw_mode());  // nothing saved: nothing to do

    Pipe pipe;
    Redirect not_a_terminal(STDIN_FILENO, pipe.read);
    EXPECT_FALSE(enable_raw_mode());
}

std::string str(std::string_view bytes) { return std::string(bytes); }

// Everything on: the restore writes the sequences in order after raw mode; a second restore has
// nothing left to do.
TEST(TermModes, EmergencyRestoreWritesTheSequencesInOrder) {
    Pty pty;
    Pipe pipe;
    termios before{};
    ::tcgetattr(pty.slave, &before);
    {
        Redirect in(STDIN_FILENO, pty.slave);
        Redirect out(STDOUT_FILENO, pipe.write);
        ASSERT_TRUE(enable_raw_mode());
        ASSERT_TRUE(enter_full_screen());
        note_cursor_hidden(true);
        restore_terminal_emergency();
        restore_terminal_emergency();
        EXPECT_TRUE(disable_raw_mode());
        EXPECT_TRUE(leave_full_screen());  // already off: nothing more
    }
    pipe.close_write();
    termios after{};
    ::tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    EXPECT_EQ(pipe.drain(), str(ENTER_ALTERNATE_SCREEN) + str(ENABLE_MOUSE_CAPTURE) + str(LEAVE_ALTERNATE_SCREEN) +
                                str(DISABLE_MOUSE_CAPTURE) + str(SHOW_CURSOR));
}

// The bytes each way of switching the screen modes writes, spelled out: the alternate screen, then
// mouse reports of clicks and drags (never of every motion), and off again in reverse order.
struct ModeCase {
    const char* name;
    void (*steps)();
    const char* written;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class TermModeSequences : public testing::TestWithParam<ModeCase> {};

TEST_P(TermModeSequences, WriteExactlyTheseBytes) {
    Pty pty;
    Pipe pipe;
    {
        Redirect in(STDIN_FILENO, pty.slave);
        Redirect out(STDOUT_FILENO, pipe.write);
        GetParam().steps();
        // Whatever the case left on is switched off without writing into the pipe.
        Redirect quiet(STDOUT_FILENO, pty.slave);
        note_cursor_hidden(false);
        (void)leave_full_screen();
        (void)disable_raw_mode();
    }
    pipe.close_write();
    const std::string written = pipe.drain();
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(written.find("1003"), std::string::npos) << "any-motion mouse reports";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TermModeSequences,
    testing::Values(
        ModeCase{"Enter", [] { ASSERT_TRUE(enter_full_screen()); },
                 "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"},
        ModeCase{"EnterAndLeave",
                 [] {
                     ASSERT_TRUE(enter_full_screen());
                     ASSERT_TRUE(leave_full_screen());
                     ASSERT_TRUE(leave_full_screen());  // nothing left to switch off
                 },
                 "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"
                 "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l"},
        ModeCase{"EmergencyRestoreShowsTheCursor",
                 [] {
                     ASSERT_TRUE(enter_full_screen());
                     note_cursor_hidden(true);
                     restore_terminal_emergency();
                 },
                 "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"
                 "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l\x1b[?25h"},
        ModeCase{"SuspendAndResume",
                 [] {
                     ASSERT_TRUE(enter_full_screen());
                     suspend_terminal();
                     resume_terminal();
                     (void)take_redraw_request();
                 },
                 "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"
                 "\x1b[?1049l\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l"
                 "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"},
        ModeCase{"LeaveWhenNothingIsOn", [] { ASSERT_TRUE(leave_full_screen()); }, ""}),
    [](const testing::TestParamInfo<ModeCase>& mode) { return std::string(mode.param.name); });

// A terminal that was never taken over gets nothing written: here only raw mode was on.
TEST(TermModes, RestoresWriteNothingThatWasNotSwitchedOn) {
    Pty pty;
    Pipe pipe;
    termios before{};
    ::tcgetattr(pty.slave, &before);
    {
        Redirect in(STDIN_FILENO, pty.slave);
        Redirect out(STDOUT_FILENO, pipe.write);
        EXPECT_TRUE(leave_full_screen());
        ASSERT_TRUE(enable_raw_mode());
        restore_terminal_emergency();
    }
    pipe.close_write();
    termios after{};
    ::tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    EXPECT_EQ(pipe.drain(), "");
}

// A stop gives the terminal back and keeps the modes recorded; continuing takes it over again and
// asks once for a whole frame.
TEST(TermModes, SuspendAndResume) {
    Pty pty;
    Pipe pipe;
    termios before{};
    ::tcgetattr(pty.slave, &before);
    std::string written;
    {
        Redirect in(STDIN_FILENO, pty.slave);
        Redirect out(STDOUT_FILENO, pipe.write);
        ASSERT_TRUE(enable_raw_mode());
        ASSERT_TRUE(enter_full_screen());
        note_cursor_hidden(true);
        termios raw{};
        ::tcgetattr(pty.slave, &raw);

        suspend_terminal();
        suspend_terminal();  // twice: once only
        EXPECT_TRUE(terminal_suspended());
        termios stopped{};
        ::tcgetattr(pty.slave, &stopped);
        EXPECT_TRUE(same_mode(before, stopped));
        EXPECT_FALSE(take_redraw_request());

        resume_terminal();
        EXPECT_FALSE(terminal_suspended());
        termios resumed{};
        ::tcgetattr(pty.slave, &resumed);
        EXPECT_TRUE(same_mode(raw, resumed));
        EXPECT_TRUE(take_redraw_request());
        EXPECT_FALSE(take_redraw_request());

        note_cursor_hidden(false);
        EXPECT_TRUE(leave_full_screen());
        EXPECT_TRUE(disable_raw_mode());
    }
    pipe.close_write();
    const std::string on = str(ENTER_ALTERNATE_SCREEN) + str(ENABLE_MOUSE_CAPTURE);
    const std::string off = str(LEAVE_ALTERNATE_SCREEN) + str(DISABLE_MOUSE_CAPTURE);
    EXPECT_EQ(pipe.drain(), on + off + str(SHOW_CURSOR) + on + off);
}

class TermEventReader : public ::testing::Test {
protected:
    Pipe pipe;
    Redirect in{STDIN_FILENO, pipe.read};
    EventReader reader;

    Event next(std::chrono::milliseconds timeout = 2000ms) {
        auto ready = reader.poll(timeout);
        EXPECT_TRUE(ready && *ready);
        auto event = reader.read();
        EXPECT_TRUE(event);
        return event ? *event : Event{FocusEvent{}};
    }
};

TEST_F(TermEventReader, DecodesWhatArrives) {
    pipe.put("\x1b[Aq\x1b[<0;3;4M");
    EXPECT_EQ(next(), Event{KeyEvent::named(KeyCode::Up)});
    EXPECT_EQ(next(0ms), Event{KeyEvent::character('q')});
    EXPECT_EQ(next(0ms), Event{(MouseEvent{0, 2, 3, false})});

    const auto start = Clock::now();
    auto idle = reader.poll(50ms);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(*idle);
    EXPECT_GE(Clock::now() - start, 45ms);
}

TEST_F(TermEventReader, LoneEscAfterAShortWait) {
    pipe.put("\x1b");
    const auto start = Clock::now();
    EXPECT_EQ(next(), Event{KeyEvent::named(KeyCode::Esc)});
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 25ms);
    EXPECT_LT(waited, 400ms);

    // Within a poll that ends before the wait, the Esc stays pending, then comes out.
    pipe.put("\x1b");
    auto early = reader.poll(5ms);
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);
    EXPECT_EQ(next(), Event{KeyEvent::named(KeyCode::Esc)});
}

TEST_F(TermEventReader, PasteWithAPauseStaysOnePaste) {
    pipe.put("\x1b[200~ab");
    std::thread writer([&] {
        std::this_thread::sleep_for(120ms);
        pipe.put("cd\x1b[201~");
    });
    const Event event = next();
    writer.join();
    EXPECT_EQ(event, Event{PasteEvent{"abcd"}});
}

TEST_F(TermEventReader, EndOfInputIsAnError) {
    pipe.put("x\x1b");
    pipe.close_write();
    EXPECT_EQ(next(), Event{KeyEvent::character('x')});
    EXPECT_EQ(next(), Event{KeyEvent::named(KeyCode::Esc)});
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        auto ready = reader.poll(1000ms);
        ASSERT_FALSE(ready);
        EXPECT_NE(ready.error().description.find("end of input"), std::string::npos);
        EXPECT_LT(Clock::now() - start, 100ms);
        EXPECT_FALSE(reader.read());
    }
}

// The terminal's side of the colour query: standard output on a pty, where the program asks, and
// standard input a pipe that the test writes the terminal's answers and the user's keys into.
class TermColorQuery : public ::testing::Test {
protected:
    Pty pty;
    Pipe pipe;
    Redirect in{STDIN_FILENO, pipe.read};
    Redirect out{STDOUT_FILENO, pty.slave};
    EventReader reader;

    // What the program wrote to the terminal.
    std::string asked() {
        std::string bytes;
        char buffer[256];
        pollfd ready{pty.master, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0) {
            const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, std::size_t(n));
        }
        return bytes;
    }

    // Asks, and how long the answer took.
    std::pair<TerminalColors, Clock::duration> ask() {
        const auto start = Clock::now();
        auto colors = ask_colors(reader);
        const auto took = Clock::now() - start;
        EXPECT_TRUE(colors) << colors.error().description;
        return {colors ? *colors : TerminalColors{}, took};
    }

    // The events that follow, up to `quiet` without one.
    std::vector<Event> rest(std::chrono::milliseconds quiet = 150ms) {
        std::vector<Event> events;
        for (;;) {
            auto ready = reader.poll(quiet);
            if (!ready || !*ready) return events;
            events.push_back(*reader.read());
        }
    }
};

const Rgb WHITE{65535, 65535, 65535};
const Rgb BLACK{0, 0, 0};

TEST_F(TermColorQuery, AsksForBothColoursThenTheDeviceAttributes) {
    pipe.put("\x1b]11;rgb:ffff/ffff/ffff\x07\x1b]10;rgb:0000/0000/0000\x07\x1b[?64;1;2;6;9;15;18;21;22c");
    const auto [colors, took] = ask();
    EXPECT_EQ(asked(), "\x1b]11;?\x07\x1b]10;?\x07\x1b[c");
    EXPECT_EQ(colors.background, WHITE);
    EXPECT_EQ(colors.foreground, BLACK);
    EXPECT_LT(took, 50ms);
    EXPECT_TRUE(rest(50ms).empty());
}

// A terminal that knows no colour query answers CSI c alone: unknown at once, without the wait.
TEST_F(TermColorQuery, OnlyDeviceAttributesMeansUnknownAtOnce) {
    pipe.put("\x1b[?1;2c");
    const auto [colors, took] = ask();
    EXPECT_FALSE(colors.background);
    EXPECT_FALSE(colors.foreground);
    EXPECT_LT(took, 50ms);
}

// A terminal that answers nothing costs the bounded wait, no more.
TEST_F(TermColorQuery, NoAnswerEndsTheWait) {
    const auto [colors, took] = ask();
    EXPECT_FALSE(colors.background);
    EXPECT_GE(took, COLOR_QUERY_WAIT - 5ms);
    EXPECT_LT(took, COLOR_QUERY_WAIT + 300ms);
}

// Keys typed while the answer is on its way are kept for the loop, in order, and the replies
// among them never become keys.
TEST_F(TermColorQuery, KeysTypedDuringTheWaitAreKept) {
    pipe.put("/ab\x1b]11;rgb:0/0/0\x07x\x1b[A\x1b]10;rgb:f/f/f\x07\x1b[?62c");
    pipe.put("y");
    const auto [colors, took] = ask();
    EXPECT_EQ(colors.background, BLACK);
    EXPECT_EQ(colors.foreground, WHITE);
    const std::vector<Event> expected = {KeyEvent::character('/'), KeyEvent::character('a'),
                                         KeyEvent::character('b'), KeyEvent::character('x'),
                                         KeyEvent::named(KeyCode::Up), KeyEvent::character('y')};
    EXPECT_EQ(rest(), expected);
}

// Replies that come after the wait, one of them split after its first bytes over a slow link,
// are read as replies: no key comes of them, and the key after them is read.
TEST_F(TermColorQuery, LateAndSplitRepliesNeverBecomeKeys) {
    const auto [colors, took] = ask();
    EXPECT_FALSE(colors.background);
    std::thread terminal([&] {
        for (const char* part : {"\x1b]11;rgb:ff", "ff/ffff/ffff\x07\x1b[", "?64;1c", "q"}) {
            pipe.put(part);
            std::this_thread::sleep_for(120ms);  // longer than a lone Esc is waited for
        }
    });
    const std::vector<Event> events = rest(400ms);
    terminal.join();
    const std::vector<Event> expected = {ColorReport{ColorReport::Which::Background, WHITE}, DeviceAttributesReport{},
                                         KeyEvent::character('q')};
    EXPECT_EQ(events, expected);
}

// After the device attributes have come, an Esc is a key again after the short wait.
TEST_F(TermColorQuery, EscIsQuickAgainOnceTheRepliesAreIn) {
    pipe.put("\x1b[?1;2c");
    (void)ask();
    pipe.put("\x1b");
    const auto start = Clock::now();
    EXPECT_EQ(rest(), std::vector<Event>{KeyEvent::named(KeyCode::Esc)});
    EXPECT_LT(Clock::now() - start, 150ms + 200ms);
}

TEST_F(TermColorQuery, MalformedOrEndlessRepliesLeaveTheColoursUnknown) {
    pipe.put("\x1b]11;rgb:zz/0/0\x07\x1b]11;" + std::string(5000, 'f') + "\x07\x1b[?1c");
    const auto [colors, took] = ask();
    EXPECT_FALSE(colors.background);
    EXPECT_LT(took, 50ms);
    EXPECT_TRUE(rest(50ms).empty());
}

TEST_F(TermColorQuery, NothingIsAskedOfAPipe) {
    Pipe output;
    {
        Redirect piped(STDOUT_FILENO, output.write);
        const auto [colors, took] = ask();
        EXPECT_FALSE(colors.background);
        EXPECT_LT(took, 20ms);
    }
    output.close_write();
    EXPECT_EQ(output.drain(), "");
}

TEST_F(TermColorQuery, EndOfInputIsAnError) {
    pipe.close_write();
    EXPECT_FALSE(ask_colors(reader));
}

}  // namespace
}  // namespace term
