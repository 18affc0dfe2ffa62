#pragma once
// Writes a recording (see recording.h) as messages arrive, timed from when it was opened.

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

#include "recording/recording.h"
#include "util/result.h"

namespace recording {

struct RecordingWriter {
    std::string path;
    std::ofstream out;
    std::chrono::steady_clock::time_point start;
};

// Creates (or truncates) the file; "t" counts from now.
util::Result<RecordingWriter> open_recording(const std::string& path);

// Appends one message, timed now, and flushes it, so that the file is complete whenever the
// program stops. Fails when the text is not UTF-8 (nothing is written then) or on a write error.
util::Result<void> record_message(RecordingWriter& writer, Transport transport, std::string_view text);

}  // namespace recording
