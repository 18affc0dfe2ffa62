// The recording format: lines that read back exactly, and clear failures for bad lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording.h"
#include "recording/recording_writer.h"

namespace {

using namespace std::string_literals;
using recording::RecordedMessage;
using recording::Transport;

struct TextCase {
    const char* name;
    // A std::string because the ControlCharacters case has a NUL inside, which a C string would
    // end at.
    std::string text;
};

// GoogleTest prints parameters through this; the name alone keeps two megabytes of text out of the
// output.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Adds 6-byte chunks to a 48-byte opening until at most 4 bytes are lacking: 333,325 chunks give
// 1,999,998 bytes, and the 4 closing characters make 2,000,002. The raw quotes and line breaks
// mean that the text is not JSON itself, which the format does not ask of it.
std::string two_megabytes() {
    std::string text = R"({"type":"update","symbols":[{"sym":"BIG","pad":")";
    while (text.size() < 2'000'000 - 4) text += "x\"\\\n\xC3\xA9";  // escapes and non-ASCII throughout
    return text + "\"}]}";
}

class RecordingRoundTrip : public testing::TestWithParam<TextCase> {};

TEST_P(RecordingRoundTrip, TextReadsBackExactly) {
    const RecordedMessage message{0.125, Transport::Quic, GetParam().text};
    const auto line = recording::format_line(message);
    ASSERT_TRUE(line) << line.error().description;
    ASSERT_EQ(line->back(), '\n');
    // The first line break is also the last byte, so those inside the text must have been escaped.
    EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line per message";

    std::istringstream in(*line);
    const auto read = recording::read_recording(in);
    ASSERT_TRUE(read) << read.error().description;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().text, message.text);
    // 0.125 is exactly 1/8 and has three decimals, so neither the rounding to microseconds nor the
    // reading changes it and an exact comparison holds.
    EXPECT_EQ(read->front().t, 0.125);
    EXPECT_EQ(read->front().transport, Transport::Quic);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordingRoundTrip,
    testing::Values(TextCase{"Empty", ""}, TextCase{"FeedMessage", R"({"type":"ping"})"},
                    TextCase{"QuotesAndBackslashes", R"(say "hi" \ back\slash \" \\)"},
                    TextCase{"ControlCharacters", "nul\0tab\tcr\rlf\nbell\x07 del\x7f end"s},
                    TextCase{"NonAscii", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88 \xE4\xB8\xAD"},
                    TextCase{"EscapeLookalikes", R"(\u0041 \n \/ /)"},
                    TextCase{"OnlyWhitespace", " \t\r\n "}, TextCase{"TwoMegabytes", two_megabytes()}),
    [](const testing::TestParamInfo<TextCase>& param_info) { return param_info.param.name; });

// Pins the exact bytes: the order of the members, no spaces, and quotes inside the text escaped.
TEST(Recording, LineShape) {
    const auto line = recording::format_line({0.125, Transport::Ws, R"({"type":"ping"})"});
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "{\"t\":0.125,\"transport\":\"ws\",\"text\":\"{\\\"type\\\":\\\"ping\\\"}\"}\n");
}

TEST(Recording, TimesArePlainDecimalsToTheMicrosecond) {
    // Times are rounded, not cut: 1.2345678 becomes 1.234568, while 0.0000004 is below half a
    // microsecond and becomes 0. Trailing zeros and a bare decimal point are dropped, and no
    // exponent appears even for 0.000001.
    const std::pair<double, std::string> cases[] = {
        {0, "0"}, {2, "2"}, {0.000001, "0.000001"}, {0.0000004, "0"}, {1.2345678, "1.234568"}, {86400.5, "86400.5"}};
    for (const auto& [t, written] : cases) {
        const auto line = recording::format_line({t, Transport::Ws, ""});
        ASSERT_TRUE(line);
        // The part before the first comma is the opening brace and the time, as in {"t":0.125.
        EXPECT_EQ(line->substr(0, line->find(',')), "{\"t\":" + written) << t;
    }
}

TEST(Recording, WriterRefusesWhatAJsonStringCannotHold) {
    // The byte FF occurs nowhere in UTF-8, and E2 82 is a three-byte character without its last
    // byte. The other three have a good text, so that only the time can be the reason: negative,
    // infinite or not a number.
    const RecordedMessage cases[] = {{0, Transport::Ws, "bad \xFF byte"},
                                     {0, Transport::Ws, "cut \xE2\x82"},
                                     {-1, Transport::Ws, "x"},
                                     {std::numeric_limits<double>::infinity(), Transport::Ws, "x"},
                                     {std::numeric_limits<double>::quiet_NaN(), Transport::Ws, "x"}};
    for (const auto& message : cases) EXPECT_FALSE(recording::format_line(message)) << message.text << " " << message.t;
}

