// Flight levels, the probe of the ground one ray step ahead, and the crash.
#include <algorithm>

#include "canvas.h"
#include "game.h"
#include "rounding.h"
#include "text.h"

namespace play {
namespace {

// The probe's own rule: no ground base, and a town is read as the low hill
// turned about the diagonal, so towns cannot be crashed into.
int ShapeValueAhead(const world::World& world, int32_t px, int32_t py, bool& onTerrain) {
    // Finds the map cell, then the texel inside it from the cell's origin, and reads the shape
    // tile there. Each index is checked before use; onTerrain turns true only once both pairs are
    // in range and the code is 1 to 9.
    const world::Terrain& terrain = world.terrain;
    const int32_t cx = px / world::CellSize, cy = py / world::CellSize;
    onTerrain = false;
    if (cx < 0 || cy < 0 || cx >= world::MapSide || cy >= world::MapSide) return 0;
    const int code = terrain.Map(cx, cy);
    const int u = int((px - world.tables.CellOrigin[size_t(cx)]) / world::TexelSize);
    const int v = int((py - world.tables.CellOrigin[size_t(cy)]) / world::TexelSize);
    if (u < 0 || v < 0 || u >= world::TileSide || v >= world::TileSide) return 0;
    onTerrain = code >= 1 && code <= 9;
    if (code >= 1 && code <= 5) return world::At(terrain.ShapeTile[size_t(code)], u, v);
    // Swapping u and v turns the tile about the diagonal: code 7 reads tile 4 this way.
    if (code >= 6 && code <= 8) return world::At(terrain.ShapeTile[size_t(code - 3)], v, u);
    if (code == 9) return world::At(terrain.ShapeTile[2], v, u);
    return 0;
}

}  // namespace

// One step is two levels, and the scale tables are rebuilt at once so that the next view fits the
// new altitude. At the limit neither changes; only the warning is set.
void Descend(Game& game) {
    int16_t& altitude = game.world.player.Altitude;
    if (altitude > LowestLevel) {
        altitude = int16_t(altitude - 2);
        world::BuildScaleTables(game.world.tables, altitude);
    } else {
        ShowMessage(game, "Warning: Ground Contact", WarningPasses);
    }
}

void Climb(Game& game) {
    int16_t& altitude = game.world.player.Altitude;
    if (altitude < HighestLevel) {
        altitude = int16_t(altitude + 2);
        world::BuildScaleTables(game.world.tables, altitude);
    } else {
        ShowMessage(game, "Warning: Radar Detection", WarningPasses);
    }
}

void GroundProbe(Game& game) {
    const world::World& world = game.world;
    const world::Player& player = world.player;
    Instruments& in = game.instruments;
    in.Clearance = 0;
    const int heading = WrapAngle(player.Heading);
    // Minus is ahead, as in MovementStep, where direction -1 flies forward.
    const int32_t px = player.PlayerX - world.tables.RaySin(heading);
    const int32_t py = player.PlayerY - world.tables.RayCos(heading);
    bool onTerrain = false;
    const int s = ShapeValueAhead(world, px, py, onTerrain);
    if (onTerrain) {
        const int32_t k = world.tables.DepthScale[1];
        // The clamp keeps the table index in 0..127 whatever the tile holds.
        const int32_t height = world.tables.ShapeHeight[size_t(std::clamp(s, 0, 127))];
        // Height 0 leaves k + Altitude; height 127 takes away all of k and leaves Altitude alone.
        in.Clearance = int16_t(k + player.Altitude - (k * height) / 127);
    }
    in.AltReadout = in.Clearance;
    if (in.Clearance + player.Altitude <= CrashMargin) CrashSequence(game);
}

void CrashSequence(Game& game) {
    world::Player& player = game.world.player;
    // A blank message with one pass left replaces any pending warning; MessageStep, later in the
    // same pass, then wipes the CRASH! line printed directly here.
    ShowMessage(game, std::string(30, ' '), 1);
    machine::Locate(24, 2);
    machine::SetTextColour(255);
    machine::Print("                CRASH!          ");
    machine::SetTextColour(15);
    // 1800 may come up here; the angle tables cover it until the restart.
    for (int frame = 0; frame < 19; ++frame) {
        player.Heading = int16_t(machine::RoundNearest(machine::Extended(game.world.random.Next()) * 1800));
        view::DrawView(game.view, game.world, game.targets);
    }
    EndGame(game, " Engine destroyed");
}

}  // namespace play
