#pragma once
// How the probe prints: a line per step for people, or one JSON object per line for scripts.
// Every text passes through the masking of the API key first.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feed/attempt_observer.h"

namespace probe {

struct Printer {
    bool json = false;
    std::optional<std::string> api_key;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

// `text` with the API key (as given and percent-encoded) and any api_key query value as ***.
std::string mask_key(const std::string& text, const std::optional<std::string>& api_key);

// One step, timed from the previous one.
void print_step(Printer& printer, const std::string& step, bool ok, const std::string& summary,
                const std::vector<std::pair<std::string, std::string>>& details);
void print_report(Printer& printer, const feed::StepReport& report);

// Something the client would do quietly that the user may not expect; before the first step.
void print_warning(Printer& printer, const std::string& text);

struct MessageFacts {
    double at_seconds = 0;
    std::size_t bytes = 0;
    std::string type;               // empty when it does not decode
    std::size_t rows = 0;
    std::string decode_error;       // the decoder's description
};
// One message, when each is asked for (--messages).
void print_message(Printer& printer, const MessageFacts& facts);

// The messages of a run, gathered for its summary.
struct MessageTally {
    struct Kind {
        std::string type;  // the decoded type; empty for the messages that do not decode
        std::size_t messages = 0;
        std::size_t rows = 0;
        std::size_t bytes = 0;
        std::size_t smallest = 0;
        std::size_t largest = 0;
    };
    std::vector<Kind> kinds;  // in the order in which each first arrived
    std::size_t valid = 0;
    std::string first_decode_error;
    std::optional<MessageFacts> first;
    std::optional<MessageFacts> last;
};
void tally(MessageTally& tally, const MessageFacts& facts);
// One step line, "messages", and a detail line for each type, the messages that do not decode,
// the first and the last message.
void print_summary(Printer& printer, const MessageTally& tally, double seconds);

// The last line; a failure's hint (may be empty) follows it.
void print_result(Printer& printer, int status, const std::string& step, const std::string& reason,
                  const std::string& hint = "");

// `value` in plain decimal notation, at most `places` decimals, trailing zeros dropped: 3.01, 12, 0.5.
std::string plain_decimal(double value, int places);

}  // namespace probe