TEST(Recording, ReaderIgnoresOtherMembersOrderAndBlankLines) {
    // Covers what editing by hand leaves behind: an empty line, a line of spaces, a CRLF ending, a
    // time with an exponent and a last line without a line break.
    std::istringstream in(
        "\n"
        "{\"text\":\"a\",\"transport\":\"quic\",\"t\":1,\"note\":\"added by hand\"}\r\n"
        "   \n"
        "{\"t\":1.5e0,\"transport\":\"ws\",\"text\":\"b\"}");
    const auto read = recording::read_recording(in);
    ASSERT_TRUE(read) << read.error().description;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].text, "a");
    EXPECT_EQ((*read)[0].t, 1.0);
    EXPECT_EQ((*read)[0].transport, Transport::Quic);
    EXPECT_EQ((*read)[1].text, "b");
    EXPECT_EQ((*read)[1].t, 1.5);
}

struct BadLine {
    const char* name;
    std::string line;
    std::string reason;  // part of the description
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class RecordingBadLine : public testing::TestWithParam<BadLine> {};

// The bad line comes third, after a good one and a blank one: the error names line 3.
TEST_P(RecordingBadLine, IsAnErrorNamingItsLine) {
    std::istringstream in("{\"t\":0.5,\"transport\":\"ws\",\"text\":\"ok\"}\n\n" + GetParam().line +
                          "\n{\"t\":9,\"transport\":\"ws\",\"text\":\"after\"}\n");
    const auto read = recording::read_recording(in);
    ASSERT_FALSE(read);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(read.error().description.rfind("line 3: ", 0), 0u) << read.error().description;
    EXPECT_NE(read.error().description.find(GetParam().reason), std::string::npos) << read.error().description;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RecordingBadLine,
    testing::Values(BadLine{"NotJson", "{\"t\":1,", "not one JSON value"},
                    BadLine{"TwoValues", "{\"t\":1,\"transport\":\"ws\",\"text\":\"a\"} {}", "not one JSON value"},
                    BadLine{"NotAnObject", "[1,\"ws\",\"a\"]", "not a JSON object"},
                    BadLine{"NoTime", "{\"transport\":\"ws\",\"text\":\"a\"}", "\"t\""},
                    BadLine{"QuotedTime", "{\"t\":\"1\",\"transport\":\"ws\",\"text\":\"a\"}", "\"t\""},
                    BadLine{"NegativeTime", "{\"t\":-0.5,\"transport\":\"ws\",\"text\":\"a\"}", "\"t\""},
                    BadLine{"TimeGoesBack", "{\"t\":0.25,\"transport\":\"ws\",\"text\":\"a\"}", "back in time"},
                    BadLine{"OtherTransport", "{\"t\":1,\"transport\":\"wss\",\"text\":\"a\"}", "\"transport\""},
                    BadLine{"NoTransport", "{\"t\":1,\"text\":\"a\"}", "\"transport\""},
                    BadLine{"NoText", "{\"t\":1,\"transport\":\"ws\"}", "\"text\""},
                    BadLine{"TextNotString", "{\"t\":1,\"transport\":\"ws\",\"text\":{\"type\":\"ping\"}}", "\"text\""},
                    BadLine{"InvalidUtf8", "{\"t\":1,\"transport\":\"ws\",\"text\":\"\xFF\"}", "not one JSON value"}),
    [](const testing::TestParamInfo<BadLine>& param_info) { return param_info.param.name; });

// The process id keeps test processes that run side by side apart. Within one process the path is
// the same each time, so only one TempFile may exist at once.
struct TempFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("recording_test_" + std::to_string(::getpid()) + ".jsonl");
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(RecordingWriter, RecordsInOrderWithGrowingTimes) {
    // Declared before the writer, so the file is removed after the writer has gone.
    TempFile file;
    auto writer = recording::open_recording(file.path.string());
    ASSERT_TRUE(writer) << writer.error().description;
    const std::vector<std::string> texts = {R"({"type":"snapshot","symbols":[]})", "", "caf\xC3\xA9", "line\nbreak"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto transport = i % 2 ? Transport::Quic : Transport::Ws;
        ASSERT_TRUE(recording::record_message(*writer, transport, texts[i]));
    }
    // C0 AF is an overlong form of "/", which UTF-8 forbids. Text that cannot be recorded is a
    // normal outcome with its own value; the error side is kept for failed writes, and the writer
    // stays usable.
    const auto overlong = recording::record_message(*writer, Transport::Ws, "\xC0\xAF");
    ASSERT_TRUE(overlong) << "not text is no write error";
    EXPECT_EQ(*overlong, recording::Recorded::NotText);

    // Flushed as written: readable while the writer is still open.
    const auto read = recording::load_recording(file.path.string());
    // The reader refuses times that go back, so a successful load also shows that the recorded
    // times never decrease.
    ASSERT_TRUE(read) << read.error().description;
    ASSERT_EQ(read->size(), texts.size()) << "the refused text left no line";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ((*read)[i].text, texts[i]);
        EXPECT_EQ((*read)[i].transport, i % 2 ? Transport::Quic : Transport::Ws);
        EXPECT_GE((*read)[i].t, 0.0);
    }
}

