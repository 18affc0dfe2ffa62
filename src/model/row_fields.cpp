/*
 * Compares two messages by kind, then row by row in order, leaving each pair of rows to the field
 * tables' `identical`.
 */
#include "model/row_fields.h"

#include <algorithm>
#include <vector>

namespace model {
namespace {

template <class Row>
bool identical_lists(const std::vector<Row>& a, const std::vector<Row>& b) {
    // Lists of different lengths are unequal; two empty ones are equal.
    return std::ranges::equal(a, b, [](const Row& x, const Row& y) { return identical(x, y); });
}

}  // namespace

bool identical(const WsMessage& a, const WsMessage& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, Ping>) {
                return true;
            } else {
                // std::get cannot throw here: the index check above showed that `b` holds the same
                // alternative.
                return identical_lists(message.symbols, std::get<Message>(b).symbols);
            }
        },
        a);
}

}  // namespace model
