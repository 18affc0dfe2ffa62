// scanner-probe against scanner-sim over loopback: each failure class ends with its own exit
// status and names its step and reason; --json parses and never holds the key; a recording
// replayed by the simulator gives the same texts in the same order.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "model/feed_message.h"
#include "recording/recording.h"
#include "feed/sim_process.h"
#include "feed/test_certs.h"
#include "feed/quic_test_server.h"
#include "stalling_servers.h"

// POSIX leaves it to the program to declare this variable. environment_with_roots copies the
// child's environment from it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using feed_test::SimProcess;

// How a child ended: its exit status, or -1 if it did not exit by itself, and everything it wrote
// to both of its output streams.
struct Ran {
    int status = -1;
    std::string out;
};

// This process's environment without SSL_CERT_FILE, and `roots_file` as SSL_CERT_FILE when given.
std::vector<std::string> environment_with_roots(const std::string& roots_file) {
    std::vector<std::string> variables;
    // The variables are copied and changed in the copy, so this process's own environment stays as
    // it is and one run's roots cannot leak into the next.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited value is dropped even when no file is given; otherwise the cases for the
        // built-in roots would depend on the settings of the machine that runs the tests.
        if (std::string_view(*entry).starts_with("SSL_CERT_FILE=")) continue;
        variables.emplace_back(*entry);
    }
    if (!roots_file.empty()) variables.push_back("SSL_CERT_FILE=" + roots_file);
    return variables;
}

