// libFuzzer target: decodes any input as a feed message with both readers (which must give the
// same verdict, description and message wherever the fast reader gives a verdict), applies it to
// a fresh state and computes every view with a search text taken from the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/readers.h"
#include "model/feed_message.h"
#include "model/row_fields.h"
#include "model/scanner_state.h"
#include "model/views.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const util::Result<model::WsMessage> decoded = model::decode_message(text);
    if (const auto fast = model::detail::read_fast(text)) {
        const util::Result<model::WsMessage> exact = model::detail::read_exact(text);
        if (fast->ok() != exact.ok()) std::abort();
        if (!exact.ok() && fast->error().description != exact.error().description) std::abort();
        if (exact.ok() && !model::identical(**fast, *exact)) std::abort();
    }

    model::StateHandle shared = model::make_state(size % 7);
    model::apply_message(*shared, text);
    model::ScannerState& state = shared->state;

    // A decoded message and its application agree.
    if (decoded.ok()) {
        if (const auto* snapshot = std::get_if<model::Snapshot>(&*decoded)) {
            if (snapshot->symbols.empty() != state.rows.empty()) std::abort();
        }
        if (const auto* gainers = std::get_if<model::AfterHoursGainers>(&*decoded)) {
            if (gainers->symbols.size() != state.ah_rows.size()) std::abort();
        }
    } else if (!state.rows.empty() || !state.ah_rows.empty()) {
        std::abort();  // a refused text changed the state
    }
    for (const model::SymbolRow& row : state.rows) {
        if (state.rows.find(row.sym) != &row) std::abort();
    }

    state.search.assign(text.substr(0, 6));  // any bytes, also invalid UTF-8
    for (std::size_t tab = 0; tab <= model::AFTER_HOURS_TAB; ++tab) {
        state.tab = tab;
        const std::size_t count = model::visible_count(state);
        const std::size_t shown = tab == model::AFTER_HOURS_TAB ? model::visible_ah_rows(state).size()
                                                                : model::visible_rows(state).size();
        if (count != shown) std::abort();
    }
    return 0;
}
