// Scanner data benchmarks on the 10,000-row reference snapshot.
//
// Decode: MB/s of decode_message, and of a bare simdjson DOM parse of the same text; the same
// for the snapshot with some changes written as zeros; the exact reader alone.
// Apply: the whole apply_message, and its locked half alone, timed from outside by running the
// two halves one after the other (lock_share = locked / whole); one 100-row update, hot and
// after the wait between a busy feed's messages, split into decode, commit and free.
// Views: visible_rows (max_rows 50) beside the plain algorithm, which copies every kept row
// in map order, sorts the copies with a stable sort and cuts them to max_rows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "model/apply_steps.h"
#include "model/feed_message.h"
#include "model/readers.h"
#include "model/scanner_state.h"
#include "model/views.h"

namespace {

const std::string& snapshot_text() {
    static const std::string text = [] {
        std::ifstream in(SCANNER_BENCH_SNAPSHOT, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

bool skip_without_snapshot(benchmark::State& state) {
    if (!snapshot_text().empty()) return false;
    state.SkipWithError("reference snapshot not found: " SCANNER_BENCH_SNAPSHOT);
    return true;
}

void BM_DecodeMessage(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        auto result = model::decode_message(text);
        if (!result.ok()) {
            state.SkipWithError(result.error().description.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeMessage)->Unit(benchmark::kMillisecond);

// The exact reader alone, which judges the texts the fast one leaves (longer than 4 MiB, or
// with a number simdjson cannot hold).
void BM_DecodeExact(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        auto result = model::detail::read_exact(text);
        if (!result.ok()) {
            state.SkipWithError(result.error().description.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeExact)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDomParse(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    const std::string& text = snapshot_text();
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the snapshot");
            return;
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMillisecond);

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The reference snapshot with the change of every 50th row written as a zero, in turn 0, -0
// and 0.0: a zero read as a double makes the decoder look through the text for exponents that
// simdjson's tree would hide.
const std::string& snapshot_with_zeros() {
    static const std::string text = [] {
        std::string out;
        const std::string& in = snapshot_text();
        static const char* const ZEROS[] = {"0", "-0", "0.0"};
        std::size_t from = 0, count = 0;
        for (std::size_t at = in.find("\"chg\":"); at != std::string::npos; at = in.find("\"chg\":", at + 1)) {
            if (count++ % 50 != 0) continue;
            const std::size_t value = at + 6;
            const std::size_t end = in.find_first_of(",}", value);
            out.append(in, from, value - from).append(ZEROS[(count / 50) % 3]);
            from = end;
        }
        return out.append(in, from);
    }();
    return text;
}

// Both parses in turn within one loop, timed by this thread's CPU clock, so that a busy
// machine slows both alike: decode_share = decode_message's MB/s over simdjson's.
void decode_share_of_simdjson(benchmark::State& state, const std::string& text) {
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    double simdjson_seconds = 0.0, decode_seconds = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the snapshot");
            return;
        }
        benchmark::DoNotOptimize(doc);
        const double t1 = thread_cpu_seconds();
        auto result = model::decode_message(text);
        if (!result.ok()) {
            state.SkipWithError(result.error().description.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
        const double t2 = thread_cpu_seconds();
        simdjson_seconds += t1 - t0;
        decode_seconds += t2 - t1;
    }
    const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size()) / 1e6;
    state.counters["decode_MBps"] = megabytes / decode_seconds;
    state.counters["simdjson_MBps"] = megabytes / simdjson_seconds;
    state.counters["decode_share"] = simdjson_seconds / decode_seconds;
}

void BM_DecodeShareOfSimdjson(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    decode_share_of_simdjson(state, snapshot_text());
}
BENCHMARK(BM_DecodeShareOfSimdjson)->Unit(benchmark::kMillisecond);

void BM_DecodeShareWithZeros(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    decode_share_of_simdjson(state, snapshot_with_zeros());
}
BENCHMARK(BM_DecodeShareWithZeros)->Unit(benchmark::kMillisecond);

// Every iteration replaces a full state, as a new snapshot does in the running program.
void BM_ApplyMessage(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    const std::string& text = snapshot_text();
    model::StateHandle shared = model::make_state(50);
    model::apply_message(*shared, text);
    for (auto _ : state) model::apply_message(*shared, text);
    state.counters["rows"] = static_cast<double>(shared->state.rows.size());
}
BENCHMARK(BM_ApplyMessage)->Unit(benchmark::kMillisecond);

// `count` updates of `rows` rows each, picked at random from the snapshot's, as a busy feed sends
// them. The snapshot's rows are flat objects whose texts hold no braces, so a row ends at its
// first "}".
std::vector<std::string> update_texts(std::size_t count, std::size_t rows) {
    const std::string& text = snapshot_text();
    std::vector<std::string> objects;
    const std::string_view body(text);
    std::size_t at = body.find("[{") + 1;
    while (at < body.size() && body[at] == '{') {
        const std::size_t end = body.find('}', at) + 1;
        objects.emplace_back(body.substr(at, end - at));
        at = end + 1;
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, objects.size() - 1);
    std::vector<std::string> texts(count);
    for (std::string& t : texts) {
        t = R"({"type":"update","symbols":[)";
        for (std::size_t i = 0; i < rows; ++i) t += (i ? "," : "") + objects[pick(rng)];
        t += "]}";
    }
    return texts;
}

// One 100-row update, as the feed's worker applies it: hot (range 0), and after 50 ms without
// one (range 50), as under a busy feed of 20 a second, when the rows it replaces, the map's
// index and the decoder's code are cold. Timed in this thread's CPU time, with the decode, the
// locked commit and the freeing of what the update replaced apart.
void BM_UpdateAfterIdle(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    static const std::vector<std::string> updates = update_texts(64, 100);
    const auto idle = std::chrono::milliseconds(state.range(0));
    model::StateHandle shared = model::make_state(50);
    model::apply_message(*shared, snapshot_text());
    std::size_t next = 0;
    double decode = 0, commit = 0, release = 0;
    for (auto _ : state) {
        if (idle.count() > 0) std::this_thread::sleep_for(idle);
        const double start = thread_cpu_seconds();
        util::Result<model::WsMessage> decoded = model::decode_message(updates[next++ % updates.size()]);
        if (!decoded) {
            state.SkipWithError("an update did not decode");
            return;
        }
        const double decoded_at = thread_cpu_seconds();
        model::StagedMessage staged = model::stage_message(*shared, std::move(*decoded));
        model::commit_message(*shared, staged);
        const double committed_at = thread_cpu_seconds();
        staged = std::monostate{};
        const double end = thread_cpu_seconds();
        decode += decoded_at - start;
        commit += committed_at - decoded_at;
        release += end - committed_at;
        state.SetIterationTime(end - start);
    }
    const double per_update_us = 1e6 / static_cast<double>(state.iterations());
    state.counters["decode_us"] = decode * per_update_us;
    state.counters["commit_us"] = commit * per_update_us;
    state.counters["free_us"] = release * per_update_us;
}
BENCHMARK(BM_UpdateAfterIdle)->Arg(0)->Arg(50)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

// The share of apply_message for which the lock is held: the message is decoded and staged,
// then committed (the part under the lock), then what it replaced is freed.
void BM_ApplyMessageLockShare(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    using Clock = std::chrono::steady_clock;
    const std::string& text = snapshot_text();
    model::StateHandle shared = model::make_state(50);
    model::apply_message(*shared, text);
    Clock::duration whole{}, locked{};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto decoded = model::decode_message(text);
        if (!decoded) {
            state.SkipWithError(decoded.error().description.c_str());
            return;
        }
        model::StagedMessage staged = model::stage_message(*shared, std::move(*decoded));
        const auto commit_start = Clock::now();
        model::commit_message(*shared, staged);
        const auto commit_end = Clock::now();
        staged = std::monostate{};
        whole += Clock::now() - start;
        locked += commit_end - commit_start;
    }
    using Ms = std::chrono::duration<double, std::milli>;
    const double n = static_cast<double>(state.iterations());
    state.counters["whole_ms"] = Ms(whole).count() / n;
    state.counters["locked_ms"] = Ms(locked).count() / n;
    state.counters["lock_share"] = Ms(locked).count() / Ms(whole).count();
}
BENCHMARK(BM_ApplyMessageLockShare)->Unit(benchmark::kMillisecond);

// Rows for the views: the reference snapshot, or as many made-up rows when it is absent.
model::ScannerState& view_state() {
    static model::ScannerState scanner = [] {
        model::ScannerState s(50);
        auto decoded = model::decode_message(snapshot_text());
        std::vector<model::SymbolRow> rows;
        if (decoded.ok()) rows = std::move(std::get<model::Snapshot>(*decoded).symbols);
        std::mt19937 rng(7);
        for (int i = 0; rows.empty() && i < 10000; ++i) {
            model::SymbolRow row;
            row.sym = "S" + std::to_string(i);
            row.name = "Company " + std::to_string(i);
            row.last = 1.0 + rng() % 500;
            row.chg = static_cast<double>(rng() % 2001) / 100.0 - 10.0;
            row.gap = static_cast<double>(rng() % 2001) / 100.0 - 10.0;
            row.vol = rng() % 10000000;
            row.hodc = rng() % 30;
            row.tc = rng() % 100000;
            row.vpm = rng() % 50000;
            rows.push_back(std::move(row));
        }
        for (model::SymbolRow& row : rows) s.rows.put(std::move(row));
        return s;
    }();
    return scanner;
}

std::vector<model::SymbolRow> plain_visible_rows(const model::ScannerState& s) {
    const model::TabSpec& tab = model::TAB_SPECS[s.tab];
    const std::string query = model::to_upper(s.search);
    std::vector<model::SymbolRow> kept;
    for (const model::SymbolRow& row : s.rows) {
        if (model::passes(tab.filter, row.chg, row.hodc) && row.last > 0 && model::matches_search(query, row.sym, row.name)) {
            kept.push_back(row);
        }
    }
    auto number = [&](const std::optional<double>& v) {
        return tab.by_magnitude ? std::fabs(v.value_or(0.0)) : v.value_or(0.0);
    };
    auto less = [&](const model::SymbolRow& a, const model::SymbolRow& b) {
        switch (tab.sort_key) {
        case model::SortKey::Vol: return a.vol < b.vol;
        case model::SortKey::Chg: return number(a.chg) < number(b.chg);
        case model::SortKey::Gap: return number(a.gap) < number(b.gap);
        case model::SortKey::Tc: return a.tc < b.tc;
        case model::SortKey::Hodc: return a.hodc < b.hodc;
        case model::SortKey::Vpm: return a.vpm < b.vpm;
        case model::SortKey::Sym: return a.sym < b.sym;
        }
        return false;
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const model::SymbolRow& a, const model::SymbolRow& b) {
        return tab.ascending ? less(a, b) : less(b, a);
    });
    if (kept.size() > s.max_rows) kept.resize(s.max_rows);
    return kept;
}

void BM_VisibleRows(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    model::ScannerState& s = view_state();
    s.tab = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(model::visible_rows(s));
    state.SetLabel(std::string(model::TAB_SPECS[s.tab].label));
}
BENCHMARK(BM_VisibleRows)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_PlainVisibleRows(benchmark::State& state) {
    if (skip_without_snapshot(state)) return;
    model::ScannerState& s = view_state();
    s.tab = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(plain_visible_rows(s));
    state.SetLabel(std::string(model::TAB_SPECS[s.tab].label));
}
BENCHMARK(BM_PlainVisibleRows)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace
