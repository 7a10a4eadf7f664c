// The targets: placement, motion and bounces, and the mini-map dots.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "random.h"
#include "screen.h"
#include "targets.h"

namespace {

using fixture::Pixel;

// The distance from 60000 is divided by 14000 and added to column 273 or row 133: x = 689999 gives
// 629999 / 14000 = 44, so column 317.
TEST(Targets, MapDotIs14000UnitsAPixelTruncatedTowardZero) {
    struct Case {
        int32_t x, y;
        int dx, dy;
    };
    // 59950 lies 50 short of the origin and -50 / 14000 truncates to 0, so it stays in column 273,
    // where flooring would give 272. 45999 gives -14001 / 14000 = -1, hence 272.
    const Case cases[] = {{60000, 60000, 273, 133}, {59950, 59950, 273, 133}, {73999, 74000, 273, 134},
                          {689999, 630200, 317, 173}, {45999, 60000, 272, 133}};
    for (Case c : cases) EXPECT_EQ(play::MapDot(c.x, c.y), (play::Dot{int16_t(c.dx), int16_t(c.dy)})) << c.x << "," << c.y;
}

TEST(Targets, PlacementStaysInItsSquareAndNeverNearlyStill) {
    fixture::FreshScreen();
    machine::Random random;
    random.Seed(1234.5f);
    world::TargetState targets;
    // LastTarget is an index, not a count: 2 makes slots 0 to 2 live and leaves slot 3 as a
    // sentinel.
    targets.LastTarget = 2;
    targets.Targets[3] = {1, 2, 3, 4};
    int fifties = 0;
    for (int round = 0; round < 300; ++round) {
        play::PlaceTargets(targets, random);
        for (int i = 0; i <= 2; ++i) {
            const world::Target& t = targets.Targets[size_t(i)];
            ASSERT_GE(t.X, 90000);
            ASSERT_LE(t.X, 600000);
            ASSERT_GE(t.Y, 90000);
            ASSERT_LE(t.Y, 600000);
            for (int32_t v : {t.VX, t.VY}) {
                ASSERT_TRUE((v >= -200 && v <= -50) || (v >= 50 && v <= 200)) << v;
                fifties += v == 50;
            }
        }
    }
    // The loops check 300 * 3 * 2 = 1800 speeds. Were they drawn evenly over -200..200, about 100
    // in 401 would end as 50, some 449 in all, so 300 leaves room for chance.
    EXPECT_GT(fifties, 300) << "speeds drawn in -49..49 all become +50";
    EXPECT_EQ(targets.Targets[3].X, 1) << "slots past LastTarget are left alone";
    // Opposite corners of the map square. Targets placed within 90000..600000 have their dots in
    // columns 275 to 311, so none can hide a corner.
    EXPECT_EQ(Pixel(273, 133), 1);
    EXPECT_EQ(Pixel(317, 177), 1);
    EXPECT_EQ(Pixel(272, 133), 0);
}

TEST(Targets, BounceDrawsAnInwardSpeedButLeavesThePosition) {
    struct Case {
        int32_t x, y, vx, vy;
        int32_t movedX, movedY;
        int signX, signY;  // the sign the new speed must have; 0 unchanged
    };
    // A step may overshoot the edge and is not clamped: 629900 + 150 stays 630050, and only the
    // speed turns. The last case crosses two edges at once.
    const Case cases[] = {
        {629900, 300000, 150, 60, 630050, 300060, -1, 0},
        {60100, 300000, -150, 60, 59950, 300060, 1, 0},
        {300000, 629950, 60, 100, 300060, 630050, 0, -1},
        {300000, 60010, 60, -20, 300060, 59990, 0, 1},
        {629990, 60010, 20, -20, 630010, 59990, -1, 1},
    };
    machine::Random random;
    random.Seed(99.0f);
    for (Case c : cases) {
        fixture::FreshScreen();
        world::TargetState targets;
        targets.LastTarget = 0;
        targets.MiniMapOn = 1;
        targets.Targets[0] = {c.x, c.y, c.vx, c.vy};
        world::Player player{150000, 150000, 850, 30, -9};
        play::UpdateTargets(targets, player, random);
        const world::Target& t = targets.Targets[0];
        EXPECT_EQ(t.X, c.movedX);
        EXPECT_EQ(t.Y, c.movedY);
        for (auto [v, old, sign] : {std::tuple{t.VX, c.vx, c.signX}, std::tuple{t.VY, c.vy, c.signY}}) {
            if (sign == 0) {
                EXPECT_EQ(v, old);
            } else {
                // Multiplying by the sign folds both directions into 50..200; a speed that still
                // points outward turns negative and fails here.
                EXPECT_GE(v * sign, 50) << c.x << "," << c.y;
                EXPECT_LE(v * sign, 200) << c.x << "," << c.y;
            }
        }
    }
}

TEST(Targets, DotsChangeOnlyWhenTheyChangePixelAndTheOwnDotComesLast) {
    fixture::FreshScreen();
    machine::Random random;
    world::TargetState targets;
    targets.LastTarget = 1;
    targets.MiniMapOn = 1;
    // Slot 0 crosses into the next pixel column; slot 1 stays in its pixel.
    targets.Targets[0] = {60000 + 3 * 14000 - 100, 100000, 150, 0};
    targets.Targets[1] = {200000, 200000, 60, 0};
    targets.Targets[2] = {5, 6, 7, 8};
    // Any colour but 1 will do, so that the erase at (0, 0) shows.
    machine::VideoMemory()[0] = 9;
    // x = 101900 is column 273 + 41900 / 14000 = 275; the step of 150 makes it 102050, column 276.
    machine::VideoMemory()[135 * 320 + 275] = 77;  // slot 0's old dot
    machine::VideoMemory()[143 * 320 + 283] = 77;  // slot 1's dot
    world::Player player{150000, 160000, 850, 30, -9};
    play::UpdateTargets(targets, player, random);
    EXPECT_EQ(Pixel(275, 135), 1) << "slot 0's old dot erased";
    EXPECT_EQ(Pixel(276, 135), 255) << "slot 0's new dot";
    EXPECT_EQ(Pixel(283, 143), 77) << "slot 1 did not change pixel: not redrawn";
    EXPECT_EQ(Pixel(0, 0), 1) << "the first own-dot erase writes colour 1 at (0, 0)";
    EXPECT_EQ(Pixel(279, 140), 253);
    EXPECT_EQ((play::Dot{targets.OwnMarkerX, targets.OwnMarkerY}), (play::Dot{279, 140}));
    EXPECT_EQ(targets.Targets[2].X, 5) << "only live slots move";

    // Hidden: motion goes on, nothing is drawn.
    targets.MiniMapOn = 0;
    const auto before = fixture::Screen();
    for (int pass = 0; pass < 200; ++pass) play::UpdateTargets(targets, player, random);
    // 212060 is far from the edge, so no bounce changes the speed. Slot 0 meanwhile reaches column
    // 278, so stray drawing would show.
    EXPECT_EQ(targets.Targets[1].X, 200060 + 200 * 60);
    EXPECT_EQ(fixture::Screen(), before);
}

}  // namespace
