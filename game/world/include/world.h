// The world of skyvox: its units, the lookup tables, the map and the seven
// terrain tiles, the player's start state, and the program's one random
// generator.  Start-up builds it once; the view and the game read it, and
// only BuildScaleTables (on a change of flight level) and the player state
// change afterwards.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "random.h"

namespace world {

constexpr int32_t CellSize = 30000;
constexpr int32_t TexelSize = 235;
constexpr int MapSide = 26;
constexpr int TileSide = 128;
constexpr int TileTexels = TileSide * TileSide;

// Angles: 1800 steps to a turn; every angle table takes -192 to 1992.
constexpr int AngleTurn = 1800;
constexpr int AngleMin = -192;
constexpr int AngleMax = 1992;
constexpr int AngleCount = AngleMax - AngleMin + 1;
// 2 pi / 1800 radians, held in single precision as the tables use it.
inline const float AngleStep = float(std::atan(1.0) * 8 / 1800);

template <typename T>
struct AngleTable {
    std::array<T, AngleCount> values{};
    T& operator()(int i) { return values[size_t(i - AngleMin)]; }
    const T& operator()(int i) const { return values[size_t(i - AngleMin)]; }
};

// A tile: 128 x 128 values, at once palette indices and heights, flat at
// ty * 128 + tx (tx along world x, ty along world y).
using Tile = std::array<int16_t, TileTexels>;
inline int16_t At(const Tile& tile, int tx, int ty) { return tile[size_t(ty * TileSide + tx)]; }

struct Tables {
    std::array<int32_t, 200> ScreenRowOffset{};
    std::array<int16_t, 128> ShapeHeight{};
    std::array<int16_t, 320> ViewBottom{};
    std::array<int16_t, 211> DepthScale{};  // entry 0 is never set or read
    std::array<int32_t, 501> CellOrigin{};
    AngleTable<float> SineTable, CosineTable;
    AngleTable<int16_t> MoveSin, MoveCos, RaySin, RayCos;
};

struct Terrain {
    std::array<int16_t, MapSide * MapSide> TileMap{};  // y * 26 + x
    std::array<Tile, 6> ShapeTile{};                   // 1 to 5; 0 is unused
    Tile GroundTile{};
    Tile TownTile{};
    int16_t Map(int x, int y) const { return TileMap[size_t(y * MapSide + x)]; }
};

struct Player {
    int32_t PlayerX = 0;
    int32_t PlayerY = 0;
    int16_t Heading = 0;
    int16_t TurnStep = 0;
    int16_t Altitude = 0;
};

struct World {
    Tables tables;
    Terrain terrain;
    Player player;
    machine::Random random;  // the program's one generator
    float seedReading = 0;   // the clock reading it was seeded from
};

// The start position, heading and turn step; the restart after a game
// puts the player back here too.
void SetStartPosition(Player& player);

// Rebuilds DepthScale and ShapeHeight for a flight level.
void BuildScaleTables(Tables& tables, int16_t altitude);

// The builders, in the order start-up runs them.  Those that draw need the
// 256-colour mode and, where noted, a cleared screen.
void FillScreenRowOffset(Tables& tables);
void FillShapeHeight(Tables& tables, int16_t altitude);
void FillDepthScale(Tables& tables, int16_t altitude);
void BuildViewBottom(Tables& tables);  // on a cleared screen; clears it after
void FillCellOrigin(Tables& tables);
void FillAngleTables(Tables& tables);
void FillTileMap(Terrain& terrain);
void BuildShapeTiles(Terrain& terrain);  // on a cleared screen
// A random mound of the ground tile: centre in texels, height 4 to 14.
struct Mound {
    int16_t x, y, height;
};
// Paints mounds as stacked rings, level by level from the lowest, each at
// its nine copies a tile apart so that the ground tile is seamless.
void PaintMounds(std::span<const Mound> mounds);
// The ground tile's random mounds, then the town's plazas and buildings
// over that picture; the screen is not cleared after.
void BuildGroundAndTown(Terrain& terrain, machine::Random& random);

// Random(n) + k: n times a draw plus k, to the nearest integer, ties to even.
int16_t DrawRandom(machine::Random& random, int n, int k = 0);

// Start-up from the seeding on: seeds the generator from the clock, blackens
// every register and builds tables, map and tiles on the screen (which it
// leaves in the 256-colour mode, cleared).
void BuildWorld(World& world);

}  // namespace world
