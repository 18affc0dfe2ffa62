/*
 * Ends a reading of a feed message: the state the events left behind becomes either the message or
 * an error text. The readers hand on all events first, then check rows_passed_over(), and call
 * finish() last; with rows passed over it would return a message with an empty list. Refusals
 * found outside the rules, such as a byte order mark, go straight to describe(), so both paths
 * share one wording.
 */
#include "model/message_rules.h"

#include <string>

#include "model/readers.h"

namespace model::detail {
namespace {

// What a field of each kind takes, as its refusal says it.
std::string_view what_it_takes(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return "a string";
    case FieldKind::Number:
        return "a number";
    case FieldKind::Int64:
        return "a whole number from -9223372036854775808 to 9223372036854775807";
    case FieldKind::Uint32:
        return "a whole number from 0 to 4294967295";
    }
    return "another value";
}

// Does no escaping: the names come from the field tables, not from the message text.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string row_text(std::size_t row) { return "row " + std::to_string(row); }

std::string description_of(const Refusal& refusal) {
    switch (refusal.reason) {
    case Reason::NotJson:
        return "not valid JSON";
    case Reason::TooDeep:
        return "nested more than " + std::to_string(EXACT_MAX_DEPTH) + " levels deep";
    case Reason::ByteOrderMark:
        return "starts with a byte order mark";
    case Reason::ExponentOutOfRange:
        return "a number's exponent is out of range";
    case Reason::TextAfterValue:
        return "text after the JSON value";
    case Reason::NotAnObject:
        return "message is not an object";
    case Reason::NoType:
        return "no \"type\"";
    case Reason::TypeTwice:
        return "\"type\" given twice";
    case Reason::TypeNotString:
        return "\"type\" is not a string";
    case Reason::UnknownType:
        return "unknown \"type\"";
    case Reason::NoSymbols:
        return "no \"symbols\"";
    case Reason::SymbolsTwice:
        return "\"symbols\" given twice";
    case Reason::SymbolsNotArray:
        return "\"symbols\" is not an array";
    case Reason::RowNotObject:
        // After two rows, a bare 5 in "symbols" is refused with rows() + 1 = 3, hence "row 3 is
        // not an object".
        return row_text(refusal.row) + " is not an object";
    case Reason::FieldTwice:
        return row_text(refusal.row) + " gives " + quoted(refusal.field) + " twice";
    case Reason::FieldMissing:
        return row_text(refusal.row) + " has no value for " + quoted(refusal.field);
    case Reason::WrongKind:
        return row_text(refusal.row) + ": " + quoted(refusal.field) + " takes " + std::string(what_it_takes(refusal.kind));
    case Reason::NumberTooLarge:
        return row_text(refusal.row) + ": " + quoted(refusal.field) + " is too large for a 64-bit float";
    }
    return "refused";
}

}  // namespace

util::Error describe(const Refusal& refusal) { return util::make_error("feed message: " + description_of(refusal)); }

util::Result<WsMessage> MessageRules::finish() && {
    // The first refusal wins; the checks below assume a reading that ran to its end.
    if (refusal_) return describe(*refusal_);
    if (level_ != Level::Done) return describe(Refusal{Reason::NotJson});
    if (!kind_) return describe(Refusal{Reason::NoType});
    // Must precede the "symbols" check, since a ping is accepted with or without that key.
    if (*kind_ == MessageKind::Ping) return WsMessage{Ping{}};
    if (symbols_seen_ == 0) return describe(Refusal{Reason::NoSymbols});
    switch (*kind_) {
    case MessageKind::Snapshot:
        // Moves the rows out, so finish() can give them only once.
        return WsMessage{Snapshot{std::move(symbol_rows_)}};
    case MessageKind::Update:
        return WsMessage{Update{std::move(symbol_rows_)}};
    case MessageKind::AfterHours:
    case MessageKind::Ping:
        break;
    }
    // Only AfterHours gets here, as Ping has returned above.
    return WsMessage{AfterHoursGainers{std::move(ah_rows_)}};
}

}  // namespace model::detail
