/*
 * Runs one connection attempt with the client's own feed code and reports how far it got. The
 * words are parsed first, then roots and recording are prepared, and only then is the attempt
 * started on an io_context. While the context runs, the session's callbacks and the observer print
 * what happens and leave their findings in a ProbeRun. Once it stops, run_probe reads that state
 * in a fixed order to choose the final line and the exit status.
 */
#include "probe_main.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "feed/api_key_url.h"
#include "feed/attempt_observer.h"
#include "feed/feed_options.h"
#include "feed/trusted_roots.h"
#include "feed/quic_feed.h"
#include "feed/ws_feed.h"
#include "model/feed_message.h"
#include "hints.h"
#include "options.h"
#include "output.h"
#include "recording/recording_writer.h"

namespace {

namespace asio = boost::asio;
using probe::ExitCode;

// There is no default case, so a compiler can warn when a new step is not mapped. The return after
// the switch covers values outside the enumeration.
int exit_code_for(feed::Step step) {
    switch (step) {
        case feed::Step::Url: return probe::EXIT_URL;
        case feed::Step::Resolve: return probe::EXIT_RESOLVE;
        case feed::Step::Connect: return probe::EXIT_TCP;
        case feed::Step::Tls: return probe::EXIT_TLS;
        case feed::Step::Upgrade: return probe::EXIT_UPGRADE;
        case feed::Step::QuicHandshake: return probe::EXIT_QUIC_HANDSHAKE;
        case feed::Step::Auth: return probe::EXIT_AUTH;
        case feed::Step::Receive: return probe::EXIT_NO_VALID_MESSAGE;
        case feed::Step::Internal: return probe::EXIT_INTERNAL;
    }
    return probe::EXIT_INTERNAL;
}

// The name under which the tally groups a message, and its number of rows.
struct MessageKind {
    std::string type;
    std::size_t rows = 0;
};

MessageKind kind_of(const model::WsMessage& message) {
    if (const auto* snapshot = std::get_if<model::Snapshot>(&message)) return {"snapshot", snapshot->symbols.size()};
    if (const auto* update = std::get_if<model::Update>(&message)) return {"update", update->symbols.size()};
    if (const auto* gainers = std::get_if<model::AfterHoursGainers>(&message)) {
        return {"afterhours", gainers->symbols.size()};
    }
    // Whatever is not tested above is counted as a ping, so a new message type needs its own test
    // here.
    return {"ping", 0};
}

// The roots in use and where they came from; the system's store is never read.
int print_roots(probe::Printer& printer, const feed::TrustedRoots& roots) {
    // Listing the roots makes no connection; the status returned is simply the one for success.
    std::vector<std::pair<std::string, std::string>> details;
    for (const auto& subject : feed::certificate_subjects(roots.pem)) details.emplace_back("subject", subject);
    probe::print_step(printer, "roots", true, roots.origin, details);
    return probe::EXIT_CONNECTED;
}

// What the callbacks write during the run and run_probe reads after it. They hold references to
// it, so it has to outlive the run of the context.
struct ProbeRun {
    probe::Printer printer;
    std::optional<recording::RecordingWriter> recorder;
    recording::Transport transport = recording::Transport::Ws;
    // Meaningful only once connected is true.
    std::chrono::steady_clock::time_point connected_at;
    bool connected = false;
    probe::MessageTally messages;
    std::size_t not_text_records = 0;           // not UTF-8: a recording holds text only
    std::optional<std::string> record_failure;  // the write error that ended the run
    // Stays empty when the context is stopped before the attempt finishes, as when the receiving
    // time runs out.
    std::optional<feed::AttemptEnd> ended;
    bool failure_reported = false;  // the observer already printed the failed step
};

// The client's attempt for the chosen protocol, exceptions turned into an ending as the client does.
asio::awaitable<void> run_attempt(probe::ProbeOptions options, feed::FeedOptions feed_options, ProbeRun& run,
                                  feed::Session& session, const feed::AttemptObserver& observer) {
    // The closure copies a plain pointer, so the observer must live as long as the attempt. The
    // options are copied into the coroutine, while run, session and observer are references that
    // the caller keeps alive.
    const feed::AttemptObserver* watcher = &observer;
    // Held in a named local, so the closure and the options it captured stay in the coroutine's
    // frame while the attempt is awaited.
    feed::Attempt attempt = [options, feed_options, watcher](feed::Session& attempt_session) {
        if (cli::uses_quic(options.client)) {
            return feed::run_quic_attempt(options.client.quic_url, options.client.api_key.value_or(""), feed_options,
                                          attempt_session, watcher);
        }
        return feed::run_ws_attempt(feed::build_ws_url(options.client.url, options.client.api_key), feed_options,
                                    attempt_session,
                                    watcher);
    };
    feed::AttemptEnd ended = co_await feed::run_guarded(attempt, session);
    // Reached only if the attempt ends by itself; a stopped context does not resume this
    // coroutine.
    run.ended = ended;
}

}  // namespace