// Runs a program to its end and takes its standard output (standard error goes along). The
// program trusts `roots_file` through SSL_CERT_FILE, or its built-in roots when it is empty.
Ran run_program(const std::string& program, const std::vector<std::string>& args, const std::string& roots_file = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go into the same pipe, so a single read loop takes all the output and a
    // test can search it without knowing which stream a line went to.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // posix_spawn wants pointers to non-const characters but does not change the strings. The
    // pointers refer into program and args, which outlive the call, and the list ends with a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so the vector has to stay alive and unchanged until the
    // child has been started.
    std::vector<std::string> variables = environment_with_roots(roots_file);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and takes the program's path
    // as it stands, without a search through PATH.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its writing end before it reads. While that end is open the pipe
    // never reports its end, and the loop below would wait forever after the child has gone.
    close(pipe_fds[1]);
    Ran ran;
    if (spawned != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    char buffer[4096];
    // The output is read to its end before the wait. In the other order, a child that filled the
    // pipe would block in its write while this process waited for it to exit.
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ran.out.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A child killed by a signal has no exit status. It gives -1, which no test expects, so a
    // crash cannot pass for one of the failures under test.
    ran.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return ran;
}

// Certificates for the wss and QUIC cases, made once.
struct Pki {
    // The order of the members matters: roots_file is initialised from dir and ca, and members are
    // initialised in the order of their declaration.
    feed_test::TempDir dir;
    feed_test::KeyAndCert ca = feed_test::make_ca("probe test CA");
    std::string roots_file = dir.write("roots.pem", ca.cert_pem).string();

    // Makes a certificate, writes it and its key under the given name, and returns the simulator's
    // arguments for them. With a null issuer the certificate signs itself. Calls with the same
    // name share the same two paths, so each kind of certificate has a name of its own.
    std::vector<std::string> server_files(const std::string& name, const feed_test::LeafSpec& leaf,
                                          const feed_test::KeyAndCert* issuer) const {
        const auto made = feed_test::make_server_cert(leaf, issuer);
        return {"--cert", dir.write(name + ".crt", made.cert_pem).string(), "--key",
                dir.write(name + ".key", made.key_pem).string()};
    }
};

// Made on first use, which comes while the parameter lists are built, before a test body runs. The
// object is never deleted, so its destructor does not run and the paths handed out stay valid for
// the whole process.
const Pki& pki() {
    static const Pki* made = new Pki;
    return *made;
}

// Issued for both the name and the address, so a probe may use either host; with the test CA
// trusted there is nothing to refuse.
std::vector<std::string> good_cert() { return pki().server_files("good", {{"localhost"}, {"127.0.0.1"}}, &pki().ca); }
std::vector<std::string> self_signed_cert() {
    return pki().server_files("self", {{"localhost"}, {"127.0.0.1"}}, nullptr);
}
// Issued by the test CA for "localhost" only.
std::vector<std::string> dns_only_cert() { return pki().server_files("dnsonly", {{"localhost"}, {}}, &pki().ca); }
// The names and the issuer are those of good_cert(), so the dates are the only fault: the validity
// ended a day ago, too far back for a small clock error to matter.
std::vector<std::string> expired_cert() {
    return pki().server_files("expired", {{"localhost"}, {"127.0.0.1"}, std::chrono::hours(-48), std::chrono::hours(-24)},
                              &pki().ca);
}

// Takes the first list by value and appends to that copy, so a shared list such as quic_sim can be
// extended for one case without changing the others.
std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// With --quic-port 0 the port is known only once the simulator runs, so it is read from the log as
// the text after the last colon. The wait comes first because front() needs an event to be there.
// A simulator started without QUIC ends in the exception.
std::string quic_url(const SimProcess& sim) {
    if (!sim.wait_for_events("listening", 1, 10s)) throw std::runtime_error("no QUIC listening line");
    const std::string line = sim.events("listening").front().text;
    return "quic://127.0.0.1:" + line.substr(line.rfind(':') + 1);
}

// BuiltIn runs the probe without SSL_CERT_FILE, so it trusts none of the certificates made here.
// TestCa points the variable at the test CA's file.
enum class Roots { BuiltIn, TestCa };

// One run of the probe and what it must report. probe_args is a function because the simulator's
// URL is known only after its start. It gets a null pointer when sim_args is empty, so a case
// whose arguments ask the simulator for a URL must give at least one simulator argument.
struct ProbeCase {
    std::string name;
    std::vector<std::string> sim_args;  // empty: no simulator
    std::function<std::vector<std::string>(const SimProcess*)> probe_args;
    Roots roots;
    int exit_status;
    std::string step;    // named in the result line: "at <step>"; empty on success
    std::string reason;  // found in the output
    std::string hint = "";  // the line after the result, when there is one
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages instead of the bytes of the struct.
void PrintTo(const ProbeCase& probe_case, std::ostream* os) { *os << probe_case.name; }

Ran run_probe(Roots roots, const std::vector<std::string>& args) {
    return run_program(SCANNER_PROBE_PATH, args, roots == Roots::TestCa ? pki().roots_file : std::string());
}

// Writes the texts as a recording for the simulator's --replay, which lets a test choose exactly
// which messages the probe receives.
std::string recording_file(const std::string& name, const std::vector<std::string>& texts) {
    std::string lines;
    for (const auto& text : texts) lines += *recording::format_line({0, recording::Transport::Ws, text});
    return pki().dir.write(name, lines).string();
}

// Runs while the tests are being registered, so the certificates, the recording and the FIFO exist
// before the first case starts. The argument functions are called much later and therefore capture
// their values by copy.
std::vector<ProbeCase> probe_cases() {
    const auto ws = [](const std::vector<std::string>& extra) {
        return [extra](const SimProcess* sim) { return plus({"--url", sim->url()}, extra); };
    };
    // The host goes into the URL and is what the certificate is checked against, so the same
    // simulator can be met under a name that fits or one that does not.
    const auto wss = [](const std::string& host) {
        return [host](const SimProcess* sim) { return std::vector<std::string>{"--url", sim->url("wss", host)}; };
    };
    // Adds --seconds 1 itself. A case that needs another duration has to write out its arguments,
    // because the probe refuses an option given twice.
    const auto quic = [](const std::vector<std::string>& extra) {
        return [extra](const SimProcess* sim) {
            return plus({"--protocol", "quic", "--quic-url", quic_url(*sim), "--seconds", "1"}, extra);
        };
    };
    // For cases without a simulator: the arguments are known in advance and the null pointer is
    // ignored.
    const auto fixed = [](const std::vector<std::string>& args) { return [args](const SimProcess*) { return args; }; };
    const std::vector<std::string> quic_sim = plus({"--quic-port", "0", "--symbols", "40"}, good_cert());
    // Neither text decodes: the first has an unknown type, the second is broken JSON. The probe
    // connects and receives, yet never gets a valid message.
    const std::string only_malformed = recording_file("malformed.jsonl", {R"({"type":"bogus"})", "[1,2"});
    // Nothing ever reads this FIFO. A plain blocking open for writing would wait for a reader
    // without end; the last case checks that the probe reports the matter instead.
    const std::string fifo = (pki().dir.path() / "fifo").string();
    ::mkfifo(fifo.c_str(), 0600);
    // Each step has its own exit status: 3 url, 4 resolve, 5 connect, 6 tls, 7 upgrade, 8
    // quic-handshake, 9 auth and 10 receive, with 1 for a recording that cannot be written. The
    // names become part of the test names, so they must be unique and hold only letters, digits
    // and underscores.
    return {
        {"Connected", {"--symbols", "40"}, ws({"--seconds", "1"}), Roots::BuiltIn, 0, "", "valid message(s)"},
        {"BadUrl", {}, fixed({"--url", "http://127.0.0.1/api/ws/scanner"}), Roots::BuiltIn, 3, "url", "scheme",
         "a WebSocket URL starts with ws://, not http://"},
        {"NoScheme", {}, fixed({"--url", "127.0.0.1:8081/api/ws/scanner"}), Roots::BuiltIn, 3, "url",
         "no scheme: a WebSocket URL starts with ws:// or wss://",
         "a URL needs ws:// or wss://, e.g. ws://127.0.0.1:8081/api/ws/scanner"},
        {"QuicUrlAsUrl", {}, fixed({"--url", "quic://127.0.0.1:1"}), Roots::BuiltIn, 3, "url", "unsupported scheme: quic",
         "for QUIC use --protocol quic --quic-url quic://127.0.0.1:1"},
        {"QuicUrlWithoutPort", {}, fixed({"--protocol", "quic", "--quic-url", "quic://127.0.0.1"}), Roots::BuiltIn, 3,
         "url", "QUIC URL must include port", "a QUIC URL looks like quic://HOST:PORT, the port included"},
        {"UnknownHost", {}, fixed({"--url", "ws://no-such-host.invalid/api/ws/scanner"}), Roots::BuiltIn, 4, "resolve",
         "resolving no-such-host.invalid:80 failed", "check the host name and DNS"},
        {"RefusedPort", {}, fixed({"--url", "ws://127.0.0.1:1/api/ws/scanner"}), Roots::BuiltIn, 5, "connect",
         "Connection refused", "nothing is listening there: check the port and whether the service runs"},
        {"SelfSigned", self_signed_cert(), wss("127.0.0.1"), Roots::BuiltIn, 6, "tls",
         "certificate refused: it is self-signed, and not a trusted root",
         "if it is yours (a test certificate), trust it with SSL_CERT_FILE=cert.pem"},
        {"UntrustedCa", good_cert(), wss("127.0.0.1"), Roots::BuiltIn, 6, "tls",
         "certificate refused: it does not lead to a trusted root",
         "behind a company's TLS inspection, set SSL_CERT_FILE to a PEM file holding the company's root"},
        {"WrongHostName", dns_only_cert(), wss("127.0.0.1"), Roots::TestCa, 6, "tls",
         "certificate refused: it is not issued for 127.0.0.1", "use a host name that the certificate was issued for"},
        {"Expired", expired_cert(), wss("localhost"), Roots::TestCa, 6, "tls",
         "certificate refused: it is outside its validity dates", "check this machine's clock"},
        {"TrustedWss", plus({"--symbols", "40"}, good_cert()), [](const SimProcess* sim) {
             // The host has to be a name here: the expected text is the SNI line, and SNI carries
             // host names, not IP addresses.
             return std::vector<std::string>{"--url", sim->url("wss", "localhost"), "--seconds", "1"};
         }, Roots::TestCa, 0, "", "sni: localhost"},
        {"WrongKey", {"--api-key", "secret"}, ws({"--api-key", "wrong"}), Roots::BuiltIn, 7, "upgrade",
         "upgrade refused: HTTP 401", "check --api-key: the service refused the key"},
        {"NoKey", {"--api-key", "secret"}, ws({}), Roots::BuiltIn, 7, "upgrade", "upgrade refused: HTTP 401",
         "the service wants a key: add --api-key"},
        {"WrongPath", {"--symbols", "40"}, [](const SimProcess* sim) {
             // Cuts the URL before "/api/", which leaves the scheme, host and port of the running
             // simulator, and then asks for the path "/".
             const std::string url = sim->url();
             return std::vector<std::string>{"--url", url.substr(0, url.find("/api/")) + "/"};
         }, Roots::BuiltIn, 7, "upgrade", "HTTP 404", "the service expects the path /api/ws/scanner"},
        {"Forbidden", {"--refuse-upgrade", "403"}, ws({"--api-key", "some-key"}), Roots::BuiltIn, 7, "upgrade", "HTTP 403",
         "check --api-key"},
        {"UpgradeRefused503", {"--refuse-upgrade", "503"}, ws({}), Roots::BuiltIn, 7, "upgrade", "HTTP 503"},
        {"QuicConnected", plus(quic_sim, {"--api-key", "secret"}), quic({"--api-key", "secret"}), Roots::TestCa, 0, "",
         "alpn: "},
        {"QuicUntrusted", quic_sim, quic({}), Roots::BuiltIn, 8, "quic-handshake",
         "certificate refused: it does not lead to a trusted root",
         "behind a company's TLS inspection, set SSL_CERT_FILE to a PEM file holding the company's root"},
        {"QuicSelfSigned", plus({"--quic-port", "0"}, self_signed_cert()), quic({}), Roots::BuiltIn, 8,
         "quic-handshake", "certificate refused: it is self-signed, and not a trusted root",
         "if it is yours (a test certificate), trust it with SSL_CERT_FILE=cert.pem"},
        {"QuicWrongAlpn", plus(quic_sim, {"--quic-wrong-alpn"}), quic({}), Roots::TestCa, 8, "quic-handshake",
         "server selected no application protocol", "the server does not speak the scanner's QUIC protocol"},
        {"QuicNothingListens", {}, fixed({"--protocol", "quic", "--quic-url", "quic://127.0.0.1:1"}), Roots::TestCa, 8,
         "quic-handshake", "connection refused", "nothing listens on that UDP port"},
        {"QuicAuthRefused", plus(quic_sim, {"--quic-refuse-auth"}), quic({"--api-key", "some-key"}), Roots::TestCa, 9,
         "auth", "invalid api key", "check --api-key: the service refused the key"},
        {"QuicNoKey", plus(quic_sim, {"--api-key", "secret"}), quic({}), Roots::TestCa, 9, "auth", "invalid api key",
         "the service wants a key: add --api-key"},
        {"ConnectOnly", {"--symbols", "40"}, ws({"--seconds", "0"}), Roots::BuiltIn, 0, "",
         "connected; no message awaited (--seconds 0)"},
        {"QuicConnectOnly", quic_sim, [](const SimProcess* sim) {
             // Written out in full because the quic helper above would add a second --seconds.
             return std::vector<std::string>{"--protocol", "quic", "--quic-url", quic_url(*sim), "--seconds", "0"};
         }, Roots::TestCa, 0, "", "connected; no message awaited (--seconds 0)"},
        {"Malformed", {"--malformed", "--symbols", "40", "--rate", "50"}, ws({"--seconds", "1"}), Roots::BuiltIn, 0, "",
         "             first not decoded: "},
        {"OnlyMalformed", {"--replay", only_malformed}, ws({"--seconds", "1"}), Roots::BuiltIn, 10, "receive",
         "             not decoded: 2 messages", "no message could be read: --record FILE keeps what arrives"},
        {"RecordWriteFails", {"--symbols", "40"}, ws({"--seconds", "5", "--record", "/dev/full"}), Roots::BuiltIn, 1,
         "record", "cannot write /dev/full: No space left on device"},
        {"RecordToFifoWithoutReader", {}, fixed({"--url", "ws://127.0.0.1:1/api/ws/scanner", "--record", fifo}),
         Roots::BuiltIn, 1, "record", "a FIFO that nothing reads"},
    };
}

class ProbeAgainstSim : public testing::TestWithParam<ProbeCase> {};

// Starts the simulator if the case has one, builds the probe's arguments from it, runs the probe
// to its end and then searches its output for the result, the reason and the hint.
TEST_P(ProbeAgainstSim, EndsWithItsStatusStepAndReason) {
    const ProbeCase& c = GetParam();
    // Declared outside the condition so that the simulator lives until the test ends, and stays
    // null for a case that has none.
    std::unique_ptr<SimProcess> sim;
    if (!c.sim_args.empty()) sim = std::make_unique<SimProcess>(c.sim_args);
    const Ran ran = run_probe(c.roots, c.probe_args(sim.get()));
    EXPECT_EQ(ran.status, c.exit_status) << ran.out;
    // For status 7 this gives "result: exit 7 at upgrade:", and for success "result: exit 0:". The
    // colon at the end keeps a longer step name from matching.
    const std::string result = "result: exit " + std::to_string(c.exit_status) + (c.step.empty() ? ":" : " at " + c.step + ":");
    EXPECT_NE(ran.out.find(result), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(c.reason), std::string::npos) << ran.out;
    // A case without a hint checks nothing here; it does not claim that the probe prints none.
    if (!c.hint.empty()) {
        EXPECT_NE(ran.out.find("\nhint: " + c.hint), std::string::npos) << ran.out;
        EXPECT_LT(ran.out.find(result), ran.out.find("\nhint: ")) << "the hint follows the result\n" << ran.out;
    }
    // Success has no failed step, and status 10 means that the probe did connect but got no valid
    // message, so neither is asked for a FAILED line.
    if (c.exit_status != 0 && c.exit_status != 10) {
        // The failed step has a line of its own, with its duration, before the result.
        EXPECT_NE(ran.out.find(" ms  " + c.step + "  FAILED  "), std::string::npos) << ran.out;
    }
}

// The name function replaces the default numbering, so a failure shows as Cases/ProbeAgainstSim
// with the test's and the case's name, and one case can be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeAgainstSim, testing::ValuesIn(probe_cases()),
                         [](const testing::TestParamInfo<ProbeCase>& param_info) { return param_info.param.name; });

// A server that stops answering at one step: the probe reports "no answer within" that step's
// limit at that step, with that step's exit status, and ends soon after the limit, far sooner than
// the client's own 30 s bound on opening or the kernel's minutes for a connection request.
struct StallCase {
    std::string name;
    // Starts the server; returns the probe's arguments and keeps the server alive in `keep`.
    std::function<std::vector<std::string>(std::shared_ptr<void>& keep)> start;
    Roots roots;
    int exit_status;
    std::string step;
};

void PrintTo(const StallCase& stall_case, std::ostream* os) { *os << stall_case.name; }

// Hands out the typed pointer, for the port or URL, and stores the same server in keep. A
// shared_ptr<void> made this way still destroys the real Server type, so the caller can own any
// kind of server without knowing which.
template <class Server, class... Args>
std::shared_ptr<Server> keep_new(std::shared_ptr<void>& keep, Args&&... args) {
    auto server = std::make_shared<Server>(std::forward<Args>(args)...);
    keep = server;
    return server;
}

// The cases go silent one step later each time: TCP connection, TLS handshake, HTTP upgrade, then
// the QUIC handshake and the reply to the authentication.
std::vector<StallCase> stall_cases() {
    const auto port_text = [](std::uint16_t port) { return std::to_string(port); };
    return {
        {"TcpAccept",
         [port_text](std::shared_ptr<void>& keep) {
             // The local pointer ends with this function; the copy in keep is what holds the port
             // in its state while the probe runs.
             auto server = keep_new<probe_test::FullBacklogPort>(keep);
             return std::vector<std::string>{"--url", "ws://127.0.0.1:" + port_text(server->port()) + "/api/ws/scanner"};
         },
         Roots::BuiltIn, 5, "connect"},
        {"TlsHandshake",
         [port_text](std::shared_ptr<void>& keep) {
             auto server = keep_new<probe_test::SilentTcpServer>(keep);
             return std::vector<std::string>{"--url", "wss://127.0.0.1:" + port_text(server->port()) + "/api/ws/scanner"};
         },
         Roots::TestCa, 6, "tls"},
        {"Upgrade",
         [port_text](std::shared_ptr<void>& keep) {
             auto server = keep_new<probe_test::SilentTcpServer>(keep);
             return std::vector<std::string>{"--url", "ws://127.0.0.1:" + port_text(server->port()) + "/api/ws/scanner"};
         },
         Roots::BuiltIn, 7, "upgrade"},
        {"QuicHandshake",
         [port_text](std::shared_ptr<void>& keep) {
             // Unlike the case where nothing listens, an open UDP port brings no refusal back, so
             // only the time limit can end the handshake.
             auto server = keep_new<probe_test::SilentUdpPort>(keep);
             return std::vector<std::string>{"--protocol", "quic", "--quic-url",
                                             "quic://127.0.0.1:" + port_text(server->port())};
         },
         Roots::TestCa, 8, "quic-handshake"},
        {"AuthReply",
         [](std::shared_ptr<void>& keep) {
             quic_test::ServerOptions options;
             // The certificate is issued by the CA that the probe trusts, so the handshake gets
             // through and the silence falls on the auth step.
             options.cert = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &pki().ca);
             options.script.unanswered_auths = 1000;
             auto server = keep_new<quic_test::QuicTestServer>(keep, std::move(options));
             return std::vector<std::string>{"--protocol", "quic", "--quic-url", server->url()};
         },
         Roots::TestCa, 9, "auth"},
    };
}

