// The cockpit panel as its seven steps leave it.
#include <gtest/gtest.h>

#include "cockpit.h"
#include "fixture.h"
#include "rounding.h"
#include "text.h"

namespace {

using fixture::Pixel;

// Rows 180 and 182: 168 at the edges down to 128 in the middle.
int Gradient(int x) {
    const int i = x <= 160 ? x : 320 - x;
    // Halves go to the even neighbour: column 2 gives 167.5 and so 168, column 6 gives 166.5 and
    // so 166.
    return int(machine::RoundNearest(168 - machine::Extended(i) / 4));
}

TEST(Cockpit, StripsStripesAndStatusLine) {
    fixture::FreshScreen();
    view::DrawCockpit();
    for (int x = 0; x < 320; ++x) {
        const bool statusCell = x >= 8 && x <= 311;
        for (int y = 181; y <= 199; y += 2)
            if (!(statusCell && y >= 184 && y <= 191)) {
                ASSERT_EQ(Pixel(x, y), 1) << x << "," << y;
            }
        ASSERT_EQ(Pixel(x, 180), Gradient(x)) << x;
        ASSERT_EQ(Pixel(x, 182), Gradient(x)) << x;
        // The black strip reaches four columns past the status cells on either side, but there
        // only in the even rows; the odd rows keep the stripe's 1.
        for (int y = 184; y <= 190 && x >= 4 && x <= 315; y += 2) ASSERT_EQ(Pixel(x, y), 0) << x << "," << y;
        for (int y = 184; y <= 191 && statusCell; ++y) ASSERT_EQ(Pixel(x, y), 0) << "status " << x << "," << y;
    }
    EXPECT_EQ(Pixel(160, 183), 1) << "the stripe crosses the text strip above the status cells";
    EXPECT_EQ(machine::TextColour(), 15);
}

TEST(Cockpit, ArcsFrameAndCompassRing) {
    fixture::FreshScreen();
    view::DrawCockpit();
    struct Case {
        int x, y, colour;
        const char* what;
    };
    const Case cases[] = {
        {271, 131, 170, "frame corner"},  {271, 178, 170, "frame left end"}, {318, 131, 170, "frame top end"},
        {272, 132, 0, "inside the frame"}, {25, 139, 180, "ring at radius 20, drawn last"},
        {25, 156, 0, "compass centre"},   {25, 150, 0, "inside the ring"},
    };
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.what;
    // Below the text strip the canopy arcs show in the even rows, darker
    // toward the bottom.
    for (int y = 192; y < 200; y += 2) {
        EXPECT_GE(Pixel(160, y), 128) << y;
        EXPECT_LE(Pixel(160, y), 168) << y;
        // Row 192 has no arc row to compare with: 190, two rows up, belongs to the black text
        // strip and reads 0.
        if (y > 192) {
            EXPECT_LE(Pixel(160, y), Pixel(160, y - 2)) << y;
        }
    }
    // Columns 50 to 269 lie between the compass on the left and the map frame, which starts at
    // 271. ASSERT ends the test at the first stray pixel instead of reporting up to 39,600 of
    // them.
    for (int y = 0; y < 180; ++y)
        for (int x = 50; x < 270; ++x) ASSERT_EQ(Pixel(x, y), 0) << "nothing in the view " << x << "," << y;
}

}  // namespace
