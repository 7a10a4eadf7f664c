// Coordinates no caller should pass still draw nothing off the canvas and
// never crash: far off, infinite, not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas.h"
#include "machine_testing.h"
#include "screen.h"

using namespace draw;

namespace {

TEST(CanvasInput, UnusableCoordinatesDrawNothing) {
    machine::testing::ResetMachine();
    machine::SetMode(machine::Mode::Vga256);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FillBox(nan, nan, nan, nan, 9);
    FillBox(-inf, -inf, -5, -5, 9);
    DrawLine(nan, nan, nan, nan, 9);
    DrawCircle(nan, 100, 5, 9);
    DrawCircle(160, 100, nan, 9);
    DrawCircle(inf, 100, 5, 9);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << ", " << y;
    FillBox(inf, 0, -inf, 0, 9);
    EXPECT_EQ(GetPixel(0, 0), 9) << "an infinite box still covers the row it spans";
    EXPECT_EQ(GetPixel(319, 0), 9);
}

}  // namespace