class ProbeAgainstStall : public testing::TestWithParam<StallCase> {};

TEST_P(ProbeAgainstStall, EndsAtThatStepWithinItsLimit) {
    const StallCase& c = GetParam();
    // Owns the server for the whole test. It has to outlive the probe's run, or the stall would
    // turn into a closed connection.
    std::shared_ptr<void> server;
    std::vector<std::string> args = c.start(server);
    // Shortens the limit of a step to one second, which is also the number in the message checked
    // below.
    args.insert(args.end(), {"--timeout", "1"});
    // The clock starts after the server is up, so the time to make certificates or open ports does
    // not count against the probe.
    const auto started = std::chrono::steady_clock::now();
    const Ran ran = run_probe(c.roots, args);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(ran.status, c.exit_status) << ran.out;
    EXPECT_NE(ran.out.find(" ms  " + c.step + "  FAILED  "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("result: exit " + std::to_string(c.exit_status) + " at " + c.step + ": "), std::string::npos)
        << ran.out;
    // The limit has to be named as the reason; a refused or reset connection at the same step
    // would have the right status but not this text.
    EXPECT_NE(ran.out.find("no answer within 1 s"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\nhint: "), std::string::npos) << ran.out;
    // Each step before it took far less than its second.
    EXPECT_LT(took, 4s) << ran.out;
}

// The list is built at registration, but no server starts until a test calls its case's start
// function.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeAgainstStall, testing::ValuesIn(stall_cases()),
                         [](const testing::TestParamInfo<StallCase>& param_info) { return param_info.param.name; });

// The decoder's own words for each message that does not decode, in order.
TEST(Probe, ShowsTheDecodersDescription) {
    // Three kinds of fault: an unknown type, broken JSON, and a symbol that is a number instead of
    // a string.
    const std::vector<std::string> texts{R"({"type":"bogus"})", "[1,2", R"({"type":"update","symbols":[{"symbol":1}]})"};
    SimProcess sim({"--replay", recording_file("bogus.jsonl", texts)});
    const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url(), "--seconds", "1", "--json", "--messages"});
    EXPECT_EQ(ran.status, 10) << ran.out;
    std::istringstream lines(ran.out);
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) {
        // parse throws on a line that is not JSON, which fails the test, so the output of --json
        // must hold nothing else, not even on standard error.
        const auto object = boost::json::parse(line).as_object();
        if (object.at("step") == "message") shown.emplace_back(object.at("error").as_string().c_str());
    }
    std::vector<std::string> expected;
    // The expected texts come from the decoder itself, so its wording can change without an edit
    // here. Each text has to fail to decode, because error() may be read only from a failed
    // result.
    for (const auto& text : texts) expected.push_back(model::decode_message(text).error().description);
    EXPECT_EQ(shown, expected) << ran.out;
}

