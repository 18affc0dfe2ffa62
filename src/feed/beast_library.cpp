// Beast's compiled part, built once for every program (BOOST_BEAST_SEPARATE_COMPILATION), with
// one change: text messages are checked for UTF-8 by the program's own check (simdjson's
// vectorised one) instead of Beast's. Beast 1.81 has no switch for its check, and after the
// first byte above ASCII it walks the rest of each read one code point at a time: most of a
// feed message, and about a sixth of the client's time while messages stream in. What counts
// as valid is the same.

#define BOOST_BEAST_SOURCE

#include <boost/beast/core/detail/config.hpp>

#if !defined(BOOST_BEAST_SEPARATE_COMPILATION) || defined(BOOST_BEAST_HEADER_ONLY)
#error "every unit that includes Beast must be built with BOOST_BEAST_SEPARATE_COMPILATION"
#endif

// <boost/beast/src.hpp> without its test stream and without utf8_checker.ipp.
#include <boost/beast/core/detail/base64.ipp>
#include <boost/beast/core/detail/impl/temporary_buffer.ipp>
#include <boost/beast/core/detail/sha1.ipp>
#include <boost/beast/core/impl/error.ipp>
#include <boost/beast/core/impl/file_posix.ipp>
#include <boost/beast/core/impl/file_stdio.ipp>
#include <boost/beast/core/impl/file_win32.ipp>
#include <boost/beast/core/impl/flat_static_buffer.ipp>
#include <boost/beast/core/impl/saved_handler.ipp>
#include <boost/beast/core/impl/static_buffer.ipp>
#include <boost/beast/core/impl/string.ipp>
#include <boost/beast/http/detail/basic_parser.ipp>
#include <boost/beast/http/detail/rfc7230.ipp>
#include <boost/beast/http/impl/basic_parser.ipp>
#include <boost/beast/http/impl/error.ipp>
#include <boost/beast/http/impl/field.ipp>
#include <boost/beast/http/impl/fields.ipp>
#include <boost/beast/http/impl/rfc7230.ipp>
#include <boost/beast/http/impl/status.ipp>
#include <boost/beast/http/impl/verb.ipp>
#include <boost/beast/websocket/detail/hybi13.ipp>
#include <boost/beast/websocket/detail/mask.ipp>
#include <boost/beast/websocket/detail/pmd_extension.ipp>
#include <boost/beast/websocket/detail/prng.ipp>
#include <boost/beast/websocket/detail/service.ipp>
#include <boost/beast/websocket/detail/utf8_checker.hpp>
#include <boost/beast/websocket/impl/error.ipp>
#include <boost/beast/zlib/detail/deflate_stream.ipp>
#include <boost/beast/zlib/detail/inflate_stream.ipp>
#include <boost/beast/zlib/impl/error.ipp>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <unicode/utf8.h>

#include "util/utf8.h"

namespace boost::beast::websocket::detail {
namespace {

// Bytes in the sequence that `lead` starts; 1 for anything that starts no longer sequence
// (ASCII, a continuation byte, a byte that never leads one), which the check then judges.
std::size_t sequence_length(std::uint8_t lead) { return U8_COUNT_TRAIL_BYTES(lead) + 1u; }

// How many bytes at the end of `bytes` begin a sequence that the next write must complete.
std::size_t unfinished_tail(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const std::uint8_t byte = bytes[size - back];
        if (U8_IS_TRAIL(byte)) continue;  // its lead is further back
        return sequence_length(byte) > back ? back : 0;
    }
    return 0;
}

bool is_valid(const std::uint8_t* bytes, std::size_t size) {
    return util::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace

void utf8_checker::reset() {
    need_ = 0;
    p_ = cp_;
}

bool utf8_checker::finish() {
    const bool complete = need_ == 0;
    reset();
    return complete;
}

// A sequence split between two writes waits in cp_ until its last byte arrives.
bool utf8_checker::write(std::uint8_t const* in, std::size_t size) {
    if (need_ > 0) {
        const std::size_t taken = std::min(size, need_);
        std::memcpy(p_, in, taken);
        p_ += taken;
        need_ -= taken;
        in += taken;
        size -= taken;
        if (need_ > 0) return true;
        if (!is_valid(cp_, static_cast<std::size_t>(p_ - cp_))) return false;
        p_ = cp_;
    }
    const std::size_t held = unfinished_tail(in, size);
    if (!is_valid(in, size - held)) return false;
    if (held > 0) {
        std::memcpy(cp_, in + size - held, held);
        p_ = cp_ + held;
        need_ = sequence_length(cp_[0]) - held;
    }
    return true;
}

// Close reasons: one whole text.
bool check_utf8(char const* p, std::size_t n) {
    return util::is_valid_utf8(std::string_view(p, n));
}

}  // namespace boost::beast::websocket::detail
