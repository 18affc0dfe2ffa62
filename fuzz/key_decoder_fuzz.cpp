// libFuzzer target: terminal input bytes through the key decoder, whole and in pieces the input
// chooses. Checks that how reads split the bytes never changes the events, that characters are
// printable scalar values, and that a flush leaves nothing pending.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "term/key_decoder.h"

namespace {

std::vector<term::Event> decode(std::string_view bytes, std::size_t piece) {
    term::KeyDecoder decoder;
    std::vector<term::Event> events;
    while (!bytes.empty()) {
        decoder.feed(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
        while (auto event = decoder.next()) events.push_back(std::move(*event));
    }
    decoder.flush();
    while (auto event = decoder.next()) events.push_back(std::move(*event));
    if (decoder.pending()) std::abort();
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<term::Event> whole = decode(bytes, bytes.size() + 1);
    if (decode(bytes, piece) != whole) std::abort();
    for (const term::Event& event : whole) {
        const auto* key = std::get_if<term::KeyEvent>(&event);
        if (key == nullptr) continue;
        const char32_t c = key->ch;
        if (key->code == term::KeyCode::Char &&
            (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
            std::abort();
        }
        if (key->code == term::KeyCode::F && (key->f < 1 || key->f > 12)) std::abort();
    }
    return 0;
}