// The lines after "prefix" up to the end of the line, each, in order.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // With the position 0, rfind tries only the start of the line, so a prefix further along
        // does not count.
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

// The reason of the result line, after "at STEP: ".
std::string result_reason(const std::string& out) {
    const auto results = lines_starting(out, "result: exit ");
    // With no result line, or several, the text returned names their number. It equals no real
    // reason, so the comparison in the test fails and shows what was wrong.
    if (results.size() != 1) return "(" + std::to_string(results.size()) + " result lines)";
    // Only the first ": " ends the step, so colons within the reason stay: "6 at tls: certificate
    // refused: it is self-signed" gives "certificate refused: it is self-signed".
    return results.front().substr(results.front().find(": ") + 2);
}

// A certificate refused for the same fault reads the same over wss and QUIC: the same reason,
// the same hint; only the step differs.
struct VerdictCase {
    std::string name;
    std::vector<std::string> cert;
    Roots roots;
    std::string reason;
};

void PrintTo(const VerdictCase& verdict_case, std::ostream* os) { *os << verdict_case.name; }

class CertificateVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(CertificateVerdict, ReadsTheSameOverWssAndQuic) {
    const VerdictCase& c = GetParam();
    // One simulator serves both transports with the same certificate, so the transport is the only
    // thing that differs between the two runs.
    SimProcess sim(plus({"--quic-port", "0", "--symbols", "10"}, c.cert));
    const Ran wss = run_probe(c.roots, {"--url", sim.url("wss", "127.0.0.1")});
    const Ran quic = run_probe(c.roots, {"--protocol", "quic", "--quic-url", quic_url(sim)});
    EXPECT_EQ(wss.status, 6) << wss.out;
    EXPECT_EQ(quic.status, 8) << quic.out;
    EXPECT_EQ(result_reason(wss.out), c.reason) << wss.out;
    EXPECT_EQ(result_reason(quic.out), c.reason) << quic.out;
    const auto wss_hint = lines_starting(wss.out, "hint: ");
    // The count is checked first because two empty lists would also be equal.
    EXPECT_EQ(wss_hint.size(), 1u) << wss.out;
    EXPECT_EQ(lines_starting(quic.out, "hint: "), wss_hint) << quic.out;
}

