/*
 * Turns the probe's findings into lines on stdout, in a form for people or as one JSON object per
 * line, chosen by the Printer passed in. Step lines share the clock in that Printer: printing one
 * reads the time since the previous one and restarts it, so the order of calls decides what a
 * duration covers. Messages are first gathered with tally, which groups them by type, and
 * print_summary later turns the groups into a single step with details.
 */
#include "output.h"

#include <algorithm>
#include <cstdio>

#include <boost/json.hpp>

#include "feed/api_key_url.h"

namespace probe {
namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match at every position and the loop would not
// end, hence the early return.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void emit(const std::string& line) {
    // Written by length and flushed at once, so a script reading through a pipe gets the line when
    // it happens and not when a buffer fills.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// One JSON object built member by member: Boost.JSON writes every double in exponent form
// (3.01E0), which people and some tools read badly, so numbers with decimals go in as text.
class JsonLine {
public:
    JsonLine& add(std::string_view key, const boost::json::value& value) {
        return add_raw(key, boost::json::serialize(value));
    }
    // The value must be finite: printf's "inf" and "nan" are not JSON.
    JsonLine& add_decimal(std::string_view key, double value, int places) {
        return add_raw(key, plain_decimal(value, places));
    }
    std::string text() const { return text_ + "}\n"; }

private:
    // Takes text that is already valid JSON and appends it unchanged. The text starts as "{", so a
    // length above 1 means that a member is present and a comma is due.
    JsonLine& add_raw(std::string_view key, const std::string& json) {
        text_ += text_.size() > 1 ? "," : "";
        text_ += boost::json::serialize(boost::json::string(key)) + ":" + json;
        return *this;
    }
    std::string text_ = "{";
};

// Reading the clock also restarts it, so call this once per printed step; a second call would
// report almost nothing.
double take_elapsed_ms(Printer& printer) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - printer.last).count();
    printer.last = now;
    return ms;
}

}  // namespace

std::string mask_key(const std::string& text, const std::optional<std::string>& api_key) {
    std::string masked = text;
    if (api_key && !api_key->empty()) {
        // The encoded form goes first because the plain key can be part of it. With the key "%",
        // encoded as "%25", the other order would leave "***25".
        replace_all(masked, feed::percent_encode(*api_key), "***");
        replace_all(masked, *api_key, "***");
    }
    // Runs without a key too, so a URL that carries some other api_key value is still masked.
    return feed::hide_api_key_values(masked);
}

void print_step(Printer& printer, const std::string& step, bool ok, const std::string& summary,
                const std::vector<std::pair<std::string, std::string>>& details) {
    // Taken before either format is chosen, so both report the same interval and restart the
    // clock.
    const double ms = take_elapsed_ms(printer);
    if (printer.json) {
        boost::json::array list;
        for (const auto& [name, value] : details) {
            // Masked before it is serialized: JSON escaping would change a key that holds a quote
            // or backslash, and the search would miss it. Pairs in an array keep their order and
            // allow two details of the same name, such as several "subject" entries.
            list.emplace_back(boost::json::array{boost::json::string(name), boost::json::string(mask_key(value, printer.api_key))});
        }
        emit(JsonLine()
                 .add("step", boost::json::string(step))
                 .add("ok", ok)
                 .add_decimal("ms", ms, 3)
                 .add("summary", boost::json::string(mask_key(summary, printer.api_key)))
                 .add("details", list)
                 .text());
        return;
    }
    char timing[32];
    // Pads short times to a fixed width, 12.34 becoming "    12.3 ms", so that the step names line
    // up.
    std::snprintf(timing, sizeof timing, "%8.1f ms", ms);
    std::string line = std::string(timing) + "  " + step + (ok ? "  ok  " : "  FAILED  ") + summary + "\n";
    for (const auto& [name, value] : details) line += "             " + name + ": " + value + "\n";
    emit(mask_key(line, printer.api_key));
}

void print_report(Printer& printer, const feed::StepReport& report) {
    print_step(printer, feed::step_name(report.step), report.ok, report.summary, report.details);
}

// Leaves the printer's clock alone, so the time spent here counts toward the next step.
void print_warning(Printer& printer, const std::string& text) {
    if (printer.json) {
        emit(boost::json::serialize(boost::json::object{{"step", "warning"}, {"text", mask_key(text, printer.api_key)}}) +
             "\n");
        return;
    }
    emit(mask_key("warning: " + text + "\n", printer.api_key));
}

void print_message(Printer& printer, const MessageFacts& facts) {
    // An empty decode error is what marks a message as good; the type and rows are printed only in
    // that case.
    const bool ok = facts.decode_error.empty();
    if (printer.json) {
        JsonLine line;
        line.add("step", "message").add("ok", ok).add_decimal("t", facts.at_seconds, 6).add("bytes", facts.bytes);
        if (ok) {
            line.add("type", boost::json::string(facts.type)).add("rows", facts.rows);
        } else {
            line.add("error", boost::json::string(mask_key(facts.decode_error, printer.api_key)));
        }
        emit(line.text());
        return;
    }
    char head[48];
    std::snprintf(head, sizeof head, "%8.3f s   message  ", facts.at_seconds);
    std::string line = head;
    if (ok) {
        line += facts.type + " rows=" + std::to_string(facts.rows) + " bytes=" + std::to_string(facts.bytes) + "\n";
    } else {
        line += "does not decode, bytes=" + std::to_string(facts.bytes) + ": " + facts.decode_error + "\n";
    }
    emit(mask_key(line, printer.api_key));
}

