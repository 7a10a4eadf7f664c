// The lookup tables: the angle tables' rounding and truncation, the view's
// outline read back from the drawn instrument, and the scale tables where
// the precision of the arithmetic decides a value.
#include <gtest/gtest.h>

#include <vector>

#include "world_fixture.h"

using namespace world;
using worldtest::DefaultWorld;

namespace {

// A turn has 1800 steps, so 450 is a quarter turn. The Move values are rounded and the Ray values
// cut toward zero: at 850, which is 170 degrees, 3000 * sin is 520.9 and gives 521, while 600 *
// cos is -590.9 and gives -590.
TEST(Tables, AngleTablesAtTheirEdgeCases) {
    const Tables& t = DefaultWorld().tables;
    struct Case {
        int i;
        int moveSin, moveCos, raySin, rayCos;
    };
    const Case cases[] = {
        {0, 0, 3000, 0, 600},     {450, 3000, 0, 600, 0},       {900, 0, -3000, 0, -600},
        {1350, -3000, 0, -600, 0}, {1, 10, 3000, 2, 600},        {-2, -21, 3000, -4, 600},
        {1798, -21, 3000, -4, 600}, {850, 521, -2954, 104, -590},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(t.MoveSin(c.i), c.moveSin);
        EXPECT_EQ(t.MoveCos(c.i), c.moveCos);
        EXPECT_EQ(t.RaySin(c.i), c.raySin);
        EXPECT_EQ(t.RayCos(c.i), c.rayCos);
    }
}

TEST(Tables, AngleTablesRepeatEveryTurnOverTheirMargins) {
    const Tables& t = DefaultWorld().tables;
    // One turn apart: -192 + 1800 = 1608, and 1992 - 1800 = 192.
    EXPECT_EQ(t.SineTable(-192), t.SineTable(1608));
    EXPECT_EQ(t.SineTable(1992), t.SineTable(192));
    for (int i = AngleMin; i <= AngleMax; ++i) {
        // In C++ the remainder of a negative number is negative, so a turn is added and the
        // remainder taken again: -192 stays -192, becomes 1608 and remains 1608.
        const int base = ((i % AngleTurn) + AngleTurn) % AngleTurn;
        ASSERT_EQ(t.SineTable(i), t.SineTable(base)) << i;
        ASSERT_EQ(t.CosineTable(i), t.CosineTable(base)) << i;
        ASSERT_EQ(t.RayCos(i), t.RayCos(base)) << i;
    }
    // The single-precision angle is not exactly pi: its sine is not 0.
    EXPECT_EQ(t.SineTable(900), -8.74227801e-09f);
    // A full circle divided by 1800, as the nearest single-precision number.
    EXPECT_EQ(AngleStep, 0.00349065848f);
}

TEST(Tables, ViewBottomFollowsTheInstrumentAndThePanel) {
    const Tables& t = DefaultWorld().tables;
    for (int x = 0; x < 320; ++x)
        EXPECT_EQ(t.ViewBottom[size_t(x)], testsupport::ExpectedViewBottom(x)) << "column " << x;
}

TEST(Tables, ScreenRowsAndCellOrigins) {
    const Tables& t = DefaultWorld().tables;
    EXPECT_EQ(t.ScreenRowOffset[0], 0);
    // A row is 320 bytes, so row 199 starts at 199 * 320 = 63680, beyond the range of a signed
    // 16-bit number.
    EXPECT_EQ(t.ScreenRowOffset[199], 63680);
    // Cells are 30000 apart, so cell 5 begins at 150000, which is also the player's starting
    // coordinate.
    EXPECT_EQ(t.CellOrigin[5], 150000);
    EXPECT_EQ(t.CellOrigin[500], 15000000);
}

TEST(Tables, ShapeHeightAtGroundLevelRoundsHalvesToEven) {
    const Tables& t = DefaultWorld().tables;
    // At altitude 0 the height is 1.5 times the index. Index 1 gives 1.5 and becomes 2, index 3
    // gives 4.5 and becomes 4, and index 127 gives 190.5 and becomes 190.
    const int start[] = {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15, 16};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t.ShapeHeight[size_t(i)], start[i]) << i;
    EXPECT_EQ(t.ShapeHeight[127], 190);
}

TEST(Tables, ScaleTablesAtFlightLevels) {
    struct Case {
        int16_t altitude;
        int index;
        int shapeHeight;  // -1: not checked
        int depthIndex, depthScale;
    };
    // Extended precision decides the halves: double would give 62, 55, 253.
    const Case cases[] = {
        {-115, 18, 61, 1, 3400}, {-95, 18, 56, 1, 4200}, {-79, 90, 254, 1, 4840},
        {0, 3, 4, 3, 2667},      {0, 1, 2, 128, 62},     {0, 0, 0, 210, 38},
        {-9, 127, 210, 1, 7640}, {0, 0, 0, 2, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        // Each case fills tables of its own, since the shared default world is read-only and must
        // keep its ground-level values for the other tests.
        Tables t;
        BuildScaleTables(t, c.altitude);
        EXPECT_EQ(t.ShapeHeight[size_t(c.index)], c.shapeHeight) << "ShapeHeight " << c.index;
        EXPECT_EQ(t.DepthScale[size_t(c.depthIndex)], c.depthScale) << "DepthScale " << c.depthIndex;
    }
}

}  // namespace