// result_reason is compared as a whole here, so each reason has to be complete; the Expired case
// of the table above needs only a part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateVerdict,
    testing::Values(
        VerdictCase{"SelfSigned", self_signed_cert(), Roots::BuiltIn,
                    "certificate refused: it is self-signed, and not a trusted root"},
        VerdictCase{"Untrusted", good_cert(), Roots::BuiltIn, "certificate refused: it does not lead to a trusted root"},
        VerdictCase{"WrongName", dns_only_cert(), Roots::TestCa, "certificate refused: it is not issued for 127.0.0.1"},
        VerdictCase{"Expired", expired_cert(), Roots::TestCa,
                    "certificate refused: it is outside its validity dates (expired, or not valid yet)"}),
    [](const testing::TestParamInfo<VerdictCase>& param_info) { return param_info.param.name; });

// SSL_CERT_FILE is read as the client reads it: not for a plain ws:// URL, which verifies no
// server, so a file that cannot be used stops only a wss or QUIC probe.
TEST(Probe, SslCertFileIsReadOnlyWhereTheClientReadsIt) {
    // The simulator has no certificate, and the wss case below needs none: that probe has to stop
    // at its roots before it connects.
    SimProcess sim({"--symbols", "10"});
    const Ran ws = run_program(SCANNER_PROBE_PATH, {"--url", sim.url(), "--seconds", "1"}, "/nonexistent.pem");
    EXPECT_EQ(ws.status, 0) << ws.out;
    EXPECT_NE(ws.out.find("roots  ok  not read: a ws:// URL verifies no server"), std::string::npos) << ws.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--url", sim.url("wss")},
                                                std::vector<std::string>{"--protocol", "quic", "--quic-url", "quic://127.0.0.1:1"},
                                                std::vector<std::string>{"--url", sim.url(), "--roots"}}) {
        const Ran refused = run_program(SCANNER_PROBE_PATH, args, "/nonexistent.pem");
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find("result: exit 1 at roots: SSL_CERT_FILE=/nonexistent.pem: cannot be opened"),
                  std::string::npos)
            << refused.out;
    }
}

