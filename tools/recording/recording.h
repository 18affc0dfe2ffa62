#pragma once
// A recording of a feed: JSON lines, one object per message received, in the order received:
//   {"t":0.125,"transport":"ws","text":"{\"type\":\"ping\"}"}
// "t" is the time in seconds since the recording started (never decreasing from line to line),
// "transport" is "ws" or "quic", and "text" is the message text exactly. Other members are
// ignored and blank lines skipped, so a file can be annotated by hand.

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace recording {

enum class Transport { Ws, Quic };

struct RecordedMessage {
    double t = 0;  // seconds since the recording started
    Transport transport = Transport::Ws;
    std::string text;
};

std::string_view transport_name(Transport transport);
std::optional<Transport> transport_from_name(std::string_view name);

// The message as one line, line feed included. Fails when the text is not UTF-8 (a JSON string
// holds text only) or the time is negative or not finite.
util::Result<std::string> format_line(const RecordedMessage& message);

// One line (its line feed removed) back into a message.
util::Result<RecordedMessage> parse_line(std::string_view line);

// Every message of a recording, in file order. A failure names its line: "line 3: ...".
util::Result<std::vector<RecordedMessage>> read_recording(std::istream& in);
util::Result<std::vector<RecordedMessage>> load_recording(const std::string& path);

}  // namespace recording
