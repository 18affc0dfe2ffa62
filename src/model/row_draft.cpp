#include "model/row_draft.h"

#include <utility>

namespace model::detail {

std::optional<Field> field_of_key(std::string_view key) {
    // Dispatch on length first: one or two comparisons per key.
    switch (key.size()) {
    case 2:
        if (key == "tc") return Field::Tc;
        break;
    case 3:
        if (key == "sym") return Field::Sym;
        if (key == "chg") return Field::Chg;
        if (key == "vol") return Field::Vol;
        if (key == "gap") return Field::Gap;
        if (key == "hod") return Field::Hod;
        if (key == "vpm") return Field::Vpm;
        break;
    case 4:
        if (key == "name") return Field::Name;
        if (key == "last") return Field::Last;
        if (key == "rvol") return Field::Rvol;
        if (key == "hodc") return Field::Hodc;
        if (key == "dvol") return Field::Dvol;
        if (key == "mcap") return Field::Mcap;
        if (key == "prev") return Field::Prev;
        break;
    case 5:
        if (key == "float") return Field::Float;
        break;
    case 6:
        if (key == "sector") return Field::Sector;
        break;
    default:
        break;
    }
    return std::nullopt;
}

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
    seen = repeated = invalid = null = 0;
}

namespace {

bool follows_rules(const RowDraft& draft, std::uint32_t fields, std::uint32_t required) {
    if ((draft.repeated | draft.invalid) & fields) return false;
    return ((draft.seen & ~draft.null) & required) == required;
}

}  // namespace

bool take_symbol_row(RowDraft& draft, std::vector<SymbolRow>& out) {
    if (!follows_rules(draft, SYMBOL_ROW_FIELDS, SYMBOL_ROW_REQUIRED)) return false;
    out.push_back(std::move(draft.row));
    return true;
}

bool take_ah_row(RowDraft& draft, std::vector<AhRow>& out) {
    if (!follows_rules(draft, AH_ROW_FIELDS, AH_ROW_REQUIRED)) return false;
    SymbolRow& r = draft.row;
    out.push_back(AhRow{std::move(r.sym), std::move(r.name), r.last, draft.prev, *r.chg, r.vol, r.dvol});
    return true;
}

}  // namespace model::detail