// With the default five seconds of a busy feed, everything fits an 80 x 24 window: a summary of
// the messages, not a line for each; --messages adds the lines.
TEST(Probe, DefaultOutputFitsEightyByTwentyFour) {
    // Three thousand rows and a steady rate give the summary large numbers to print, which is what
    // could push a line past 80 characters.
    SimProcess sim({"--symbols", "3000", "--rate", "20"});
    const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url()});
    EXPECT_EQ(ran.status, 0) << ran.out;
    std::istringstream lines(ran.out);
    std::size_t count = 0;
    // size() counts bytes, so a non-ASCII character counts for more than the one column it takes;
    // the limit errs on the strict side.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_LE(count, 24u) << ran.out;
    EXPECT_EQ(lines_starting(ran.out, "             snapshot: 1 message, 3000 rows, ").size(), 1u) << ran.out;
    EXPECT_EQ(lines_starting(ran.out, "             update: ").size(), 1u) << ran.out;
    EXPECT_EQ(ran.out.find("   message  "), std::string::npos) << ran.out;

    // The same feed again with --messages, to show that the missing message lines were left out by
    // choice and that the option brings them back.
    const Ran each = run_probe(Roots::BuiltIn, {"--url", sim.url(), "--seconds", "1", "--messages"});
    EXPECT_EQ(each.status, 0) << each.out;
    std::size_t message_lines = 0;
    for (std::size_t at = each.out.find(" s   message  "); at != std::string::npos;
         at = each.out.find(" s   message  ", at + 1)) {
        ++message_lines;
    }
    // How many messages arrive in a second depends on the machine's load, so only a lower bound is
    // checked.
    EXPECT_GT(message_lines, 10u) << each.out;
    EXPECT_NE(each.out.find(" s   message  snapshot rows=3000 "), std::string::npos) << each.out;
}

