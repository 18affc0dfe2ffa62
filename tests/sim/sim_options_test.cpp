// scanner-sim's command line: every bad one, new options included, ends at start-up with a
// clear message and exit status 2; --help lists the options.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim_run.h"
#include "test_certs.h"
#include "util/version.h"

namespace {

using sim_test::run_sim_to_exit;

// The parameter lists below need these files while GoogleTest is still registering tests, before a
// test body or fixture could write them. Static locals create the folder and its files on first
// use, and just once.
const feed_test::TempDir& files() {
    static const feed_test::TempDir dir;
    static const bool written = [] {
        dir.write("good.jsonl", "{\"t\":0,\"transport\":\"ws\",\"text\":\"{\\\"type\\\":\\\"ping\\\"}\"}\n");
        dir.write("malformed.jsonl", "{\"t\":0,\"transport\":\"ws\",\"text\":\"a\"}\n\n{\"t\":1,\"transport\":\"tcp\"}\n");
        dir.write("empty.jsonl", "\n");
        // Both lines are valid by themselves; the second is due 1e12 seconds after the first, more
        // than 30,000 years.
        dir.write("far.jsonl",
                  "{\"t\":0,\"transport\":\"ws\",\"text\":\"a\"}\n{\"t\":1e12,\"transport\":\"ws\",\"text\":\"b\"}\n");
        return true;
    }();
    (void)written;
    return dir;
}

std::string file(const std::string& name) { return (files().path() / name).string(); }

// One command line that must be refused. The message is matched as a part of the output, so it may
// leave out the usage text and the temporary folder's path.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // part of what it prints
};

// Names the case in failure messages instead of dumping its members.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class SimCommandLine : public testing::TestWithParam<BadLine> {};

TEST_P(SimCommandLine, IsRefusedWithStatus2) {
    const auto result = run_sim_to_exit(GetParam().args);
    EXPECT_EQ(result.status, 2) << result.output;  // -1 had it started serving
    EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

// Where an option depends on another, its companion is given too, so that the complaint can only
// be about the value: close codes 1006 and 2000 come with --close-after-messages, while
// CloseCodeAlone uses the valid 1011 to get as far as the missing companion. Negative values are
// joined with "=", so that "-1" cannot be taken for an option. Numbers sit next to a limit where
// there is one: 65536 is one more than the highest port, and 600 is just past the HTTP status
// codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCommandLine,
    testing::Values(
        BadLine{"ReplayMissingFile", {"--replay", "/nonexistent/rec.jsonl"}, "cannot read /nonexistent/rec.jsonl"},
        BadLine{"ReplayFolder", {"--replay", "/"}, "cannot read /: a folder"},
        BadLine{"ReplayMalformedNamesTheLine", {"--replay", file("malformed.jsonl")}, "malformed.jsonl: line 3: "},
        BadLine{"ReplayEmpty", {"--replay", file("empty.jsonl")}, "holds no message"},
        BadLine{"ReplayTooFarApart", {"--replay", file("far.jsonl")}, "message 2 would be due"},
        BadLine{"ReplayEmptyName", {"--replay", ""}, "invalid value '' for '--replay <FILE>': a file name is needed"},
        BadLine{"SpeedWithoutReplay", {"--speed", "2"}, "--speed needs --replay"},
        BadLine{"SpeedNegative", {"--replay", file("good.jsonl"), "--speed=-1"},
                "invalid value '-1' for '--speed <X>': must be 0 or more"},
        BadLine{"SpeedNotANumber", {"--replay", file("good.jsonl"), "--speed", "fast"},
                "invalid value 'fast' for '--speed <X>': invalid float literal"},
        BadLine{"ReplayWithRate", {"--replay", file("good.jsonl"), "--rate", "5"}, "cannot be combined with --rate"},
        BadLine{"ReplayWithMalformed", {"--replay", file("good.jsonl"), "--malformed"},
                "cannot be combined with --malformed"},
        BadLine{"ReplayWithQuicFrames", {"--replay", file("good.jsonl"), "--quic-two-frames"},
                "--quic-* frame scenarios"},
        BadLine{"RefuseUpgradeSuccess", {"--refuse-upgrade", "200"}, "invalid value '200' for '--refuse-upgrade <STATUS>'"},
        BadLine{"RefuseUpgradeTooHigh", {"--refuse-upgrade", "600"}, "invalid value '600' for '--refuse-upgrade <STATUS>'"},
        BadLine{"CloseCodeReserved", {"--close-code", "1006", "--close-after-messages", "1"},
                "invalid value '1006' for '--close-code <CODE>'"},
        BadLine{"CloseCodeUnused", {"--close-code", "2000", "--close-after-messages", "1"},
                "invalid value '2000' for '--close-code <CODE>'"},
        BadLine{"CloseCodeAlone", {"--close-code", "1011"}, "--close-code needs --close-after-handshake"},
        BadLine{"GoDeadNegative", {"--go-dead-after=-1"}, "invalid value '-1' for '--go-dead-after <N>'"},
        BadLine{"GoDeadWithStall", {"--go-dead-after", "1", "--stall"}, "cannot be combined with --stall"},
        BadLine{"GoDeadWithCloseAfterHandshake", {"--go-dead-after", "1", "--close-after-handshake"},
                "cannot be combined with --close-after-handshake"},
        BadLine{"UnknownOption", {"--bogus"}, "error: unexpected argument '--bogus' found"},
        BadLine{"GivenTwice", {"--rate", "1", "--rate", "2"}, "the argument '--rate <R>' cannot be used multiple times"},
        BadLine{"SwitchWithValue", {"--log=yes"}, "unexpected value 'yes' for '--log' found"},
        BadLine{"QuicPortTooLarge", {"--quic-port", "65536"}, "invalid value '65536' for '--quic-port <PORT>'"},
        BadLine{"QuicPortWithoutCert", {"--quic-port", "0"}, "--quic-port needs --cert and --key"},
        BadLine{"CertWithoutKey", {"--cert", "x.pem"}, "--cert and --key go together"},
        BadLine{"TlsVersion", {"--tls-version", "1.1"}, "invalid value '1.1' for '--tls-version <V>': 1.2 or 1.3"}),
    [](const testing::TestParamInfo<BadLine>& param_info) { return param_info.param.name; });

