/*
 * Turns received messages into JSON lines and back. format_line writes one message and checks its
 * text with the same JSON parser that parse_line reads with. read_recording calls parse_line for
 * each line that is not blank and checks that time never goes back; load_recording opens a file
 * and hands it over. Errors gain context on the way out: the line number first, then the path. The
 * first bad line ends the reading, and no partial list is returned.
 */
#include "recording/recording.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace recording {
namespace json = boost::json;

namespace {

// Plain decimals ("0.125", not Boost.JSON's "1.25E-1"), to the microsecond, so that a
// recording reads well; the shortest form that reads back as the same number.
std::string format_seconds(double t) {
    // Scaling, rounding and scaling back keeps six decimals: 0.1234567 becomes 123456.7, then
    // 123457, then 0.123457.
    const double rounded = std::round(t * 1e6) / 1e6;
    std::array<char, 64> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), rounded,
                                            std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(digits.data(), end);
}

}  // namespace

std::string_view transport_name(Transport transport) { return transport == Transport::Quic ? "quic" : "ws"; }

// The inverse of transport_name. The match is exact, so "WS" gives no transport.
std::optional<Transport> transport_from_name(std::string_view name) {
    if (name == "ws") return Transport::Ws;
    if (name == "quic") return Transport::Quic;
    return std::nullopt;
}

util::Result<std::string> format_line(const RecordedMessage& message) {
    // JSON has no form for NaN or infinity, and parse_line refuses negative times, so such a line
    // could not be read back.
    if (!std::isfinite(message.t) || message.t < 0) return util::make_error("time is not a number of seconds >= 0");
    // Serializing adds the quotes and escapes control characters. A line feed inside the text
    // becomes a backslash and an n, which keeps the message on one line.
    std::string text = json::serialize(json::string_view(message.text.data(), message.text.size()));
    // The serializer copies bytes above 0x7F as they are; the strict parser says whether they
    // are UTF-8, so every line written reads back.
    boost::system::error_code error;
    (void)json::parse(text, error);
    if (error) return util::make_error("text is not valid UTF-8");

    // The object is put together by hand so that the time keeps the form from format_seconds; only
    // the text needs JSON escaping.
    std::string line = "{\"t\":" + format_seconds(message.t) + ",\"transport\":\"";
    line += transport_name(message.transport);
    line += "\",\"text\":";
    // The 2 makes room for the closing brace and the line feed.
    line.reserve(line.size() + text.size() + 2);
    line += text;
    line += "}\n";
    return line;
}

util::Result<RecordedMessage> parse_line(std::string_view line) {
    boost::system::error_code error;
    // With an error code the parser reports failure without throwing. Anything but white space
    // after the value is an error too, so two objects on one line are refused.
    const json::value value = json::parse(json::string_view(line.data(), line.size()), error);
    if (error) return util::make_error("not one JSON value: " + error.message());
    const json::object* object = value.if_object();
    if (object == nullptr) return util::make_error("not a JSON object");

    RecordedMessage message;
    const json::value* t = object->if_contains("t");
    // Whole numbers pass as well: "t":1 is stored by the parser as an integer and converted to a
    // double below.
    if (t == nullptr || !t->is_number()) return util::make_error("\"t\" must be a number");
    message.t = t->to_number<double>(error);
    if (error || !std::isfinite(message.t) || message.t < 0) return util::make_error("\"t\" must be >= 0");

    const json::value* transport = object->if_contains("transport");
    // A missing member and one that is not a string both end up as a null pointer, and an unknown
    // name as an empty optional, so one check covers all three.
    const auto* transport_text = transport ? transport->if_string() : nullptr;
    const auto parsed = transport_text ? transport_from_name(std::string_view(*transport_text)) : std::nullopt;
    if (!parsed) return util::make_error("\"transport\" must be \"ws\" or \"quic\"");
    message.transport = *parsed;

    const json::value* text = object->if_contains("text");
    if (text == nullptr || !text->is_string()) return util::make_error("\"text\" must be a string");
    message.text = std::string(text->get_string());
    return message;
}

util::Result<std::vector<RecordedMessage>> read_recording(std::istream& in) {
    std::vector<RecordedMessage> messages;
    std::string line;
    // Skipped blank lines are counted too, so the number in an error matches what an editor shows.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // The carriage return is in the set because getline removes only the line feed; an empty
        // line ending in CR LF is still blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = parse_line(line);
        if (!message) return util::make_error("line " + std::to_string(number) + ": " + message.error().description);
        // Equal times are allowed, since two messages can fall within the same microsecond.
        if (!messages.empty() && message->t < messages.back().t) {
            return util::make_error("line " + std::to_string(number) + ": \"t\" goes back in time");
        }
        messages.push_back(std::move(message.value()));
    }
    // getline stops the loop both at the end of the input and on a failed read; the bad bit tells
    // the two apart, so a recording read only in part is not returned as whole.
    if (in.bad()) return util::make_error("read error");
    return messages;
}

util::Result<std::vector<RecordedMessage>> load_recording(const std::string& path) {
    std::error_code ignored;
    // Some systems let a folder be opened for reading and fail only at the first read, so it is
    // refused by name here. If the check itself fails it gives false, and the open below reports
    // the reason.
    if (std::filesystem::is_directory(path, ignored)) return util::make_error("cannot read " + path + ": a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) return util::make_error("cannot read " + path + ": " + std::strerror(errno));
    auto messages = read_recording(in);
    if (!messages) return util::make_error(path + ": " + messages.error().description);
    return messages;
}

}  // namespace recording
