// The client in a terminal that the test plays: a pty whose output goes into a terminal model
// (libvterm), and whose answers to the client's colour query are those of a light terminal, a
// dark one, one that answers only the device attributes request, one that answers nothing, or
// one whose answers come late or malformed. Fed by scanner-sim with a fixed snapshot, so that
// every run draws the same screen.
//
// What a user sees is judged as contrast: each non-blank cell's text against its background,
// colours taken from xterm's palette (WCAG contrast ratio).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <vterm.h>
}

#include "../feed/sim_process.h"
#include "util/utf8.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- Colours as xterm shows them ----

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0 .. 255
};

// xterm's 256-colour palette.
Rgb palette(int index) {
    static const Rgb BASE[16] = {{0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
                                 {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
                                 {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                 {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    if (index < 16) return BASE[index];
    if (index < 232) {
        const int i = index - 16;
        const auto level = [](int v) { return v == 0 ? 0.0 : 55.0 + 40.0 * v; };
        return {level(i / 36), level(i / 6 % 6), level(i % 6)};
    }
    const double gray = 8 + 10 * (index - 232);
    return {gray, gray, gray};
}

double luminance(const Rgb& c) {
    const auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A played terminal's own colours, where the client sets none.
struct Defaults {
    Rgb fg, bg;
};
const Defaults LIGHT{{0, 0, 0}, {255, 255, 255}};  // xterm and urxvt as Debian ships them
const Defaults DARK{{255, 255, 255}, {0, 0, 0}};   // xterm -rv

// One cell as the terminal model holds it: its text, and its colours as set (the default kept
// apart from the palette entries).
struct ScreenCell {
    std::string text;
    enum class Kind { Default, Indexed, Rgb };
    Kind fg_kind = Kind::Default, bg_kind = Kind::Default;
    int fg_index = 0, bg_index = 0;
    Rgb fg_rgb, bg_rgb;
    bool operator==(const ScreenCell& o) const {
        return text == o.text && fg_kind == o.fg_kind && bg_kind == o.bg_kind && fg_index == o.fg_index &&
               bg_index == o.bg_index && fg_rgb.r == o.fg_rgb.r && fg_rgb.g == o.fg_rgb.g && fg_rgb.b == o.fg_rgb.b &&
               bg_rgb.r == o.bg_rgb.r && bg_rgb.g == o.bg_rgb.g && bg_rgb.b == o.bg_rgb.b;
    }
};
using Screen = std::vector<std::vector<ScreenCell>>;

Rgb resolve(ScreenCell::Kind kind, int index, const Rgb& rgb, const Rgb& fallback) {
    switch (kind) {
        case ScreenCell::Kind::Default: return fallback;
        case ScreenCell::Kind::Indexed: return palette(index);
        case ScreenCell::Kind::Rgb: return rgb;
    }
    return fallback;
}

struct ContrastFigures {
    double worst = 1e9;
    std::size_t below_3 = 0;
    std::size_t cells = 0;
};

ContrastFigures measure(const Screen& screen, const Defaults& terminal) {
    ContrastFigures figures;
    for (const auto& row : screen) {
        for (const ScreenCell& cell : row) {
            if (cell.text.empty() || cell.text == " ") continue;
            const double ratio = contrast(resolve(cell.fg_kind, cell.fg_index, cell.fg_rgb, terminal.fg),
                                          resolve(cell.bg_kind, cell.bg_index, cell.bg_rgb, terminal.bg));
            ++figures.cells;
            figures.worst = std::min(figures.worst, ratio);
            if (ratio < 3.0) ++figures.below_3;
        }
    }
    return figures;
}

std::string text_of(const Screen& screen) {
    std::string text;
    for (const auto& row : screen) {
        for (const ScreenCell& cell : row) text += cell.text.empty() ? "" : cell.text;
        text += '\n';
    }
    return text;
}

// ---- The played terminal ----

// How the played terminal answers the colour query.
enum class Answer {
    Light,           // black on white: OSC 11, OSC 10, then the device attributes
    Dark,            // white on black
    OnlyAttributes,  // the device attributes alone, as tmux does when detached
    Nothing,         // no answer at all
    Malformed,       // a malformed and an endless colour reply, then the device attributes
    Late,            // nothing in time: the answers come when the test sends them (send_late_replies)
};

const char* name_of(Answer answer) {
    switch (answer) {
        case Answer::Light: return "light";
        case Answer::Dark: return "dark";
        case Answer::OnlyAttributes: return "only CSI c";
        case Answer::Nothing: return "nothing";
        case Answer::Malformed: return "malformed";
        case Answer::Late: return "late";
    }
    return "?";
}

constexpr const char* COLOR_QUERY = "\x1b]11;?";
constexpr const char* ATTRIBUTES = "\x1b[?64;1;2;6;9;15;18;21;22c";
const std::string LIGHT_REPLY = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b]10;rgb:0000/0000/0000\x1b\\";
const std::string DARK_REPLY = "\x1b]11;rgb:0000/0000/0000\x07\x1b]10;rgb:ffff/ffff/ffff\x07";

class PlayedTerminal {
public:
    struct Options {
        Answer answer = Answer::Dark;
        std::uint16_t columns = 200, rows = 50;
        std::string locale = "C.UTF-8";
        std::string url;
        std::string typed_during_wait;  // keys typed as soon as the query is seen
    };

    explicit PlayedTerminal(Options options) : options_(std::move(options)) {
        vt_ = vterm_new(options_.rows, options_.columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);

        winsize size{options_.rows, options_.columns, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        std::vector<std::string> args = {SCANNER_TUI_PATH, "--url", options_.url};
        std::vector<std::string> env = {"TERM=xterm-256color", "LC_ALL=" + options_.locale};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, slave_, fd);
        posix_spawn_file_actions_addclose(&actions, master_);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        started_ = Clock::now();
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) throw std::runtime_error("cannot start scanner-tui");
        reader_ = std::thread([this] { read_output(); });
    }

    ~PlayedTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (answerer_.joinable()) answerer_.join();
        ::close(master_);
        ::close(slave_);
        vterm_free(vt_);
    }
    PlayedTerminal(const PlayedTerminal&) = delete;
    PlayedTerminal& operator=(const PlayedTerminal&) = delete;

    void type(std::string_view keys) { (void)!::write(master_, keys.data(), keys.size()); }

    // A light terminal's answers, in pieces as a slow link delivers them, each piece cut where a
    // reply is not yet recognisable.
    void send_late_replies() {
        for (std::string_view piece : {"\x1b]11;rgb:ff", "ff/ffff/ffff\x1b\\\x1b]", "10;rgb:0/0/0\x07\x1b[", "?64;1;2c"}) {
            type(piece);
            std::this_thread::sleep_for(120ms);  // longer than a lone Esc is waited for
        }
    }

    Screen screen() {
        std::lock_guard lock(mutex_);
        Screen out(options_.rows, std::vector<ScreenCell>(options_.columns));
        for (int row = 0; row < options_.rows; ++row) {
            for (int column = 0; column < options_.columns; ++column) {
                VTermScreenCell c{};
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
                ScreenCell& cell = out[std::size_t(row)][std::size_t(column)];
                if (c.chars[0] == std::uint32_t(-1)) {
                    cell.text = "";
                } else if (c.chars[0] == 0) {
                    cell.text = " ";
                } else {
                    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) util::append_utf8(cell.text, c.chars[i]);
                }
                set_color(c.fg, true, cell.fg_kind, cell.fg_index, cell.fg_rgb);
                set_color(c.bg, false, cell.bg_kind, cell.bg_index, cell.bg_rgb);
            }
        }
        return out;
    }

    // The screen once `predicate` holds on its text and it has not changed for a while.
    Screen settled(const std::function<bool(const std::string&)>& predicate, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = Clock::now() + timeout;
        Screen last;
        auto since = Clock::now();
        while (Clock::now() < deadline) {
            Screen now = screen();
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (predicate(text_of(now)) && Clock::now() - since > 400ms) {
                return now;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the screen never settled:\n" << text_of(last);
        return last;
    }

    // How long after the start the first frame came (the title drawn), if it has.
    std::optional<Clock::duration> first_frame() {
        std::lock_guard lock(mutex_);
        return first_frame_;
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    static void set_color(const VTermColor& c, bool foreground, ScreenCell::Kind& kind, int& index, Rgb& rgb) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
            kind = ScreenCell::Kind::Default;
        } else if (VTERM_COLOR_IS_INDEXED(&c)) {
            kind = ScreenCell::Kind::Indexed;
            index = c.indexed.idx;
        } else {
            kind = ScreenCell::Kind::Rgb;
            rgb = {double(c.rgb.red), double(c.rgb.green), double(c.rgb.blue)};
        }
    }

    void answer() {
        const auto pause = [](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); };
        if (!options_.typed_during_wait.empty()) {
            type(options_.typed_during_wait);
            pause(30ms);
        }
        switch (options_.answer) {
            case Answer::Light: return type(LIGHT_REPLY + ATTRIBUTES);
            case Answer::Dark: return type(DARK_REPLY + ATTRIBUTES);
            case Answer::OnlyAttributes: return type("\x1b[?1;2c");
            case Answer::Nothing: return;
            case Answer::Malformed:
                type("\x1b]11;rgb:fff/zz/000\x07");
                type("\x1b]11;rgb:" + std::string(3000, 'f'));
                pause(50ms);
                type("\x07");
                return type(ATTRIBUTES);
            case Answer::Late:
                return;
        }
    }

    void read_output() {
        char chunk[65536];
        bool asked = false;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            output_.append(chunk, std::size_t(n));
            vterm_input_write(vt_, chunk, std::size_t(n));
            if (!asked && output_.find(COLOR_QUERY) != std::string::npos) {
                asked = true;
                answerer_ = std::thread([this] { answer(); });
            }
            if (!first_frame_ && output_.find("quillmark") != std::string::npos) {
                first_frame_ = Clock::now() - started_;
            }
        }
    }

    Options options_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    Clock::time_point started_;
    std::mutex mutex_;
    std::string output_;
    std::optional<Clock::duration> first_frame_;
    std::atomic<bool> stop_{false};
    std::thread reader_, answerer_;
};

// ---- The feed ----

// A snapshot that shows every colour of the table and the header: gains and losses, absent
// values, high relative volume, new highs, sectors; more rows than a 50-row screen shows.
std::string snapshot() {
    std::string text = R"({"type":"snapshot","symbols":[)";
    const char* sectors[] = {"Technology", "Energy", "Utilities", "Healthcare"};
    for (int i = 0; i < 60; ++i) {
        char row[512];
        const double chg = (i % 7 - 3) * 1.25;
        std::snprintf(row, sizeof row,
                      R"(%s{"sym":"S%02d","name":"Company %d","last":%d.5,%s"vol":%d,%s%s"hod":%d.75,"hodc":%d,)"
                      R"("dvol":%d,"tc":%d,"vpm":%d,"sector":"%s"})",
                      i > 0 ? "," : "", i, i, 10 + i, i % 11 == 0 ? "" : (R"("chg":)" + std::to_string(chg) + ",").c_str(),
                      100000 + 7919 * i, i % 5 == 0 ? "" : (R"("rvol":)" + std::to_string(0.5 + (i % 4)) + ",").c_str(),
                      i % 6 == 0 ? "" : (R"("gap":)" + std::to_string((i % 5 - 2) * 0.8) + ",").c_str(), 11 + i, i % 4,
                      1000000 + 130000 * i, 50 * i, 3 * i, sectors[i % 4]);
        text += row;
    }
    return text + "]}";
}

std::string after_hours() {
    return R"({"type":"afterhours","symbols":[{"sym":"AH1","name":"After One","last":12.5,"prev":10,"chg":25,"vol":1500000,"dvol":18750000},)"
           R"({"sym":"AH2","last":0.5,"prev":0.55,"chg":-9.09,"vol":999,"dvol":499.5},)"
           R"({"sym":"AH3","last":3,"prev":3,"chg":0,"vol":0,"dvol":0}]})";
}

class TerminalLook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        messages_ = ::testing::TempDir() + "terminal_look_feed.jsonl";
        std::ofstream(messages_) << snapshot() << "\n" << after_hours() << "\n";
        sim_ = new feed_test::SimProcess({"--messages-file", messages_});
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
        std::remove(messages_.c_str());
    }

    static PlayedTerminal::Options options(Answer answer) {
        PlayedTerminal::Options o;
        o.answer = answer;
        o.url = sim_->url();
        return o;
    }

    // The screen with the whole snapshot on it.
    static Screen loaded(PlayedTerminal& terminal) {
        return terminal.settled([](const std::string& text) {
            return text.find("Connected") != std::string::npos && text.find("60 symbols") != std::string::npos;
        });
    }

    static inline std::string messages_;
    static inline feed_test::SimProcess* sim_ = nullptr;
};