TEST(RecordingWriter, UnwritablePathIsAnError) {
    const auto writer = recording::open_recording("/nonexistent-folder/rec.jsonl");
    ASSERT_FALSE(writer);
    EXPECT_NE(writer.error().description.find("/nonexistent-folder/rec.jsonl"), std::string::npos);
}

// The file stops growing after this many bytes (as on a full disk), for this process.
struct FileSizeLimit {
    // The limits found at the start, which the destructor puts back.
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that would make the change permanent.
        const rlimit limited{bytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

// A write that fails half-way leaves whole lines only, names the file and the system's reason,
// and nothing is written after it.
TEST(RecordingWriter, WriteErrorCutsBackToWholeLinesAndStops) {
    TempFile file;
    auto writer = recording::open_recording(file.path.string());
    ASSERT_TRUE(writer) << writer.error().description;
    const std::string text(100, 'x');
    std::size_t written = 0;
    std::string failure;
    {
        // A line has 134 bytes besides its time, which takes 1 to 8 characters during the first
        // ten seconds. At 135 to 142 bytes a line, seven lines fit into 1000 bytes and the eighth
        // is cut off.
        const FileSizeLimit limit(1000);  // several lines, and then one cut off
        // The bound of 50 ends the loop even if no write fails; the empty failure text is then
        // reported below.
        for (int i = 0; i < 50 && failure.empty(); ++i) {
            const auto recorded = recording::record_message(*writer, Transport::Ws, text);
            if (recorded) {
                ++written;
            } else {
                failure = recorded.error().description;
            }
        }
    }
    ASSERT_FALSE(failure.empty()) << "no write failed";
    EXPECT_EQ(failure, "cannot write " + file.path.string() + ": File too large");
    // The size limit has been lifted by now, so the file could grow again: the refusal has to come
    // from the writer remembering its failure.
    EXPECT_FALSE(recording::record_message(*writer, Transport::Ws, "later")) << "writes after a failure";
    const auto read = recording::load_recording(file.path.string());
    ASSERT_TRUE(read) << read.error().description;
    // A piece of the cut line left in the file would make the load above fail.
    EXPECT_EQ(read->size(), written);
    EXPECT_GT(written, 0u);
}

struct SpecialFile {
    const char* name;
    // Creates the file where needed, inside the given folder, and returns the path to open.
    std::function<std::string(const std::filesystem::path& folder)> make;  // its path
    std::string error;  // after "cannot write <path>: "; empty: opens, and fails on the first write
};

TEST(RecordingWriter, SpecialFilesNeverBlockAndFailWithAReason) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("recording_special_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<SpecialFile> cases{
        {"FifoWithoutReader",
         [](const std::filesystem::path& dir) {
             // A plain open for writing waits until something opens the FIFO for reading, which
             // nothing here does.
             const auto path = dir / "fifo";
             ::mkfifo(path.c_str(), 0600);
             return path.string();
         },
         "a FIFO that nothing reads"},
        {"Folder", [](const std::filesystem::path& dir) { return dir.string(); }, "Is a directory"},
        {"DevFull", [](const std::filesystem::path&) { return std::string("/dev/full"); }, ""},
    };
    for (const auto& c : cases) {
        const std::string path = c.make(folder);
        // Off the test's thread, so that a blocking open fails the test instead of hanging it.
        auto opening = std::async(std::launch::async, [path] { return recording::open_recording(path); });
        ASSERT_EQ(opening.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name << " blocks";
        auto writer = opening.get();
        // A case with an error text must fail on opening; the one without goes on to the write
        // below.
        if (!c.error.empty()) {
            ASSERT_FALSE(writer) << c.name;
            EXPECT_EQ(writer.error().description, "cannot write " + path + ": " + c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(writer) << c.name << ": " << writer.error().description;
        // /dev/full opens like an ordinary file and answers each write with ENOSPC.
        const auto recorded = recording::record_message(*writer, Transport::Ws, "x");
        ASSERT_FALSE(recorded) << c.name;
        EXPECT_EQ(recorded.error().description, "cannot write " + path + ": No space left on device");
    }
    std::filesystem::remove_all(folder);
}

TEST(RecordingReader, MissingFileAndFolderAreErrorsNamingThePath) {
    // On Linux a folder can be opened for reading and fails only when it is read, so it needs a
    // case besides the missing file.
    for (const std::string path : {"/nonexistent-folder/rec.jsonl", "/tmp"}) {
        const auto read = recording::load_recording(path);
        ASSERT_FALSE(read) << path;
        EXPECT_NE(read.error().description.find(path), std::string::npos) << read.error().description;
    }
}

TEST(RecordingReader, FileErrorsNameFileAndLine) {
    TempFile file;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file.path) << "{\"t\":0,\"transport\":\"ws\",\"text\":\"a\"}\nnot json\n";
    const auto read = recording::load_recording(file.path.string());
    ASSERT_FALSE(read);
    // The path comes in front of the "line N: " that reading from a stream gives by itself.
    EXPECT_EQ(read.error().description.rfind(file.path.string() + ": line 2: ", 0), 0u) << read.error().description;
}

}  // namespace
