#include <gtest/gtest.h>

#include "main/draw_frame.h"

namespace {

// The page is the number of table rows that can be seen: the screen less the header (6),
// the body's borders (2), tab bar, empty line, table header and footer (4).
TEST(PageSize, CountsVisibleTableRows) {
    EXPECT_EQ(app::page_size(std::nullopt), 20u);
    EXPECT_EQ(app::page_size(0), 0u);
    EXPECT_EQ(app::page_size(10), 0u);
    EXPECT_EQ(app::page_size(11), 0u);
    EXPECT_EQ(app::page_size(12), 0u);
    EXPECT_EQ(app::page_size(13), 1u);
    EXPECT_EQ(app::page_size(30), 18u);
    EXPECT_EQ(app::page_size(65535), 65523u);
}

}  // namespace
