#pragma once
// Writes a recording (see recording.h) as messages arrive, timed from when it was opened.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "recording/recording.h"
#include "util/result.h"

namespace recording {

// A file descriptor owned by one object; closed with it.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int descriptor) : fd(descriptor) {}
    OwnedFd(OwnedFd&& other) noexcept;
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();
};

struct RecordingWriter {
    std::string path;
    OwnedFd file;
    bool regular = true;     // a regular file, which a failed write is cut back on
    std::uint64_t size = 0;  // bytes of whole lines written
    std::chrono::steady_clock::time_point start;
};

// Creates (or truncates) the file; "t" counts from now. Never blocks: a FIFO that nothing reads
// is refused with a message saying so.
util::Result<RecordingWriter> open_recording(const std::string& path);

enum class Recorded {
    Written,
    NotText,  // not UTF-8, which a JSON string cannot hold: nothing written
};

// Appends one message, timed now, as one whole line, so that the file is complete whenever the
// program stops. A write error fails with the path and the system's reason, after cutting a
// regular file back to its last whole line; nothing more is written after it.
util::Result<Recorded> record_message(RecordingWriter& writer, Transport transport, std::string_view text);

}  // namespace recording
