#include "model/row_draft.h"

#include <utility>

namespace model::detail {

void RowDraft::reset() {
    // Only what a later row could mistake for its own needs clearing: flags, texts and
    // optionals. Required numbers are always written before a row is accepted.
    row.sym.clear();
    row.name.reset();
    row.chg.reset();
    row.rvol.reset();
    row.float_shares.reset();
    row.gap.reset();
    row.mcap.reset();
    row.sector.reset();
    marks = FieldMarks{};
}

bool follows_rules(const FieldMarks& marks, std::uint32_t fields, std::uint32_t required) {
    if ((marks.repeated | marks.invalid) & fields) return false;
    return ((marks.seen & ~marks.null) & required) == required;
}

bool take_symbol_row(RowDraft& draft, std::vector<SymbolRow>& out) {
    if (!follows_rules(draft.marks, SYMBOL_ROW_FIELDS, SYMBOL_ROW_REQUIRED)) return false;
    out.push_back(std::move(draft.row));
    return true;
}

bool take_ah_row(RowDraft& draft, std::vector<AhRow>& out) {
    if (!follows_rules(draft.marks, AH_ROW_FIELDS, AH_ROW_REQUIRED)) return false;
    SymbolRow& r = draft.row;
    out.push_back(AhRow{std::move(r.sym), std::move(r.name), r.last, draft.prev, *r.chg, r.vol, r.dvol});
    return true;
}

}  // namespace model::detail