// A refusal is short: the reason, the usage line and where to read more, not the whole help.
TEST(SimCommandLine, RefusalIsShortAndVersionIsOneLine) {
    // "--version2" starts like a real option, so this also shows that a longer word is not
    // accepted as --version.
    const auto refused = run_sim_to_exit({"--version2"});
    EXPECT_EQ(refused.status, 2);
    // Compared as a whole, so that any extra line, such as the list of options, fails the test.
    EXPECT_EQ(refused.output,
              "error: unexpected argument '--version2' found\n\nUsage: scanner-sim [OPTIONS]\n\n"
              "For more information, try '--help'.\n");
    for (const char* flag : {"-V", "--version"}) {
        const auto version = run_sim_to_exit({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, std::string("scanner-sim ") + util::VERSION + "\n");
    }
}

TEST(SimCommandLine, HelpListsTheOptions) {
    const auto result = run_sim_to_exit({"--help"});
    // Help that was asked for is a success, unlike the same program's refusals, which exit with 2.
    EXPECT_EQ(result.status, 0);
    // The placeholders are included because the error messages name the options in the same form,
    // such as '--speed <X>'.
    for (const char* option : {"--replay <FILE>", "--speed <X>", "--refuse-upgrade <STATUS>", "--close-code <CODE>",
                               "--go-dead-after <N>", "--quic-port <PORT>"}) {
        EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
}

// A loopback port of that kind held by this test until the object goes.
class TakenPort {
public:
    // Takes SOCK_STREAM or SOCK_DGRAM. The port in the address stays 0, so the kernel picks a free
    // one.
    explicit TakenPort(int type) : fd_(::socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Only a stream socket can listen, so for a datagram socket binding is the last step.
        const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                           (type != SOCK_STREAM || ::listen(fd_, 1) == 0);
        if (bound && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            // Reached only if each step worked. Otherwise port_ stays 0, and port() returns "0",
            // which the tests check for before they use it.
            port_ = ntohs(address.sin_port);
        }
    }
    ~TakenPort() { ::close(fd_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    std::string port() const { return std::to_string(port_); }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A port that another program holds: the message names the address and the port.
TEST(SimStart, APortTakenIsNamed) {
    // Lives until the end of the test, so the port is still held while the simulator tries to take
    // it.
    const TakenPort tcp(SOCK_STREAM);
    ASSERT_NE(tcp.port(), "0");
    const auto ws = run_sim_to_exit({"--port", tcp.port()});
    // Status 1 is a failure to start with a valid command line; 2 is kept for a bad command line.
    EXPECT_EQ(ws.status, 1) << ws.output;
    EXPECT_EQ(ws.output, "scanner-sim: cannot listen on 127.0.0.1:" + tcp.port() +
                             ": Address already in use (--port 0 picks a free port)\n");

    // TCP and UDP ports are separate, so the QUIC side needs a socket of its own kind to collide
    // with.
    const TakenPort udp(SOCK_DGRAM);
    ASSERT_NE(udp.port(), "0");
    // --quic-port is refused with status 2 unless a certificate and key come with it, so real ones
    // are needed to get as far as opening the port.
    const auto made = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, nullptr);
    const auto quic = run_sim_to_exit({"--cert", files().write("taken.crt", made.cert_pem).string(), "--key",
                                       files().write("taken.key", made.key_pem).string(), "--quic-port", udp.port()});
    EXPECT_EQ(quic.status, 1) << quic.output;
    // Matches only the address and the system's reason, not the words before them.
    EXPECT_NE(quic.output.find("127.0.0.1:" + udp.port() + " failed: Address already in use"), std::string::npos)
        << quic.output;
}

}  // namespace
