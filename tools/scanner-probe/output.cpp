#include "output.h"

#include <cstdio>
#include <regex>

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
        replace_all(masked, app::percent_encode(*api_key), "***");
        replace_all(masked, *api_key, "***");
    }
    static const std::regex query_value("(api_key=)[^&#\\s\"]*");
    return std::regex_replace(masked, query_value, "$1***");
}

void print_step(Printer& printer, const std::string& step, bool ok, const std::string& summary,
                const std::vector<std::pair<std::string, std::string>>& details) {
    const double ms = take_elapsed_ms(printer);
    if (printer.json) {
        boost::json::object object{{"step", step}, {"ok", ok}, {"ms", ms}, {"summary", mask_key(summary, printer.api_key)}};
        boost::json::array list;
        for (const auto& [name, value] : details) {
            list.emplace_back(boost::json::array{boost::json::string(name), boost::json::string(mask_key(value, printer.api_key))});
        }
        object["details"] = std::move(list);
        emit(boost::json::serialize(object) + "\n");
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
        boost::json::object object{{"step", "message"}, {"ok", ok}, {"t", facts.at_seconds}, {"bytes", facts.bytes}};
        if (ok) {
            object["type"] = facts.type;
            object["rows"] = facts.rows;
        } else {
            object["error"] = mask_key(facts.decode_error, printer.api_key);
        }
        emit(boost::json::serialize(object) + "\n");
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

void print_result(Printer& printer, int status, const std::string& step, const std::string& reason) {
    if (printer.json) {
        boost::json::object object{{"step", "result"}, {"exit", status}, {"failed_step", step},
                                   {"reason", mask_key(reason, printer.api_key)}};
        emit(boost::json::serialize(object) + "\n");
        return;
    }
    emit(mask_key("result: exit " + std::to_string(status) + (step.empty() ? "" : " at " + step) + ": " + reason + "\n",
                  printer.api_key));
}

}  // namespace probe
