/*
 * Appends messages to a file or pipe as whole lines and owns the descriptor while doing so.
 * open_recording must come first: it prepares the target and sets the start time that
 * record_message measures from. The writer's size counts the bytes of finished lines, which is
 * where a regular file is cut back to when a write fails. After such a failure the descriptor is
 * closed, and later calls are refused.
 */
#include "recording/recording_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace recording {
namespace {

util::Error write_error(const std::string& path, int error) {
    return util::make_error("cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd >= 0) ::close(fd);
}

util::Result<RecordingWriter> open_recording(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a reader, before the probe has even connected.
    OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.fd < 0) {
        // ENXIO is how a non-blocking, write-only open reports a FIFO without a reader.
        if (errno == ENXIO) return util::make_error("cannot write " + path + ": a FIFO that nothing reads");
        return write_error(path, errno);
    }
    struct stat facts {};
    if (::fstat(file.fd, &facts) != 0) return write_error(path, errno);
    // Writes wait as usual from here on (a pipe with a reader).
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return write_error(path, errno);
    const bool regular = S_ISREG(facts.st_mode);
    // Emptying the file waits until here, not O_TRUNC in the open, so a failure in the steps
    // before leaves the old contents alone.
    if (regular && ::ftruncate(file.fd, 0) != 0) return write_error(path, errno);
    return RecordingWriter{path, std::move(file), regular, 0, std::chrono::steady_clock::now()};
}

util::Result<Recorded> record_message(RecordingWriter& writer, Transport transport, std::string_view text) {
    if (writer.file.fd < 0) return util::make_error("cannot write " + writer.path + ": closed after an earlier error");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - writer.start;
    auto line = format_line(RecordedMessage{elapsed.count(), transport, std::string(text)});
    // Elapsed time on a steady clock is finite and not negative, so the text is the only thing
    // format_line can refuse here.
    if (!line) return Recorded::NotText;
    std::string_view rest = *line;
    // A write may take only part of the line: if 60 of 100 bytes go out, the next turn offers the
    // other 40. A call interrupted by a signal is repeated.
    while (!rest.empty()) {
        const ssize_t wrote = ::write(writer.file.fd, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // The error is saved first because the truncation and the close below can overwrite
            // errno. A write of 0 bytes sets no errno, so it is reported as a full disk.
            const int error = wrote < 0 ? errno : ENOSPC;
            // A line cut off by the error would make the whole file unreadable.
            const bool cut_back = !writer.regular || ::ftruncate(writer.file.fd, static_cast<off_t>(writer.size)) == 0;
            // Closing comes after the cut, which still needs the descriptor. The -1 left here is
            // what the check at the top of the function looks for.
            writer.file = OwnedFd();
            util::Error failed = write_error(writer.path, error);
            if (!cut_back) failed.description += " (and its last line could not be cut back)";
            return failed;
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    writer.size += line->size();
    return Recorded::Written;
}

}  // namespace recording