namespace probe {

int run_probe(std::span<const std::string_view> words) {
    auto parsed = probe::parse_probe_args(words);
    // The words alone settled the outcome, so the texts and status from the parser are passed on
    // and nothing is connected.
    if (const auto* done = std::get_if<cli::Exit>(&parsed)) {
        std::cout << done->stdout_text;
        std::cerr << done->stderr_text;
        return done->status;
    }
    const probe::ProbeOptions options = std::get<probe::ProbeOptions>(parsed);
    ProbeRun run;
    run.printer.json = options.json;
    // Set before the first print, because the print functions mask with this key.
    run.printer.api_key = options.client.api_key;
    // The client's rule: SSL_CERT_FILE is read only for a connection that verifies its server.
    const bool quic = cli::uses_quic(options.client);
    // Listing the roots needs them even when the URL would not verify a server.
    const bool reads_roots = options.roots || feed::verifies_server(quic, options.client.url);
    feed::FeedOptions feed_options = feed::default_feed_options();
    // Cleared so that a run that reads no roots carries none; the block below fills them in
    // otherwise.
    feed_options.trusted_roots = {};
    if (reads_roots) {
        auto roots = feed::trusted_roots_from_environment();
        if (!roots) {
            probe::print_result(run.printer, probe::EXIT_INTERNAL, "roots", roots.error().description,
                                "point SSL_CERT_FILE at a PEM file of root certificates, or unset it for the "
                                "built-in roots");
            return probe::EXIT_INTERNAL;
        }
        // Returns before a recording is opened or a connection tried.
        if (options.roots) return print_roots(run.printer, *roots);
        feed_options.trusted_roots = std::move(roots.value());
    }
    feed_options.step_limit = std::chrono::seconds(options.timeout);

    run.transport = quic ? recording::Transport::Quic : recording::Transport::Ws;
    // Opened before connecting, so a path that cannot be written ends the probe without touching
    // the network.
    if (options.record_path) {
        auto writer = recording::open_recording(*options.record_path);
        if (!writer) {
            probe::print_step(run.printer, "record", false, writer.error().description, {});
            probe::print_result(run.printer, probe::EXIT_INTERNAL, "record", writer.error().description);
            return probe::EXIT_INTERNAL;
        }
        run.recorder = std::move(writer.value());
    }
    for (const auto& warning : options.warnings) probe::print_warning(run.printer, warning);
    // For a WebSocket the URL can contain the key here; print_step masks it on the way out.
    const std::string shown = quic ? "quic " + options.client.quic_url
                                   : "ws " + feed::build_ws_url(options.client.url, options.client.api_key);
    probe::print_step(run.printer, "start", true, shown, {});
    probe::print_step(run.printer, "roots", true,
                      reads_roots ? feed_options.trusted_roots.origin : "not read: a ws:// URL verifies no server", {});

    asio::io_context context;
    // Armed in on_connected, so the receiving time counts from the connection and not from the
    // start of the probe.
    asio::steady_timer deadline(context);
    // Remembering that a failed step was shown keeps it from being printed a second time after the
    // run.
    feed::AttemptObserver observer{[&run](const feed::StepReport& report) {
        if (!report.ok) run.failure_reported = true;
        probe::print_report(run.printer, report);
    }};
    feed::Session session;
    session.on_connected = [&] {
        run.connected = true;
        run.connected_at = std::chrono::steady_clock::now();
        if (options.seconds == 0) {
            probe::print_step(run.printer, "connected", true, "connect only (--seconds 0)", {});
            // Connecting was the whole task. Stopping makes run() return without waiting for the
            // attempt to end.
            context.stop();
            return;
        }
        probe::print_step(run.printer, "connected", true,
                          "receiving for " + std::to_string(options.seconds) + " s", {});
        deadline.expires_after(std::chrono::seconds(options.seconds));
        deadline.async_wait([&context](const boost::system::error_code& error) {
            // A cancelled wait arrives with an error and must not end the run; only a real expiry
            // does.
            if (!error) context.stop();
        });
    };
    session.on_message = [&](std::string_view text) {
        // Stopping the context does not interrupt the handler already running, so a message may
        // still come in after a connect-only run is done.
        if (options.seconds == 0) return;
        probe::MessageFacts facts;
        facts.at_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.connected_at).count();
        facts.bytes = text.size();
        auto decoded = model::decode_message(text);
        if (decoded) {
            const MessageKind kind = kind_of(*decoded);
            facts.type = kind.type;
            facts.rows = kind.rows;
        } else {
            // A message that does not decode is counted and the run goes on; the error is kept for
            // the tally.
            facts.decode_error = decoded.error().description;
        }
        probe::tally(run.messages, facts);
        if (options.messages) probe::print_message(run.printer, facts);
        // After a failed write no more messages are written, even if the running handler still
        // delivers some.
        if (run.recorder && !run.record_failure) {
            // Records the text as received, whether or not it decoded.
            const auto recorded = recording::record_message(*run.recorder, run.transport, text);
            if (!recorded) {
                // A recording with holes is worse than none: the run ends here.
                run.record_failure = recorded.error().description;
                context.stop();
            } else if (*recorded == recording::Recorded::NotText) {
                ++run.not_text_records;
            }
        }
    };