namespace {

// Gives for example "at 1.25 s, snapshot, 40 rows, 5120 bytes".
std::string message_line(const MessageFacts& facts) {
    const std::string at = "at " + plain_decimal(facts.at_seconds, 3) + " s, ";
    if (!facts.decode_error.empty()) return at + std::to_string(facts.bytes) + " bytes, does not decode";
    return at + facts.type + ", " + std::to_string(facts.rows) + " rows, " + std::to_string(facts.bytes) + " bytes";
}

// Three messages of 100, 200 and 300 bytes with 120 rows give "3 messages, 120 rows, 600 bytes
// (100 to 300 each)". For a single message the range would only repeat the total, and messages
// that do not decode have no rows to show.
std::string kind_line(const MessageTally::Kind& kind) {
    std::string line = std::to_string(kind.messages) + (kind.messages == 1 ? " message, " : " messages, ");
    if (!kind.type.empty()) line += std::to_string(kind.rows) + " rows, ";
    line += std::to_string(kind.bytes) + " bytes";
    if (kind.messages > 1) {
        line += kind.smallest == kind.largest
                    ? " (" + std::to_string(kind.smallest) + " each)"
                    : " (" + std::to_string(kind.smallest) + " to " + std::to_string(kind.largest) + " each)";
    }
    return line;
}

}  // namespace

void tally(MessageTally& tally, const MessageFacts& facts) {
    // Messages that do not decode carry an empty type, so they share one group of their own.
    auto kind = std::find_if(tally.kinds.begin(), tally.kinds.end(),
                             [&](const MessageTally::Kind& known) { return known.type == facts.type; });
    if (kind == tally.kinds.end()) {
        // The counts start at zero because the lines below add this message too, but the sizes
        // start at its own: a smallest of 0 would survive each later std::min. The iterator is
        // taken from insert, since growing the vector invalidates the old one.
        kind = tally.kinds.insert(tally.kinds.end(), MessageTally::Kind{facts.type, 0, 0, 0, facts.bytes, facts.bytes});
    }
    ++kind->messages;
    kind->rows += facts.rows;
    kind->bytes += facts.bytes;
    kind->smallest = std::min(kind->smallest, facts.bytes);
    kind->largest = std::max(kind->largest, facts.bytes);
    if (facts.decode_error.empty()) {
        ++tally.valid;
    } else if (tally.first_decode_error.empty()) {
        tally.first_decode_error = facts.decode_error;
    }
    if (!tally.first) tally.first = facts;
    tally.last = facts;
}

void print_summary(Printer& printer, const MessageTally& tally, double seconds) {
    std::size_t count = 0;
    for (const auto& kind : tally.kinds) count += kind.messages;
    const std::string summary =
        std::to_string(count) + (count == 1 ? " message" : " messages") + " in " + plain_decimal(seconds, 1) + " s";
    std::vector<std::pair<std::string, std::string>> details;
    // Two passes put the decoded types first, in order of arrival, and the undecoded group after
    // them.
    for (const auto& kind : tally.kinds) {
        if (!kind.type.empty()) details.emplace_back(kind.type, kind_line(kind));
    }
    for (const auto& kind : tally.kinds) {
        if (kind.type.empty()) details.emplace_back("not decoded", kind_line(kind));
    }
    if (!tally.first_decode_error.empty()) details.emplace_back("first not decoded", tally.first_decode_error);
    if (tally.first) details.emplace_back("first", message_line(*tally.first));
    // With a single message the last would repeat the first.
    if (tally.last && count > 1) details.emplace_back("last", message_line(*tally.last));
    // One valid message is enough for the step to count as ok.
    print_step(printer, "messages", tally.valid > 0, summary, details);
}

void print_result(Printer& printer, int status, const std::string& step, const std::string& reason,
                  const std::string& hint) {
    if (printer.json) {
        // A successful run has an empty failed_step, while the hint is left out altogether when
        // there is none.
        boost::json::object object{{"step", "result"}, {"exit", status}, {"failed_step", step},
                                   {"reason", mask_key(reason, printer.api_key)}};
        if (!hint.empty()) object["hint"] = mask_key(hint, printer.api_key);
        emit(boost::json::serialize(object) + "\n");
        return;
    }
    std::string text = "result: exit " + std::to_string(status) + (step.empty() ? "" : " at " + step) + ": " + reason + "\n";
    if (!hint.empty()) text += "hint: " + hint + "\n";
    emit(mask_key(text, printer.api_key));
}

std::string plain_decimal(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string shown = text;
    // Zeros are dropped only behind a decimal point, so 100 with no places stays "100". With three
    // places 3.01 goes from "3.010" to "3.01", and 12 from "12.000" through "12." to "12".
    if (shown.find('.') != std::string::npos) {
        while (shown.back() == '0') shown.pop_back();
        if (shown.back() == '.') shown.pop_back();
    }
    // A tiny negative value such as -0.0001 at three places is printed as "-0.000" and trimmed to
    // "-0".
    if (shown == "-0") shown = "0";
    return shown;
}

}  // namespace probe
