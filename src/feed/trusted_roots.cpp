/*
 * Decides which root certificates are in effect and delivers them as PEM text with a count and an
 * origin. An unset variable yields the built-in set; a set one sends the file through a bounded
 * read, then through a parse that re-encodes each certificate. Failures travel up as Results, and
 * read_trusted_roots_file puts the variable and path in front of them. The PEM loops tell their
 * end by OpenSSL's per-thread error queue or by a null certificate, and leave that queue empty
 * when they finish.
 */
#include "feed/trusted_roots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "feed/memory_bio.h"
#include "feed/ws_url.h"

namespace feed {
namespace detail {
// Generated at build time from the configured bundle (cmake/EmbedRoots.cmake).
extern const unsigned char TRUSTED_ROOTS_PEM[];
// The array is declared without a bound, so sizeof cannot give its length and the size has to come
// separately.
extern const std::size_t TRUSTED_ROOTS_PEM_SIZE;
extern const std::size_t TRUSTED_ROOTS_COUNT;
extern const char TRUSTED_ROOTS_SOURCE[];
}  // namespace detail

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// The BIO reads `text` in place without copying it, so the text must outlive the BIO. The length
// is passed as an int, which a file within MAX_ROOTS_FILE_SIZE fits.
Bio memory_reader(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
}

// The end of the PEM text, as opposed to a block that does not decode.
bool at_end_of_pem() {
    // Peeked, not taken off the queue, so that openssl_reason can still read the same error when
    // this returns false.
    const unsigned long error = ERR_peek_last_error();
    return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

std::string openssl_reason() {
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    return reason != nullptr ? reason : "unreadable";
}

// Closes the descriptor on every return path; made only once open has succeeded.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// The whole file, refusing anything that is not a regular file of bounded size.
util::Result<std::string> read_small_regular_file(const std::string& path) {
    // Non-blocking, so that opening a FIFO returns at once and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return util::make_error(std::string("cannot be opened: ") + std::strerror(errno));
    const FileCloser closer{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so the checks apply to the very file that is
    // read below.
    if (::fstat(fd, &info) != 0) return util::make_error(std::string("cannot be read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return util::make_error("is a folder, not a PEM file of certificates");
    if (!S_ISREG(info.st_mode)) return util::make_error("is not a regular file");
    const std::string too_large =
        "is larger than " + std::to_string(MAX_ROOTS_FILE_SIZE / (1024 * 1024)) + " MiB: not a file of certificates";
    if (static_cast<std::size_t>(info.st_size) > MAX_ROOTS_FILE_SIZE) return util::make_error(too_large);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    // Only a read of 0 bytes ends the loop, so a full buffer is grown first. A file of 200000
    // bytes fills the buffer, which grows to 265536; the next read gives 0 and the text is cut
    // back to 200000. An empty file takes the same path and yields empty text.
    for (;;) {
        if (filled == text.size()) {
            // The file may have grown since fstat; read on, within the bound.
            if (text.size() > MAX_ROOTS_FILE_SIZE) return util::make_error(too_large);
            // Since the size was within the limit before this step, the buffer never exceeds the
            // limit by more than 64 KiB; the check after the loop refuses what was read into that
            // excess.
            text.resize(text.size() + 64 * 1024);
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return util::make_error(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    if (text.size() > MAX_ROOTS_FILE_SIZE) return util::make_error(too_large);
    return text;
}

// Every certificate of `text`, written out again as PEM, so that both TLS libraries are given
// exactly the set that was counted.
util::Result<TrustedRoots> parse_certificates(std::string_view text) {
    Bio in = memory_reader(text);
    Bio out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!in || !out) return util::make_error("cannot be read: out of memory");
    TrustedRoots roots;
    // An error left by earlier OpenSSL calls on this thread must not be taken for the outcome of a
    // read below.
    ERR_clear_error();
    for (;;) {
        Certificate certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), &X509_free);
        if (!certificate) {
            if (at_end_of_pem()) break;
            // The count holds the certificates read so far, so a bad block after two good ones is
            // "certificate 3". One such block refuses the whole text.
            std::string why = "certificate " + std::to_string(roots.count + 1) + " cannot be read: " + openssl_reason();
            ERR_clear_error();
            return util::make_error(std::move(why));
        }
        if (PEM_write_bio_X509(out.get(), certificate.get()) != 1) return util::make_error("cannot be read: out of memory");
        ++roots.count;
    }
    // Reaching the end of the PEM text queued an error too; left there, it could be mistaken for a
    // failure of a later TLS call on this thread.
    ERR_clear_error();
    if (roots.count == 0) return util::make_error("holds no certificate (a PEM file of root certificates is expected)");
    roots.pem = memory_bio_text(out.get());
    return roots;
}

}  // namespace

const TrustedRoots& builtin_trusted_roots() {
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends, so the returned reference stays valid.
    static const TrustedRoots roots{
        std::string(reinterpret_cast<const char*>(detail::TRUSTED_ROOTS_PEM), detail::TRUSTED_ROOTS_PEM_SIZE),
        detail::TRUSTED_ROOTS_COUNT,
        "built in (" + std::to_string(detail::TRUSTED_ROOTS_COUNT) + " roots from " + detail::TRUSTED_ROOTS_SOURCE +
            ")",
    };
    return roots;
}

util::Result<TrustedRoots> read_trusted_roots_file(const std::string& path) {
    const std::string named = std::string(ROOTS_FILE_VARIABLE) + "=" + path;
    auto text = read_small_regular_file(path);
    if (!text) return util::make_error(named + ": " + text.error().description);
    auto roots = parse_certificates(*text);
    if (!roots) return util::make_error(named + ": " + roots.error().description);
    roots->origin = named + " (" + std::to_string(roots->count) + " certificate(s))";
    return roots;
}

util::Result<TrustedRoots> choose_trusted_roots(const char* variable_value) {
    if (variable_value == nullptr) return builtin_trusted_roots();
    // Set but empty is an error, not a fallback to the built-in set.
    if (*variable_value == '\0') {
        return util::make_error(std::string(ROOTS_FILE_VARIABLE) +
                                " is set but empty: name a PEM file of root certificates, or unset it");
    }
    return read_trusted_roots_file(variable_value);
}

util::Result<TrustedRoots> trusted_roots_from_environment() {
    return choose_trusted_roots(std::getenv(ROOTS_FILE_VARIABLE));
}

bool verifies_server(bool quic, std::string_view ws_url) {
    if (quic) return true;
    const auto endpoint = parse_ws_url(ws_url);
    // The order matters: the endpoint may be looked into only when parsing succeeded.
    return !endpoint || endpoint->tls;
}

std::vector<std::string> certificate_subjects(std::string_view pem) {
    Bio in = memory_reader(pem);
    std::vector<std::string> subjects;
    // Unlike parse_certificates, this stops quietly at the first block it cannot read and returns
    // the subjects found so far; without a reader the list is empty.
    while (in) {
        Certificate certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), &X509_free);
        if (!certificate) break;
        Bio out(BIO_new(BIO_s_mem()), &BIO_free);
        if (!out) break;
        X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate.get()), 0, XN_FLAG_RFC2253);
        subjects.push_back(memory_bio_text(out.get()));
    }
    ERR_clear_error();
    return subjects;
}

}  // namespace feed