    // This only schedules the attempt. Nothing runs until context.run(), and since detached drops
    // the result, the ending comes back through run.ended.
    asio::co_spawn(context, run_attempt(options, feed_options, run, session, observer), asio::detached);
    // The callbacks run inside this call on this one thread, so ProbeRun needs no lock.
    context.run();
    if (run.connected && options.seconds > 0) {
        const double received_for =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run.connected_at).count();
        probe::print_summary(run.printer, run.messages, received_for);
    }

    // Checked first: a failed recording decides the status even if valid messages arrived.
    if (run.record_failure) {
        probe::print_step(run.printer, "record", false, *run.record_failure, {});
        probe::print_result(run.printer, probe::EXIT_INTERNAL, "record", *run.record_failure);
        return probe::EXIT_INTERNAL;
    }
    // Shown as a failed step, but the exit status is still decided by the checks below.
    if (run.not_text_records > 0) {
        probe::print_step(run.printer, "record", false,
                          std::to_string(run.not_text_records) + " message(s) not recorded: not UTF-8", {});
    }
    if (run.ended && !run.connected && !run.failure_reported) {
        // The step that failed, timed like the others, when the observer had nothing to add.
        probe::print_step(run.printer, feed::step_name(run.ended->step), false, run.ended->description, {});
    }
    if (run.ended && !run.connected) {
        // The failed step chooses the status only when no connection was made. After that, the
        // number of valid messages decides, however the connection ended.
        const int status = exit_code_for(run.ended->step);
        probe::print_result(run.printer, status, feed::step_name(run.ended->step), run.ended->description,
                            probe::hint_for(*run.ended, options.client));
        return status;
    }
    if (options.seconds == 0) {
        probe::print_result(run.printer, probe::EXIT_CONNECTED, "", "connected; no message awaited (--seconds 0)");
        return probe::EXIT_CONNECTED;
    }
    const std::string end = run.ended ? feed::step_name(run.ended->step) + std::string(": ") + run.ended->description
                                      : "still connected after " + std::to_string(options.seconds) + " s";
    if (run.messages.valid == 0) {
        // Phrased as an attempt that ended while receiving, so that hint_for can be asked in the
        // same way as for a real failure.
        const feed::AttemptEnd nothing_valid{feed::Step::Receive, "no valid message (" + end + ")"};
        probe::print_result(run.printer, probe::EXIT_NO_VALID_MESSAGE, "receive", nothing_valid.description,
                            probe::hint_for(nothing_valid, options.client));
        return probe::EXIT_NO_VALID_MESSAGE;
    }
    // One valid message is enough for success, even if others did not decode or the connection
    // closed later.
    probe::print_result(run.printer, probe::EXIT_CONNECTED, "",
                        std::to_string(run.messages.valid) + " valid message(s); " + end);
    return probe::EXIT_CONNECTED;
}

}  // namespace probe
