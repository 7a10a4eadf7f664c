/*
 * Prepares worlds, a game and the emulated screen for tests, and draws the terrain view in a plain
 * way straight into video memory. One world is built on first use and shared read-only; tests that
 * change a world work on copies of it, and the flat world is such a copy with its tiles
 * overwritten. The view is drawn by marching one ray per column, each step asking the height
 * sampler for ground height and shade.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>

#include "machine_testing.h"
#include "mouse.h"
#include "screen.h"
#include "world_support.h"

namespace fixture {

void FreshScreen(const char* clock) {
    machine::testing::ResetMachine(clock);
    machine::SetMode(machine::Mode::Vga256);
}

// The static is built once, on the first call, and stays alive until the program exits, so the
// returned reference can be kept.
const world::World& RealWorld() {
    static std::unique_ptr<world::World> built = [] {
        auto w = testsupport::BuildWorldAt("09:30:00.00");
        world::SetStartPosition(w->player);
        return w;
    }();
    return *built;
}

std::unique_ptr<world::World> CopyOfRealWorld() {
    auto w = std::make_unique<world::World>(RealWorld());
    world::SetStartPosition(w->player);
    return w;
}

std::unique_ptr<world::World> FlatWorld(int shape, int ground) {
    auto w = CopyOfRealWorld();
    for (int y = 0; y < world::MapSide; ++y)
        for (int x = 0; x < world::MapSide; ++x) {
            // Cells outside 1 to 24 get code 0, for which the renderer samples no height.
            const bool terrain = x >= 1 && x <= 24 && y >= 1 && y <= 24;
            w->terrain.TileMap[size_t(y * world::MapSide + x)] = int16_t(terrain ? 1 : 0);
        }
    // With every shape table alike, the height is the same whichever table or orientation a map
    // code picks.
    for (auto& tile : w->terrain.ShapeTile) tile.fill(int16_t(shape));
    w->terrain.GroundTile.fill(int16_t(ground));
    w->terrain.TownTile.fill(int16_t(ground));
    return w;
}

std::unique_ptr<play::Game> SetUpGame(world::World& world, const char* clock) {
    FreshScreen(clock);
    world::MouseSetRange(0, 0, 630, 199);  // as start-up leaves the mouse
    auto game = std::make_unique<play::Game>(world);
    play::SetUpGame(*game);
    return game;
}

std::vector<uint8_t> Screen() {
    const uint8_t* video = machine::VideoMemory();
    return std::vector<uint8_t>(video, video + machine::ScreenWidth * machine::ScreenHeight);
}

// Codes 6 to 8 reuse the shape tables of 3 to 5 with tx and ty swapped: code 7 reads table 4
// transposed. In the last case a town value above 127 holds a shape index in its low seven bits,
// so 130 takes ShapeHeight[2], while the shade stays 130.
int SampleHeight(const world::World& world, int code, int tx, int ty, int& shade) {
    const world::Tables& t = world.tables;
    const world::Terrain& terrain = world.terrain;
    if (code <= 5) {
        shade = world::At(terrain.GroundTile, tx, ty);
        return shade + t.ShapeHeight[size_t(world::At(terrain.ShapeTile[size_t(code)], tx, ty))];
    }
    if (code <= 8) {
        shade = world::At(terrain.GroundTile, tx, ty);
        return shade + t.ShapeHeight[size_t(world::At(terrain.ShapeTile[size_t(code - 3)], ty, tx))];
    }
    const int f = world::At(terrain.TownTile, tx, ty);
    shade = f;
    return (f > 127 ? t.ShapeHeight[size_t(f & 127)] : f) + t.ShapeHeight[1];
}

// columnStep must be positive or the column loop never ends; sightedTarget keeps its old value
// when no target box is drawn.
void PlainRenderView(int16_t columnStep, int16_t& sightedTarget, const world::World& world,
                     const world::TargetState& targets) {
    const world::Tables& t = world.tables;
    const world::Terrain& terrain = world.terrain;
    uint8_t* video = machine::VideoMemory();
    machine::SetColourRegister(0, 0);
    int32_t minX[11], maxX[11], minY[11], maxY[11];
    for (int i = 0; i <= targets.LastTarget; ++i) {
        minX[i] = targets.Targets[size_t(i)].X - 300;
        maxX[i] = targets.Targets[size_t(i)].X + 300;
        minY[i] = targets.Targets[size_t(i)].Y - 300;
        maxY[i] = targets.Targets[size_t(i)].Y + 300;
    }
    const int heading = world.player.Heading;
    const int limit = heading - 139;
    for (int x = 20, a = heading + 140; a >= limit; x += columnStep, a -= columnStep) {
        int32_t X = world.player.PlayerX, Y = world.player.PlayerY;
        int n = 0, bottom = t.ViewBottom[size_t(x)], top = 0, shade = 0;
        const int32_t dX = t.RaySin(a), dY = t.RayCos(a);
        for (;;) {
            X -= dX;
            Y -= dY;
            ++n;
            const int32_t cx = X / 30000, cy = Y / 30000;
            const int code = terrain.Map(cx, cy);
            const int32_t s = t.DepthScale[size_t(n)];
            const int tx = int((X - t.CellOrigin[size_t(cx)]) / 235), ty = int((Y - t.CellOrigin[size_t(cy)]) / 235);
            if (code >= 1 && code <= 9) {
                const int h = SampleHeight(world, code, tx, ty, shade);
                // Height 0 lands on row s and 127 on row 0; with s 100 and h 64 the top is 100 -
                // 50 = 50.
                top = int16_t(s - (s * int16_t(h)) / 127);
            }
            if (top < 0) top = 0;
            // Nearer ground hides farther ground: with bottom at 150, a top of 140 fills rows 140
            // to 150 and leaves 139 as the new bottom.
            if (top <= bottom && top < t.ViewBottom[size_t(x)]) {
                const int colour = n > 60 ? shade + n - 60 : shade;
                bool hit = false;
                for (int i = 0; i <= targets.LastTarget; ++i)
                    if (minX[i] < X && X < maxX[i] && minY[i] < Y && Y < maxY[i]) {
                        sightedTarget = int16_t(i);
                        hit = true;
                    }
                for (int row = top; row <= bottom; ++row) video[320 * row + x] = uint8_t(hit ? 255 : colour);
                bottom = top - 1;
            }
            if (X > 720000 || X < 30000 || Y > 720000 || Y < 30000 || bottom <= 0 || n > 130) break;
        }
        // What no ground covered becomes sky; a bottom of -1 leaves nothing to fill.
        for (int row = 0; row <= bottom; ++row) video[320 * row + x] = 85;
        video[x] = 0;
    }
}

}  // namespace fixture
