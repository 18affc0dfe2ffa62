#include "recording/recording_writer.h"

#include <cerrno>
#include <cstring>

namespace recording {

util::Result<RecordingWriter> open_recording(const std::string& path) {
    RecordingWriter writer{path, std::ofstream(path, std::ios::binary | std::ios::trunc),
                           std::chrono::steady_clock::now()};
    if (!writer.out) return util::make_error("cannot write " + path + ": " + std::strerror(errno));
    return writer;
}

util::Result<void> record_message(RecordingWriter& writer, Transport transport, std::string_view text) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - writer.start;
    auto line = format_line(RecordedMessage{elapsed.count(), transport, std::string(text)});
    if (!line) return line.error();
    writer.out.write(line->data(), static_cast<std::streamsize>(line->size()));
    writer.out.flush();
    if (!writer.out) return util::make_error("cannot write " + writer.path + ": " + std::strerror(errno));
    return {};
}

}  // namespace recording
