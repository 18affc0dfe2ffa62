// A warm frame allocates nothing: the loop's wait leaves the allocator's lists cold, so each
// allocation in a frame costs it cache misses, and a frame that allocates grows with whatever
// it allocates for. Counted by replacing the global allocation functions in this test program.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

#include "main/draw_frame.h"
#include "model/scanner_state.h"
#include "model/views.h"
#include "tui/renderer.h"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

// Every form that a library may call without alignment, so that each pair of allocation and
// release is this file's, over malloc and free (a sanitizer checks that they match).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* p = ::operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
// The compiler takes any pointer given to operator delete for one from the library's operator
// new; here both are these, over malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Rows that fill every line of the header and more than a page of the table: sectors, leaders,
// new highs, names past the length a string holds inline.
std::string snapshot(int rows) {
    std::string text = R"({"type":"snapshot","symbols":[)";
    for (int i = 0; i < rows; ++i) {
        if (i > 0) text += ',';
        const std::string n = std::to_string(i);
        text += R"({"sym":"S)" + n + R"(","name":"Company number )" + n + R"( Incorporated","last":)" +
                std::to_string(1 + i % 90) + R"(,"chg":)" + std::to_string(i % 7 - 3) + R"(.25,"vol":)" +
                std::to_string(1000 + 37 * i) + R"(,"rvol":1.5,"gap":0.5,"hod":99,"hodc":)" + std::to_string(i % 4) +
                R"(,"dvol":)" + std::to_string(5000 + 11 * i) + R"(,"mcap":1e9,"tc":)" + std::to_string(i) +
                R"(,"vpm":)" + std::to_string(i % 50) + R"(,"sector":")" + (i % 2 != 0 ? "Technology" : "Consumer Cyclical") +
                R"("})";
    }
    return text + "]}";
}

std::string after_hours(int rows) {
    std::string text = R"({"type":"afterhours","symbols":[)";
    for (int i = 0; i < rows; ++i) {
        if (i > 0) text += ',';
        text += R"({"sym":"A)" + std::to_string(i) + R"(","name":"After hours company","last":5,"prev":4,"chg":25,"vol":100,"dvol":500})";
    }
    return text + "]}";
}

struct Case {
    const char* name;
    std::size_t tab;
    const char* search;
    const char* first_symbol;  // the tab's first row, to show that the frames drew its rows
    bool typing = false;       // the search is being typed (search mode), not kept as a filter
};

// Longer than a string holds inline, as the search and its upper-cased form: it matches "Company
// number 1 Incorporated" by name.
constexpr const char* LONG_SEARCH = "company number 1 incorporated";

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FrameAllocation : public testing::TestWithParam<Case> {};

TEST_P(FrameAllocation, NoneOnceWarm) {
    auto shared = model::make_state(50);
    model::apply_message(*shared, snapshot(300));
    model::apply_message(*shared, after_hours(80));
    {
        std::lock_guard lock(shared->mutex);
        shared->state.connected = true;
        shared->state.tab = GetParam().tab;
        shared->state.search = GetParam().search;
        shared->state.search_mode = GetParam().typing;
    }
    const tui::Rect area{0, 0, 200, 50};
    tui::Buffer buffer(area);
    tui::Renderer renderer;
    app::FrameScratch scratch;
    // As the program's screen does it: draw into the buffer the renderer handed back, then write
    // the changes.
    const auto draw = [&] {
        if (buffer.area() != area) buffer.resize(area);
        app::draw_frame(*shared, buffer, scratch);
    };
    const auto frame = [&] {
        draw();
        return renderer.render_and_take(buffer).size();
    };
    for (int i = 0; i < 3; ++i) frame();
    counting = true;
    allocations = 0;
    for (int i = 0; i < 5; ++i) frame();
    counting = false;
    EXPECT_EQ(allocations, 0u);

    draw();
    const std::string first_row = "│ " + std::string(GetParam().first_symbol) + " ";
    bool shown = false;
    for (std::uint16_t y = 0; y < area.height; ++y) shown = shown || buffer.line_text(y).starts_with(first_row);
    EXPECT_TRUE(shown) << first_row;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameAllocation,
                         testing::Values(Case{"Volume", 0, "", "S299"}, Case{"Gainers", 1, "", "S6"},
                                         Case{"All", 7, "", "S0"}, Case{"VolumeSearched", 0, "s1", "S199"},
                                         Case{"AfterHours", model::AFTER_HOURS_TAB, "", "A0"},
                                         Case{"AfterHoursSearched", model::AFTER_HOURS_TAB, "a1", "A1"},
                                         Case{"LongFilter", 0, LONG_SEARCH, "S1"},
                                         Case{"LongSearchTyped", 0, LONG_SEARCH, "S1", true},
                                         Case{"LongSearchTypedAfterHours", model::AFTER_HOURS_TAB,
                                              "after hours company", "A0", true}),
                         [](const testing::TestParamInfo<Case>& instance) { return std::string(instance.param.name); });

}  // namespace