// The default colours painted as the client paints them on a light terminal.
Screen painted(Screen screen) {
    for (auto& row : screen) {
        for (ScreenCell& cell : row) {
            if (cell.fg_kind == ScreenCell::Kind::Default) {
                cell.fg_kind = ScreenCell::Kind::Indexed;
                cell.fg_index = 15;
            }
            if (cell.bg_kind == ScreenCell::Kind::Default) {
                cell.bg_kind = ScreenCell::Kind::Indexed;
                cell.bg_index = 0;
            }
        }
    }
    return screen;
}

void print(const char* what, const ContrastFigures& f) {
    std::printf("%-44s worst %.2f:1, %zu of %zu non-blank cells below 3:1\n", what, f.worst, f.below_3, f.cells);
}

// On a light terminal every text keeps the contrast it has on a dark one; on a dark terminal, and
// on one that does not say (only CSI c, nothing, late or malformed answers), every cell is as it
// was before the client asked.
TEST_F(TerminalLook, LightTerminalsGetTheDarkLookAndOthersStayAsTheyWere) {
    for (const auto& size : {std::pair<std::uint16_t, std::uint16_t>{200, 50}, {80, 24}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        std::vector<Screen> volume, after_hours;
        for (Answer answer : {Answer::Dark, Answer::Light, Answer::OnlyAttributes, Answer::Nothing, Answer::Malformed}) {
            SCOPED_TRACE(name_of(answer));
            PlayedTerminal::Options o = options(answer);
            o.columns = size.first;
            o.rows = size.second;
            PlayedTerminal terminal(o);
            volume.push_back(loaded(terminal));
            terminal.type("9");
            after_hours.push_back(terminal.settled([](const std::string& text) { return text.find("AH3") != std::string::npos; }));
        }
        const Screen& dark = volume[0];
        EXPECT_EQ(volume[1], painted(dark));
        EXPECT_EQ(after_hours[1], painted(after_hours[0]));
        for (std::size_t i = 2; i < volume.size(); ++i) {
            EXPECT_EQ(volume[i], dark) << i;
            EXPECT_EQ(after_hours[i], after_hours[0]) << i;
        }

        for (const Screen* screen : {&volume[1], &after_hours[1]}) {
            const ContrastFigures light = measure(*screen, LIGHT);
            EXPECT_EQ(light.below_3, 0u);
            EXPECT_GE(light.worst, measure(screen == &volume[1] ? dark : after_hours[0], DARK).worst - 1e-9);
        }
        // The figures, for the record: the unchanged screen on a light and on a dark terminal (what
        // a light terminal showed before), and the painted screen on a light terminal.
        const std::string at = " (" + std::to_string(size.first) + "x" + std::to_string(size.second) + ")";
        print(("unchanged screen, dark terminal" + at).c_str(), measure(dark, DARK));
        print(("unchanged screen, light terminal" + at).c_str(), measure(dark, LIGHT));
        print(("painted screen, light terminal" + at).c_str(), measure(volume[1], LIGHT));
        print(("after hours unchanged, light terminal" + at).c_str(), measure(after_hours[0], LIGHT));
        print(("after hours painted, light terminal" + at).c_str(), measure(after_hours[1], LIGHT));
    }
}

// The first frame comes within half a second even from a terminal that answers nothing, and keys
// typed while the client waits for the answer are acted on.
TEST_F(TerminalLook, FirstFrameSoonAndKeysTypedDuringTheWaitKept) {
    for (Answer answer : {Answer::Nothing, Answer::Light, Answer::OnlyAttributes}) {
        SCOPED_TRACE(name_of(answer));
        PlayedTerminal::Options o = options(answer);
        o.typed_during_wait = "/s0";  // typed in lower case; the search ignores case
        PlayedTerminal terminal(o);
        ASSERT_TRUE(feed_test::wait_until([&] { return terminal.first_frame().has_value(); }, 5000ms))
            << terminal.output();
        EXPECT_LT(*terminal.first_frame(), 500ms);
        std::printf("first frame after %lld ms (%s)\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*terminal.first_frame()).count()),
                    name_of(answer));
        const Screen screen = terminal.settled([](const std::string& text) {
            return text.find("Search: s0_") != std::string::npos && text.find("60 symbols") != std::string::npos;
        });
        EXPECT_NE(text_of(screen).find("│ S00 "), std::string::npos) << text_of(screen);
    }
}

// Replies that come after the wait, in pieces, while a search is typed: read and dropped, never
// keys; the screen and the search stay as they were.
TEST_F(TerminalLook, LateRepliesChangeNothing) {
    PlayedTerminal::Options o = options(Answer::Late);
    PlayedTerminal terminal(o);
    const Screen before = loaded(terminal);
    terminal.type("/s1");
    const Screen typed = terminal.settled([](const std::string& text) { return text.find("Search: s1_") != std::string::npos; });
    terminal.send_late_replies();
    const Screen after = terminal.settled([](const std::string&) { return true; });
    EXPECT_EQ(after, typed);
    EXPECT_NE(text_of(after).find("Search: s1_"), std::string::npos) << text_of(after);
    terminal.type("\x1b");
    EXPECT_EQ(terminal.settled([](const std::string& text) { return text.find("Search:") == std::string::npos; }), before);
}

// Outside a UTF-8 locale the client writes ASCII only, and every cell where the UTF-8 screen has
// it: box lines as + - |, the dots and arrows as * ^ v, anything else beyond ASCII as ?.
TEST_F(TerminalLook, AsciiOutsideUtf8KeepsTheLayout) {
    Screen screens[2];
    std::string outputs[2];
    const char* locales[] = {"C.UTF-8", "C"};
    for (int i = 0; i < 2; ++i) {
        PlayedTerminal::Options o = options(Answer::Dark);
        o.locale = locales[i];
        PlayedTerminal terminal(o);
        screens[i] = loaded(terminal);
        outputs[i] = terminal.output();
    }
    for (unsigned char c : outputs[1]) ASSERT_LT(c, 0x80) << "a byte beyond ASCII in the C locale";
    EXPECT_NE(outputs[0].find("│"), std::string::npos);

    const std::pair<std::string, std::string> stand_ins[] = {{"┌", "+"}, {"┐", "+"}, {"└", "+"}, {"┘", "+"},
                                                             {"│", "|"}, {"─", "-"}, {"●", "*"}, {"▲", "^"},
                                                             {"▼", "v"}, {"·", "-"}, {"↑", "^"}, {"↓", "v"}};
    for (std::size_t y = 0; y < screens[0].size(); ++y) {
        for (std::size_t x = 0; x < screens[0][y].size(); ++x) {
            ScreenCell expected = screens[0][y][x];
            const std::string utf8 = expected.text;
            if (utf8.size() > 1) {
                expected.text = "?";
                for (const auto& [character, ascii] : stand_ins) {
                    if (utf8 == character) expected.text = ascii;
                }
            }
            EXPECT_EQ(screens[1][y][x], expected) << "cell " << x << "," << y << ": " << utf8;
        }
    }
}

}  // namespace
