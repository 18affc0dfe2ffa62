#include "output.h"

#include <cstdio>

#include <boost/json.hpp>

#include "feed/api_key_url.h"

namespace probe {
namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void emit(const std::string& line) {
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
    JsonLine& add_decimal(std::string_view key, double value, int places) {
        return add_raw(key, plain_decimal(value, places));
    }
    std::string text() const { return text_ + "}\n"; }

private:
    JsonLine& add_raw(std::string_view key, const std::string& json) {
        text_ += text_.size() > 1 ? "," : "";
        text_ += boost::json::serialize(boost::json::string(key)) + ":" + json;
        return *this;
    }
    std::string text_ = "{";
};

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
        replace_all(masked, feed::percent_encode(*api_key), "***");
        replace_all(masked, *api_key, "***");
    }
    return feed::hide_api_key_values(masked);
}

void print_step(Printer& printer, const std::string& step, bool ok, const std::string& summary,
                const std::vector<std::pair<std::string, std::string>>& details) {
    const double ms = take_elapsed_ms(printer);
    if (printer.json) {
        boost::json::array list;
        for (const auto& [name, value] : details) {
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
    std::snprintf(timing, sizeof timing, "%8.1f ms", ms);
    std::string line = std::string(timing) + "  " + step + (ok ? "  ok  " : "  FAILED  ") + summary + "\n";
    for (const auto& [name, value] : details) line += "             " + name + ": " + value + "\n";
    emit(mask_key(line, printer.api_key));
}

void print_report(Printer& printer, const feed::StepReport& report) {
    print_step(printer, feed::step_name(report.step), report.ok, report.summary, report.details);
}

void print_warning(Printer& printer, const std::string& text) {
    if (printer.json) {
        emit(boost::json::serialize(boost::json::object{{"step", "warning"}, {"text", mask_key(text, printer.api_key)}}) +
             "\n");
        return;
    }
    emit(mask_key("warning: " + text + "\n", printer.api_key));
}

void print_message(Printer& printer, const MessageFacts& facts) {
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

void print_result(Printer& printer, int status, const std::string& step, const std::string& reason,
                  const std::string& hint) {
    if (printer.json) {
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
    if (shown.find('.') != std::string::npos) {
        while (shown.back() == '0') shown.pop_back();
        if (shown.back() == '.') shown.pop_back();
    }
    if (shown == "-0") shown = "0";
    return shown;
}

}  // namespace probe
