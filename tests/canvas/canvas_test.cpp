// The drawing primitives, pixel for pixel: the world is drawn with them and
// read back, so every pixel counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "canvas.h"
#include "machine_testing.h"
#include "screen.h"

using namespace draw;

namespace {

// RowsIn and Drawn take any nonzero colour as set, so the tests draw in colours above 0; a pixel
// painted in 0 would go unseen.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        machine::testing::ResetMachine();
        machine::SetMode(machine::Mode::Vga256);
    }
    // Rows set in column x, top to bottom.
    static std::vector<int> RowsIn(int x) {
        std::vector<int> rows;
        for (int y = 0; y < 200; ++y)
            if (GetPixel(x, y)) rows.push_back(y);
        return rows;
    }
    // The bounds start inverted and off the 320 by 200 screen, so the first set pixel replaces all
    // four; a blank screen leaves count at 0 and right at -1.
    struct Extent {
        int left = 999, right = -1, top = 999, bottom = -1, count = 0;
    };
    static Extent Drawn() {
        Extent e;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (GetPixel(x, y)) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                    ++e.count;
                }
        return e;
    }
};

TEST_F(Canvas, DefaultAspectCircleColumnByColumn) {
    // The radius of 24 holds across, 25 - 24 to 25 + 24, but only 20 rows are reached each way:
    // 5/6 of it.
    DrawCircle(25, 155, 24, 7);
    Extent e = Drawn();
    EXPECT_EQ(e.left, 1);
    EXPECT_EQ(e.right, 49);
    EXPECT_EQ(e.top, 135);
    EXPECT_EQ(e.bottom, 175);
    EXPECT_EQ(RowsIn(1), std::vector<int>({152, 153, 154, 155, 156, 157, 158}));
    EXPECT_EQ(RowsIn(25), std::vector<int>({135, 175}));
    EXPECT_EQ(RowsIn(49), RowsIn(1)) << "the circle is symmetric";
    EXPECT_EQ(GetPixel(25, 155), 0) << "an outline, not filled";
}

TEST_F(Canvas, AspectTwoScalesHorizontallyAndClipsAtTheTop) {
    Aspect two = AspectRatio(2);
    EXPECT_EQ(two.factor, 128);
    EXPECT_TRUE(two.horizontal);
    // Here the width shrinks instead: radius 20 reaches 10 columns each way and the full 20 rows
    // down. With the centre on row 0, the upper half is cut off.
    DrawCircle(64, 0, 20, 9, two);
    Extent e = Drawn();
    EXPECT_EQ(e.left, 54);
    EXPECT_EQ(e.right, 74);
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.bottom, 20);
}

TEST_F(Canvas, RadiusZeroSetsTheCentreOnly) {
    DrawCircle(100, 50, 0, 3);
    Extent e = Drawn();
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(GetPixel(100, 50), 3);
}

TEST_F(Canvas, FractionalBoxRoundsHalfToEvenAndClips) {
    // The corners come right to left: 114.4 and 13.6 round to 114 and 14, and -1 is cut to row 0,
    // leaving 101 columns by 129 rows.
    FillBox(114.4, -1, 13.6, 128, 5);
    Extent e = Drawn();
    EXPECT_EQ(e.left, 14);
    EXPECT_EQ(e.right, 114);
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.bottom, 128);
    EXPECT_EQ(e.count, 101 * 129) << "filled whole";
    ClearScreen();
    FillBox(2.5, 3.5, 2.5, 3.5, 1);
    EXPECT_EQ(GetPixel(2, 4), 1) << "2.5 goes to 2, 3.5 to 4";
    EXPECT_EQ(Drawn().count, 1);
}

TEST_F(Canvas, NothingWrapsAroundAnEdge) {
    DrawCircle(0, 100, 30, 4);
    DrawLine(-50, 199, 400, 199, 6);
    // The box must follow the line: it turns columns 310 to 319 of row 199 from 6 to 8, while
    // column 309 keeps the line's 6.
    FillBox(310, 190, 400, 250, 8);
    for (int y = 0; y < 200; ++y) EXPECT_EQ(GetPixel(319, y) == 4, false) << y;
    EXPECT_EQ(GetPixel(0, 199), 6);
    EXPECT_EQ(GetPixel(319, 199), 8);
    EXPECT_EQ(GetPixel(309, 199), 6);
}

TEST_F(Canvas, LinesIncludeBothEndsOnePixelPerStep) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{0, 181, 319, 181}, {26, 151, 24, 161}, {10, 10, 40, 20}, {5, 5, 5, 5}, {30, 60, 10, 20}};
    for (const Case& c : cases) {
        // Drawn counts the whole screen, so the previous line must go first. From 26,151 to 24,161
        // the longer distance is 10 rows, hence 11 pixels; 5,5 to itself gives 1.
        ClearScreen();
        DrawLine(c.x1, c.y1, c.x2, c.y2, 2);
        int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        EXPECT_EQ(Drawn().count, steps + 1);
        EXPECT_EQ(GetPixel(c.x1, c.y1), 2);
        EXPECT_EQ(GetPixel(c.x2, c.y2), 2);
    }
}

TEST_F(Canvas, ClearScreenLeavesZeroEverywhere) {
    FillBox(0, 0, 319, 199, 200);
    ClearScreen();
    EXPECT_EQ(Drawn().count, 0);
}

}  // namespace
