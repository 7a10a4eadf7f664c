// The map and the seven tiles.  Every tile is drawn on the screen with the
// canvas primitives (while the palette is black) and read back: the pixels
// those primitives set are the landscape.
#include <vector>

#include "canvas.h"
#include "rounding.h"
#include "world.h"

namespace world {
namespace {

// Values are read with zero-based indexes but stored from row and column 1 on: FillTileMap puts
// Rows[0][1], an 8, at map row 1, column 2.
constexpr int16_t Rows[24][24] = {
    {3, 8, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 3},
    {3, 1, 5, 1, 8, 9, 1, 1, 1, 5, 5, 5, 5, 1, 5, 1, 8, 9, 2, 2, 9, 5, 5, 3},
    {3, 2, 3, 1, 1, 2, 1, 5, 1, 3, 3, 3, 3, 1, 3, 1, 1, 9, 1, 5, 9, 3, 3, 3},
    {3, 2, 3, 9, 5, 1, 1, 4, 1, 3, 3, 3, 3, 9, 3, 2, 5, 9, 9, 4, 2, 3, 3, 3},
    {3, 1, 3, 2, 4, 1, 1, 2, 1, 4, 4, 4, 4, 9, 3, 1, 4, 2, 9, 2, 1, 4, 3, 3},
    {3, 2, 4, 9, 8, 7, 2, 1, 2, 1, 2, 2, 2, 1, 4, 2, 8, 7, 9, 1, 2, 1, 3, 3},
    {3, 2, 2, 2, 2, 1, 2, 9, 1, 5, 5, 5, 5, 2, 1, 1, 2, 1, 2, 1, 1, 5, 3, 3},
    {3, 1, 5, 9, 1, 2, 1, 9, 2, 3, 3, 3, 3, 1, 5, 2, 9, 2, 2, 2, 1, 3, 3, 3},
    {3, 1, 4, 9, 8, 7, 2, 5, 1, 4, 3, 4, 3, 2, 4, 1, 8, 7, 1, 5, 2, 4, 3, 3},
    {3, 1, 1, 2, 9, 1, 2, 4, 1, 1, 3, 9, 3, 1, 2, 2, 1, 2, 1, 4, 1, 1, 3, 3},
    {3, 8, 7, 9, 8, 6, 6, 6, 6, 7, 3, 5, 3, 8, 6, 6, 6, 6, 6, 6, 6, 7, 3, 3},
    {3, 8, 7, 9, 8, 6, 6, 6, 6, 6, 4, 3, 3, 2, 8, 7, 2, 9, 9, 8, 6, 7, 4, 3},
    {3, 8, 7, 2, 8, 6, 6, 6, 6, 6, 7, 3, 3, 8, 6, 6, 6, 6, 6, 6, 6, 6, 7, 3},
    {3, 1, 5, 1, 8, 9, 9, 1, 1, 5, 5, 3, 3, 9, 5, 1, 8, 1, 1, 1, 2, 5, 5, 3},
    {3, 2, 3, 1, 1, 2, 2, 5, 1, 3, 3, 3, 3, 9, 3, 1, 1, 2, 2, 5, 1, 3, 3, 3},
    {3, 2, 3, 2, 5, 1, 9, 4, 1, 3, 3, 4, 3, 2, 3, 2, 5, 1, 2, 4, 2, 3, 3, 3},
    {3, 1, 3, 2, 4, 1, 9, 2, 1, 4, 4, 1, 4, 1, 3, 2, 4, 2, 1, 2, 1, 4, 3, 3},
    {3, 1, 4, 2, 8, 7, 2, 9, 2, 1, 2, 2, 1, 2, 4, 1, 8, 7, 2, 2, 9, 9, 3, 3},
    {3, 2, 1, 1, 2, 1, 9, 9, 2, 5, 5, 5, 2, 2, 1, 1, 2, 1, 2, 9, 9, 9, 3, 3},
    {3, 1, 5, 2, 1, 2, 2, 1, 2, 3, 3, 3, 5, 1, 5, 2, 1, 2, 1, 9, 1, 9, 3, 3},
    {3, 2, 4, 1, 8, 7, 1, 5, 1, 4, 3, 3, 3, 2, 4, 1, 8, 7, 1, 9, 9, 9, 3, 3},
    {3, 1, 2, 2, 1, 2, 2, 4, 2, 1, 3, 3, 3, 1, 2, 2, 2, 1, 2, 2, 9, 9, 3, 3},
    {3, 8, 6, 6, 6, 6, 6, 6, 6, 7, 4, 4, 4, 8, 6, 6, 6, 6, 6, 6, 6, 7, 3, 3},
    {3, 8, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4, 3},
};

// Size steps run from 0 to 63, so a shape's colours go from 66 at the crest down to 3, which still
// stands above the 1 that DrawBase floods the tile with.
constexpr int Top = 66;  // the colour of a shape's crest; size step i gets Top - i

// Copies the top left square of the screen row by row, so it has to run while the shape is still
// drawn there, before a ClearScreen or the next tile.
void ReadBack(Tile& tile) {
    for (int ty = 0; ty < TileSide; ++ty)
        for (int tx = 0; tx < TileSide; ++tx) tile[size_t(ty * TileSide + tx)] = int16_t(draw::GetPixel(tx, ty));
}

// The flood also wipes what the last tile left in this area. Ridge and RidgeEnd rely on that,
// since they do not clear the screen after themselves.
void DrawBase() {
    draw::FillBoxWhole(0, 0, 127, 127, 1);
    draw::FillBoxWhole(60, 60, 70, 70, Top);
}

// One ring from three neighbouring centres, so that the outlines of
// consecutive radii leave no holes between them.
void Ring(int x, int y, int radius, int colour, draw::Aspect aspect = draw::Aspect{}) {
    draw::DrawCircleWhole(x, y, radius, colour, aspect);
    draw::DrawCircleWhole(x, y + 1, radius, colour, aspect);
    draw::DrawCircleWhole(x + 1, y + 1, radius, colour, aspect);
}

void LargeHill(Tile& tile) {
    DrawBase();
    // Rings go from the centre outwards, so where two overlap the wider, lower one stays. The
    // corners lie beyond radius 63 and keep the base colour 1.
    for (int i = 0; i <= 63; ++i) Ring(64, 64, i, Top - i);
    ReadBack(tile);
    draw::ClearScreen();
}

void LowHill(Tile& tile) {
    DrawBase();
    // A fifth of the large hill's height: step 0 gives 66 / 5 = 13.2, so 13, and step 63 gives 3 /
    // 5 = 0.6, so 1, which meets the base colour at the rim.
    for (int i = 0; i <= 63; ++i) Ring(64, 64, i, int(machine::RoundNearest(machine::Extended(Top - i) / 5)));
    ReadBack(tile);
    draw::ClearScreen();
}

// Drawn from the outside in, so the higher, narrower steps win.
void Ridge(Tile& tile) {
    DrawBase();
    // A float literal widened to double, about 0.80000001; a plain 0.8 would pass slightly
    // different edges to FillBox.
    const double eightTenths = 0.8f;
    for (int i = 63; i >= 0; --i) {
        const int c = Top - i;
        Ring(64, 0, i, c);
        Ring(64, 128, i, c);
        // The strip joins the two rings of its step. For i = 10 it spans x 56 to 72 in colour 56,
        // and the steps still to come paint a narrower, higher strip inside it.
        draw::FillBox(64 + eightTenths * i, -1, 64 - eightTenths * i, 128, c);
    }
    ReadBack(tile);
}

// With crestRow 0 or 128 the centre sits on the top row or one row below the last, so about half
// of the shape falls inside the tile. Radii grow by two, 0 to 126, while the colour still drops by
// one a step.
void RidgeEnd(Tile& tile, int crestRow) {
    DrawBase();
    const draw::Aspect narrow = draw::AspectRatio(2);
    for (int i = 0; i <= 63; ++i) Ring(64, crestRow, 2 * i, Top - i, narrow);
    ReadBack(tile);
}

// A mound's nine copies a whole tile apart, each twice, one column apart,
// make the ground tile seamless across its edges.
void MoundRings(const Mound& m, int level) {
    // A mound at x = 125 spills over the right edge; its copy at 125 - 128 = -3 paints the spilled
    // part at the left edge.
    static constexpr int Dx[] = {-128, -127, 0, 1, 128, 129};
    static constexpr int Dy[] = {-128, 0, 128};
    // A mound of height 12 gets radius 8 at level 4 and shrinks to radius 0 at level 12.
    const int radius = m.height - level;
    for (int dx : Dx)
        for (int dy : Dy) draw::DrawCircleWhole(m.x + dx, m.y + dy, radius, level);
}

// All mounds are placed before any is painted, because PaintMounds has to go through them level by
// level. The draws run x, y, height; another order would change both this tile and the town for
// the same seed.
void DrawGround(std::vector<Mound>& mounds, machine::Random& random) {
    draw::FillBoxWhole(0, 0, 127, 127, 4);
    for (Mound& m : mounds) {
        m.x = DrawRandom(random, 127);
        m.y = DrawRandom(random, 127);
        m.height = DrawRandom(random, 10, 4);
    }
    PaintMounds(mounds);
}

// Paints over the ground tile still on the screen, so ground shows wherever no disc or box lands.
// Discs come first and boxes after them, so the boxes stay on top.
void DrawTown(machine::Random& random) {
    constexpr int Plaza = 128;
    for (int p = 0; p <= 20; ++p) {
        const int r = DrawRandom(random, 20);
        const int x = DrawRandom(random, 87, 20);
        const int y = DrawRandom(random, 87, 20);
        for (int k = 0; k <= r; ++k) {
            draw::DrawCircleWhole(x, y, k, Plaza);
            draw::DrawCircleWhole(x + 1, y, k, Plaza);
            draw::DrawCircleWhole(x + 1, y + 1, k, Plaza);
        }
    }
    for (int b = 0; b <= 20; ++b) {
        const int w = DrawRandom(random, 10, 6);
        const int d = DrawRandom(random, 10, 6);
        const int x = DrawRandom(random, 116, 10);
        const int y = DrawRandom(random, 116, 10);
        const int c = DrawRandom(random, 10, 138);
        draw::FillBoxWhole(x, y, x + w, y + d, c);
        // The inner box is one pixel smaller on each side and one colour higher: c = 140 leaves a
        // 140 border around a 141 centre.
        draw::FillBoxWhole(x + 1, y + 1, x + w - 1, y + d - 1, c + 1);
    }
}

}  // namespace

void PaintMounds(std::span<const Mound> mounds) {
    // Ascending levels: a higher ring overwrites a lower one.
    for (int level = 4; level <= 14; ++level)
        for (const Mound& m : mounds)
            if (m.height >= level) MoundRings(m, level);
}

// Rounds instead of truncating, so both k and k + n can come up: n = 10, k = 4 and a reading of
// 0.5 give 9. With readings spread evenly from 0 to 1, the two end values come up half as often as
// those between.
int16_t DrawRandom(machine::Random& random, int n, int k) {
    return int16_t(machine::RoundNearest(double(n) * random.Next() + double(k)));
}

void FillTileMap(Terrain& terrain) {
    // Row 0 and column 0 are not covered by the loops and keep this 0.
    terrain.TileMap.fill(0);
    for (int y = 1; y <= 24; ++y)
        for (int x = 1; x <= 24; ++x) terrain.TileMap[size_t(y * MapSide + x)] = Rows[y - 1][x - 1];
}

// Slots 1 to 5 are filled and slot 0 is left alone. Slots 4 and 5 hold the same shape with its
// crest at opposite edges.
void BuildShapeTiles(Terrain& terrain) {
    LargeHill(terrain.ShapeTile[1]);
    LowHill(terrain.ShapeTile[2]);
    Ridge(terrain.ShapeTile[3]);
    RidgeEnd(terrain.ShapeTile[4], 0);
    RidgeEnd(terrain.ShapeTile[5], 128);
    draw::ClearScreen();
}

void BuildGroundAndTown(Terrain& terrain, machine::Random& random) {
    std::vector<Mound> mounds(501);  // lives only while the two tiles are made
    DrawGround(mounds, random);
    // The ground has to be read back before DrawTown paints over it.
    ReadBack(terrain.GroundTile);
    DrawTown(random);
    ReadBack(terrain.TownTile);
}

}  // namespace world
