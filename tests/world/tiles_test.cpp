// The map and the seven tiles as drawn and read back: the shape tiles are
// the same in every run, the ground and town tiles follow the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "canvas.h"
#include "world_fixture.h"

using namespace world;
using worldtest::DefaultWorld;
using worldtest::Sum;

namespace {

TEST(Tiles, ShapeTilesRangesAndSums) {
    const Terrain& t = DefaultWorld().terrain;
    struct Case {
        int tile, low, high;
        long long sum;
    };
    // The lowest and highest values bound each tile and the sum pins its contents: a change to any
    // single entry shifts the sum even when the range stays the same.
    const Case cases[] = {
        {1, 1, 65, 249089}, {2, 1, 13, 54628}, {3, 1, 66, 477400}, {4, 1, 65, 306858}, {5, 1, 65, 296964},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        const Tile& tile = t.ShapeTile[size_t(c.tile)];
        EXPECT_EQ(*std::min_element(tile.begin(), tile.end()), c.low);
        EXPECT_EQ(*std::max_element(tile.begin(), tile.end()), c.high);
        EXPECT_EQ(Sum(tile), c.sum);
        EXPECT_EQ(At(tile, 0, 0), 1);
    }
}

TEST(Tiles, ShapeTilesAtTheirEdgeCases) {
    const Terrain& t = DefaultWorld().terrain;
    struct Case {
        int tile, tx, ty, value;
    };
    // Tile 1 peaks at 65 in the middle and is down to 3 at its right edge. Tile 3 is 1 at both
    // sides of row 64, tile 4 drops from 65 in its first row to 3 in its last, and tile 5 climbs
    // from 1 to 65.
    const Case cases[] = {
        {1, 64, 64, 65}, {1, 127, 64, 3}, {3, 0, 64, 1},   {3, 127, 64, 1},
        {4, 64, 0, 65},  {4, 64, 127, 3}, {5, 64, 0, 1},   {5, 64, 127, 65},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(t.ShapeTile[size_t(c.tile)], c.tx, c.ty), c.value)
            << "tile " << c.tile << " at (" << c.tx << ", " << c.ty << ")";
    for (int ty = 0; ty < TileSide; ++ty) EXPECT_EQ(At(t.ShapeTile[3], 64, ty), 66) << "ridge crest row " << ty;
}

TEST(Tiles, MapEntriesBorderAndCodeCounts) {
    const Terrain& t = DefaultWorld().terrain;
    EXPECT_EQ(t.Map(6, 2), 9);
    EXPECT_EQ(t.Map(2, 1), 8);
    EXPECT_EQ(t.Map(23, 24), 4);
    EXPECT_EQ(t.Map(5, 5), 4);
    // The four values joined by OR are 0 only if each of them is 0, so one check covers all four
    // borders at this position.
    for (int i = 0; i < MapSide; ++i) {
        EXPECT_EQ(t.Map(0, i) | t.Map(25, i) | t.Map(i, 0) | t.Map(i, 25), 0) << "border at " << i;
    }
    std::vector<int> counts(10, 0);
    // The code itself is the index, so codes must stay within 0 to 9.
    for (int16_t code : t.TileMap) counts[size_t(code)]++;
    // The counts add up to 676, the whole 26 by 26 map. The 100 zeros are exactly the border, 676
    // - 24 * 24, so no inner cell has code 0.
    EXPECT_EQ(counts, std::vector<int>({100, 106, 94, 123, 39, 39, 84, 20, 26, 45}));
}

// 12:00:00.00 is the reading 43200.0, the generator's state 0x4728C000.
TEST(Tiles, GeneratorFromTheNoonReading) {
    machine::Random random;
    random.Seed(43200.0f);
    EXPECT_EQ(random.state, 0x4728C000u);
    EXPECT_EQ(random.Next(), 0.67745403748357258);
    EXPECT_EQ(random.Next(), 0.43091327643502442);
    EXPECT_EQ(random.Next(), 0.43920098764918558);
    // Seeding again restarts the sequence, so the draws below use the same three numbers just
    // checked.
    random.Seed(43200.0f);
    // The first mound: x, y, height.
    EXPECT_EQ(DrawRandom(random, 127), 86);
    // The result is rounded, not cut: 0.4309 * 127 = 54.7 gives 55.
    EXPECT_EQ(DrawRandom(random, 127), 55);
    // The last argument is added to the scaled number: 0.4392 * 10 + 4 = 8.39 gives 8.
    EXPECT_EQ(DrawRandom(random, 10, 4), 8);
}

TEST(Tiles, GroundAndTownFromTheNoonReading) {
    const Terrain& t = DefaultWorld().terrain;
    // The sums below hold for this seed alone, so the reading is checked first.
    EXPECT_EQ(DefaultWorld().seedReading, 43200.0f);
    EXPECT_EQ(Sum(t.GroundTile), 129763);
    EXPECT_EQ(Sum(t.TownTile), 932691);
    // A set is sorted, so its first and last elements are the lowest and highest ground values.
    std::set<int> ground(t.GroundTile.begin(), t.GroundTile.end());
    EXPECT_GE(*ground.begin(), 4);
    EXPECT_LE(*ground.rbegin(), 14);
    // Besides the ground's own 4 to 14, the town may hold 128 and 138 to 149, and nothing in
    // between.
    for (int16_t v : t.TownTile) ASSERT_TRUE((v >= 4 && v <= 14) || v == 128 || (v >= 138 && v <= 149)) << v;
}

TEST(Tiles, GroundAndTownChangeWithTheClockShapesDoNot) {
    // The clock must be set before BuildWorld, which takes its seed from it. The other world is
    // complete before DefaultWorld is called, since that call may be the one that builds the noon
    // world.
    machine::testing::ResetMachine("07:30:15.25");
    auto other = std::make_unique<World>();
    BuildWorld(*other);
    const Terrain& noon = DefaultWorld().terrain;
    EXPECT_NE(other->terrain.GroundTile, noon.GroundTile);
    EXPECT_NE(other->terrain.TownTile, noon.TownTile);
    EXPECT_EQ(other->terrain.ShapeTile, noon.ShapeTile);
    EXPECT_EQ(other->terrain.TileMap, noon.TileMap);
}

// The fixture paints one tile's area in the top left corner of the screen with colour 4, the floor
// on which mounds rise. A pixel's colour is its height, so whatever differs from 4 was raised.
class Mounds : public ::testing::Test {
protected:
    void SetUp() override {
        machine::testing::ResetMachine();
        machine::SetMode(machine::Mode::Vga256);
        draw::FillBoxWhole(0, 0, 127, 127, 4);
    }
    // A column counts if any of its 128 rows is raised, so the result gives the width of the
    // mounds but not their rows.
    static std::set<int> RaisedColumns() {
        std::set<int> columns;
        for (int y = 0; y < TileSide; ++y)
            for (int x = 0; x < TileSide; ++x)
                if (draw::GetPixel(x, y) != 4) columns.insert(x);
        return columns;
    }
};

TEST_F(Mounds, AMoundAtTheEdgeContinuesAcrossTheOppositeEdge) {
    const Mound m[] = {{0, 60, 10}};
    PaintMounds(m);
    // The mound itself raises columns 0 to 6. Its copy at x = 128 reaches five columns to the
    // left, 128 - 5 = 123, and so fills 123 to 127.
    std::set<int> expected;
    for (int x = 0; x <= 6; ++x) expected.insert(x);
    for (int x = 123; x <= 127; ++x) expected.insert(x);
    EXPECT_EQ(RaisedColumns(), expected);
    EXPECT_EQ(draw::GetPixel(0, 60), 10);
    EXPECT_EQ(draw::GetPixel(127, 60), 9) << "one ring step from the copy at x = 128";
}

TEST_F(Mounds, HeightFourLeavesNoTraceAndHigherLevelsWin) {
    // Height 4 is the floor's own colour. The floor is therefore still untouched for the second
    // painting, which needs no new fill.
    const Mound low[] = {{40, 40, 4}};
    PaintMounds(low);
    EXPECT_TRUE(RaisedColumns().empty());
    // The lower mound comes last in the list, so painting whole mounds one after the other would
    // leave its 6 at x = 52.
    const Mound pair[] = {{50, 50, 12}, {52, 50, 6}};
    PaintMounds(pair);
    EXPECT_EQ(draw::GetPixel(50, 50), 12);
    EXPECT_EQ(draw::GetPixel(52, 50), 11) << "the taller mound's level-11 ring covers the lower top";
}

}  // namespace
