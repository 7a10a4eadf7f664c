// The terrain view: projection, fog, sky and row 0, strides, target spans
// and SightedTarget, and the fast renderer held against the plain algorithm.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "renderer.h"
#include "screen.h"

namespace {

using fixture::Pixel;

// Top of sample n of a ray over level land of height h, by the formula.
int TopOver(const world::Tables& t, int n, int h) {
    const int s = t.DepthScale[size_t(n)];
    return std::max(0, s - (s * h) / 127);
}

struct Level {
    std::unique_ptr<world::World> world;
    view::View view;
    world::TargetState targets;
    explicit Level(int shape = 1) : world(fixture::FlatWorld(shape, 4)) {
        fixture::FreshScreen();
        world->player.Altitude = -9;
        world::BuildScaleTables(world->tables, -9);
        view.ColumnStep = 1;
        targets.LastTarget = 0;
        targets.Targets[0] = {10000, 10000, 0, 0};  // far off the map
    }
    int Height() const { return 4 + world->tables.ShapeHeight[1]; }
    // The point of sample n on the ray of column x.
    world::Target SamplePoint(int x, int n) const {
        const int a = world->player.Heading + 140 - (x - 20);
        return {world->player.PlayerX - n * world->tables.RaySin(a), world->player.PlayerY - n * world->tables.RayCos(a), 0, 0};
    }
    void Render() { view::RenderView(view, *world, targets); }
};

TEST(Renderer, ProjectsAndFogsLevelLandAsTheWorkedExample) {
    Level level;
    const world::Tables& t = level.world->tables;
    ASSERT_EQ(t.DepthScale[100], 76);
    ASSERT_EQ(level.Height(), 6);
    level.Render();
    EXPECT_EQ(Pixel(160, 73), 44) << "step 100: Top 73 in 4 + 100 - 60";
    // Each sample fills its rows from its Top up to the previous one's; the
    // colour is the ground value, one more per step beyond 60.
    for (int n : {30, 60, 61, 100, 130, 131}) {
        const int top = TopOver(t, n, level.Height()), previous = TopOver(t, n - 1, level.Height());
        if (top >= previous || top >= 179) continue;
        for (int row = top; row < previous; ++row)
            EXPECT_EQ(Pixel(160, row), 4 + std::max(0, n - 60)) << "step " << n << " row " << row;
    }
    const int farthest = TopOver(t, 131, level.Height());
    for (int row = 1; row < farthest; ++row) ASSERT_EQ(Pixel(160, row), 85) << "sky at row " << row;
    EXPECT_EQ(Pixel(160, 0), 0);
    EXPECT_EQ(Pixel(160, 179), 4) << "the nearest drawn span reaches ViewBottom";
    EXPECT_NE(Pixel(160, 180), 4) << "nothing below ViewBottom";
}

TEST(Renderer, TerrainAboveTheHorizonFillsTheColumnWithoutSky) {
    Level level(127);
    level.Render();
    for (int row = 1; row <= 179; ++row) ASSERT_EQ(Pixel(160, row), 4) << row;
    EXPECT_EQ(Pixel(160, 0), 0);
    EXPECT_EQ(Pixel(25, 135), 4) << "the compass column stops at its own ViewBottom";
    EXPECT_NE(Pixel(25, 136), 4);
}

TEST(Renderer, RaysLeavingTheWorldEndInSky) {
    Level level;
    level.world->player.PlayerX = 61000;
    level.world->player.Heading = 450;  // toward decreasing X: out of the map in 52 steps
    level.Render();
    EXPECT_EQ(Pixel(160, 0), 0);
    EXPECT_EQ(Pixel(160, 1), 85);
    EXPECT_EQ(Pixel(160, 100), 85) << "a border cell draws nothing";
}

TEST(Renderer, StridesDrawEveryFirstSecondOrFourthColumnOnly) {
    for (int stride : {1, 2, 4}) {
        Level level;
        std::memset(machine::VideoMemory(), 7, 320 * 200);
        level.view.ColumnStep = int16_t(stride);
        level.Render();
        int drawn = 0;
        for (int x = 0; x < 320; ++x) {
            const bool due = x >= 20 && x <= 299 && (x - 20) % stride == 0;
            drawn += due;
            ASSERT_EQ(Pixel(x, 0), due ? 0 : 7) << "stride " << stride << " column " << x;
            ASSERT_EQ(Pixel(x, 30), due ? 85 : 7) << "stride " << stride << " column " << x;
        }
        EXPECT_EQ(drawn, 280 / stride);
        EXPECT_EQ(Pixel(160, 0), 0) << "column 160 is always drawn";
    }
}

TEST(Renderer, TargetSpanIsRedWholeAndItsSquareIsOpen) {
    struct Case {
        int offset;
        bool inside;
    };
    for (Case c : {Case{0, true}, Case{299, true}, Case{300, false}, Case{-299, true}, Case{-300, false}}) {
        Level level;
        world::Target target = level.SamplePoint(160, 80);
        target.X += c.offset;
        level.targets.Targets[0] = target;
        level.view.SightedTarget = 9;
        level.Render();
        const int top = TopOver(level.world->tables, 80, level.Height());
        const int previous = TopOver(level.world->tables, 79, level.Height());
        ASSERT_LT(top, previous);
        for (int row = top; row < previous; ++row)
            EXPECT_EQ(Pixel(160, row) == 255, c.inside) << "offset " << c.offset << " row " << row;
        if (c.inside) {
            EXPECT_EQ(level.view.SightedTarget, 0);
        }
    }
}

TEST(Renderer, SightedTargetNamesTheLastTargetSpanDrawn) {
    struct Case {
        const char* what;
        int leftSlot, rightSlot;  // slots of the targets seen in columns 100 and 200; -1 none
        int samePlaceSlots;       // how many targets share column 200's point
        int expected;
    };
    const Case cases[] = {
        {"right of two wins, low slot", 1, 0, 1, 0},
        {"right of two wins, high slot", 0, 1, 1, 1},
        {"one sample in two squares: the higher slot", -1, 0, 2, 1},
        {"three in one place", -1, 0, 3, 2},
    };
    for (const Case& c : cases) {
        Level level;
        level.targets.LastTarget = 2;
        for (auto& t : level.targets.Targets) t = {10000, 10000, 0, 0};
        if (c.leftSlot >= 0) level.targets.Targets[size_t(c.leftSlot)] = level.SamplePoint(100, 80);
        for (int k = 0; k < c.samePlaceSlots; ++k) level.targets.Targets[size_t(c.rightSlot + k)] = level.SamplePoint(200, 80);
        level.Render();
        EXPECT_EQ(level.view.SightedTarget, c.expected) << c.what;
    }
}

TEST(Renderer, HiddenOrUndrawnSamplesNeverSightATarget) {
    struct Case {
        const char* what;
        int step;
        bool wall;
    };
    for (Case c : {Case{"too near to be drawn", 40, false}, Case{"behind a wall", 80, true}}) {
        Level level;
        if (c.wall) {
            // A tall low hill in the cell the centre ray crosses before step 80.
            level.world->terrain.ShapeTile[2].fill(127);
            const world::Target p = level.SamplePoint(160, 60);
            for (int dy = 0; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    level.world->terrain.TileMap[size_t((p.Y / 30000 + dy) * 26 + p.X / 30000 + dx)] = 2;
        }
        level.targets.Targets[0] = level.SamplePoint(160, c.step);
        level.view.SightedTarget = 7;
        level.Render();
        EXPECT_EQ(level.view.SightedTarget, 7) << c.what << ": a frame without a target span keeps it";
        for (int y = 0; y < 180; ++y)
            for (int x = 20; x < 300; ++x) ASSERT_NE(Pixel(x, y), 255) << c.what;
    }
}

// The fast renderer against the plain algorithm: every pixel and
// SightedTarget, from one View as the level changes (so the layout follows
// ShapeHeight), over the real world and over one whose tiles do not fit the
// two-byte layout.
void MatchPlain(world::World& w, std::initializer_list<int16_t> levels, bool narrow) {
    fixture::FreshScreen();
    view::View fast;
    struct Spot {
        int32_t x, y;
    };
    const Spot spots[] = {{150000, 150000}, {60001, 60001}, {689999, 689999}, {300000, 450000}, {600000, 100000}, {412345, 233333}};
    const int headings[] = {0, 1, 450, 850, 1350, 1799, 1800};
    int frames = 0, targetFrames = 0;
    for (int16_t level : levels) {
        w.player.Altitude = level;
        world::BuildScaleTables(w.tables, level);
        for (Spot spot : spots)
            for (int heading : headings)
                for (int16_t stride : {int16_t(1), int16_t(2), int16_t(4)}) {
                    w.player.PlayerX = spot.x;
                    w.player.PlayerY = spot.y;
                    w.player.Heading = int16_t(heading);
                    world::TargetState targets;
                    targets.LastTarget = 2;
                    const int along[] = {0, 60, -90};
                    const int steps[] = {50, 80, 110};
                    for (int i = 0; i < 3; ++i) {
                        const int a = heading + along[i];
                        targets.Targets[size_t(i)] = {spot.x - steps[i] * w.tables.RaySin(a),
                                                      spot.y - steps[i] * w.tables.RayCos(a), 0, 0};
                    }
                    std::memset(machine::VideoMemory(), 3, 320 * 200);
                    int16_t plainSighted = 9;
                    fixture::PlainRenderView(stride, plainSighted, w, targets);
                    const auto expected = fixture::Screen();
                    std::memset(machine::VideoMemory(), 3, 320 * 200);
                    fast.ColumnStep = stride;
                    fast.SightedTarget = 9;
                    view::RenderView(fast, w, targets);
                    ASSERT_EQ(fast.layout.narrow, narrow);
                    ASSERT_EQ(fixture::Screen(), expected)
                        << "level " << level << " at " << spot.x << "," << spot.y << " heading " << heading << " stride " << stride;
                    ASSERT_EQ(fast.SightedTarget, plainSighted);
                    ++frames;
                    targetFrames += plainSighted != 9;
                }
    }
    EXPECT_GT(targetFrames, frames / 8) << "the cases should see targets often";
}

TEST(Renderer, MatchesThePlainAlgorithmOverTheRealWorld) {
    auto w = fixture::CopyOfRealWorld();
    MatchPlain(*w, {-9, -127, -6, -128, -51}, true);
}

TEST(Renderer, MatchesThePlainAlgorithmOverTilesBeyondABytePerValue) {
    auto w = fixture::CopyOfRealWorld();
    // Ground colours past 255, ridges of shape value 127, town values past
    // 255 and below 0.
    for (int i = 0; i < world::TileTexels; i += 7) w->terrain.GroundTile[size_t(i)] = int16_t(260 + i % 300);
    for (int i = 0; i < world::TileTexels; i += 5) w->terrain.ShapeTile[3][size_t(i)] = 127;
    for (int i = 0; i < world::TileTexels; i += 11) w->terrain.TownTile[size_t(i)] = int16_t(i % 2 ? 384 + i % 8 : -(i % 9));
    MatchPlain(*w, {-9, -127}, false);
}

TEST(Renderer, NegativeScalesOverNarrowTexelsTakeTheWideLayout) {
    // Heights that fit a byte, with the scales of a level far below play's:
    // the two-byte top cannot take them.
    auto w = fixture::CopyOfRealWorld();
    world::BuildScaleTables(w->tables, -9);
    world::Tables below = w->tables;
    world::BuildScaleTables(below, -300);
    w->tables.DepthScale = below.DepthScale;
    world::TargetState targets;
    int16_t plainSighted = 0;
    fixture::FreshScreen();
    fixture::PlainRenderView(1, plainSighted, *w, targets);
    const auto expected = fixture::Screen();
    fixture::FreshScreen();
    view::View fast;
    fast.ColumnStep = 1;
    view::RenderView(fast, *w, targets);
    EXPECT_FALSE(fast.layout.narrow);
    EXPECT_EQ(fixture::Screen(), expected);
}

}  // namespace

namespace {

// Narrow frames divide s x H by 127 as a multiply by 2164392969 (2^38 / 127
// rounded up) and a shift by 38; it must agree for every product below 2^31.
TEST(Renderer, MultiplyForTheDivisionBy127IsExact) {
    constexpr uint64_t over127 = 2164392969, end = uint64_t(1) << 31;
    for (uint64_t x = 0; x < end; x += x < (1u << 22) ? 1 : 4093) ASSERT_EQ(x * over127 >> 38, x / 127) << x;
    for (uint64_t x = end - 128 * 127; x < end; ++x) ASSERT_EQ(x * over127 >> 38, x / 127) << x;
}

}  // namespace