// Every line is a JSON object with a step, and the key appears nowhere, plain or encoded.
TEST(Probe, JsonParsesAndHoldsNoKey) {
    // The slash and the space have to be encoded in a URL. The letters before the slash are the
    // same in both forms, so one search for them below finds the key plain or encoded.
    const std::string key = "s3cr/et key";
    // The first round is let in and the second is refused, so the output of a failure is searched
    // for the key as well.
    for (const auto& sim_key : {key, std::string("other")}) {
        SimProcess sim({"--api-key", sim_key, "--symbols", "40"});
        const Ran ran = run_probe(Roots::BuiltIn, {"--json", "--url", sim.url(), "--api-key",
                                                   key, "--seconds", "1"});
        EXPECT_EQ(ran.status, sim_key == key ? 0 : 7) << ran.out;
        std::istringstream lines(ran.out);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            // The overload with an error code does not throw, so a line that is not JSON is shown
            // in the failure message.
            boost::system::error_code error;
            const auto value = boost::json::parse(line, error);
            ASSERT_FALSE(error) << line;
            ASSERT_TRUE(value.is_object()) << line;
            EXPECT_TRUE(value.as_object().contains("step")) << line;
        }
        EXPECT_GT(count, 3);
        EXPECT_EQ(ran.out.find("s3cr"), std::string::npos) << ran.out;
        // The masked parameter has to be there: it shows that the key was sent and hidden, not
        // simply left out.
        EXPECT_NE(ran.out.find("api_key=***"), std::string::npos) << ran.out;
    }
}

// A refused certificate still shows what the server sent: its chain, names and validity.
TEST(Probe, RefusedCertificateShowsTheChain) {
    // The certificate comes from the test CA while the probe runs with its built-in roots, so the
    // refusal is certain and the details have to be printed in spite of it.
    SimProcess sim(good_cert());
    const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url("wss", "localhost")});
    EXPECT_EQ(ran.status, 6) << ran.out;
    // The verify text is OpenSSL's own for a chain whose issuer is not found. The version stops
    // after "TLSv1." so that either 1.2 or 1.3 fits.
    for (const std::string expected : {"sni: localhost", "cert 0 issuer: CN=probe test CA", "cert 0 valid: ",
                                       "verify: unable to get local issuer certificate", "version: TLSv1."}) {
        EXPECT_NE(ran.out.find(expected), std::string::npos) << expected << "\n" << ran.out;
    }
}

// A key written into --url by hand is hidden too, in the plain output as in --json.
TEST(Probe, KeyInTheUrlIsHidden) {
    SimProcess sim({"--api-key", "other"});
    // The first mode is only a harmless option that leaves the plain output in place; the second
    // switches to JSON.
    for (const std::string mode : {"--seconds=1", "--json"}) {
        // No --api-key is given, so the key in the output could come only from the URL. The
        // simulator wants another one, which gives the upgrade refusal, status 7.
        const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url() + "?api_key=hand%20written", mode});
        EXPECT_EQ(ran.status, 7) << ran.out;
        EXPECT_EQ(ran.out.find("hand"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("api_key=***"), std::string::npos) << ran.out;
    }
}

// The simulator's log, as the probe meets it: the key shows as *** in the request line, and a
// QUIC handshake that the client refuses has a line of its own with the client's reason.
TEST(SimLog, HidesTheKeyAndShowsFailedQuicHandshakes) {
    SimProcess sim(plus({"--quic-port", "0", "--symbols", "40", "--api-key", "s3cret"}, good_cert()));
    // The key goes in twice, by hand in the URL and through --api-key, with a harmless parameter
    // after the first. The log must mask both and leave x=1 readable.
    const Ran ws = run_probe(Roots::TestCa, {"--url", sim.url("wss", "localhost") + "?api_key=s3cret&x=1",
                                            "--api-key", "s3cret", "--seconds", "1"});
    // The log comes from another process and may arrive a little after the probe has ended, hence
    // the wait. It is an ASSERT because front() below needs an event.
    ASSERT_TRUE(sim.wait_for_events("request", 1, 10s)) << ws.out;
    const std::string request = sim.events("request").front().text;
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
    // The space at the end of the searched text makes sure that nothing of the key follows the
    // last mask.
    EXPECT_NE(request.find("?api_key=***&x=1&api_key=*** "), std::string::npos) << request;

    // With the built-in roots the probe refuses the simulator's certificate, so the handshake is
    // broken off by the client and the simulator has to learn the reason from it.
    const Ran refused = run_probe(Roots::BuiltIn, {"--protocol", "quic", "--quic-url", quic_url(sim), "--seconds", "1"});
    EXPECT_EQ(refused.status, 8) << refused.out;
    ASSERT_TRUE(sim.wait_for_events("quic-handshake-failed", 1, 10s)) << refused.out;
    const std::string failed = sim.events("quic-handshake-failed").front().text;
    // Only the start is compared, because the client's port after the address differs from run to
    // run.
    EXPECT_EQ(failed.rfind("quic-handshake-failed 127.0.0.1:", 0), 0u) << failed;
    EXPECT_NE(failed.find(" reason=closed by peer: TLS alert: "), std::string::npos) << failed;
    // No connection may be logged as open: the first run used wss, and the handshake of the second
    // one failed.
    EXPECT_TRUE(sim.events("quic-open").empty());
}

// Keeps the text of each message in file order and drops the rest of the recorded entry. A file
// that cannot be loaded throws, so a bad recording is not mistaken for an empty one.
std::vector<std::string> texts_of(const std::string& path) {
    auto loaded = recording::load_recording(path);
    if (!loaded) throw std::runtime_error(loaded.error().description);
    std::vector<std::string> texts;
    for (const auto& message : *loaded) texts.push_back(message.text);
    return texts;
}

TEST(Probe, RecordingReplayedGivesTheSameTexts) {
    const std::string first = (pki().dir.path() / "first.jsonl").string();
    const std::string second = (pki().dir.path() / "second.jsonl").string();
    {
        // The braces end the first simulator before the second starts. The recording is finished
        // by then, because run_probe returns only after the probe has exited.
        SimProcess sim({"--symbols", "40", "--rate", "50", "--malformed"});
        const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url(), "--seconds", "1", "--record", first});
        ASSERT_EQ(ran.status, 0) << ran.out;
    }
    const std::vector<std::string> recorded = texts_of(first);
    // Guards the comparison at the end, which two empty recordings would also pass.
    ASSERT_GT(recorded.size(), 5u);
    {
        SimProcess sim({"--replay", first, "--speed", "0"});
        // The second run is given more time than the first took to record, so that the whole
        // recording can arrive.
        const Ran ran = run_probe(Roots::BuiltIn, {"--url", sim.url(), "--seconds", "2", "--record", second});
        ASSERT_EQ(ran.status, 0) << ran.out;
    }
    // Count, order and text all have to agree, and that includes the malformed messages, which the
    // probe must record although it cannot decode them.
    EXPECT_EQ(texts_of(second), recorded);
}

TEST(Probe, HelpListsTheExitStatuses) {
    const Ran ran = run_probe(Roots::BuiltIn, {"--help"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.rfind("Runs one", 0), 0u);
    EXPECT_NE(ran.out.find("Usage: scanner-probe"), std::string::npos);
    EXPECT_NE(ran.out.find("  10  connected, but no valid message arrived"), std::string::npos);
    // Status 2 stands for a command line that cannot be used: here a value that is not a number
    // and, in the next line, an option given twice.
    EXPECT_EQ(run_probe(Roots::BuiltIn, {"--seconds", "x"}).status, 2);
    EXPECT_EQ(run_probe(Roots::BuiltIn, {"--seconds", "1", "--seconds", "2"}).status, 2);
}

}  // namespace
