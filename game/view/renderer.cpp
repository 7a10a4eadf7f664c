#include "renderer.h"

#include <algorithm>

#include "machine.h"
#include "pacing.h"
#include "palette.h"

namespace view {
namespace {

constexpr int Width = machine::ScreenWidth;
constexpr int CodeTexels = world::TileTexels;
constexpr int Codes = 10;  // 1 to 9 carry terrain

int16_t ShapeHeightOf(const world::Tables& tables, int value) {
    return tables.ShapeHeight[size_t(std::clamp(value, 0, 127))];
}

// Height and colour of one texel of one map code, by the view's own rule:
// codes 6 to 8 turn the shape (not the ground) about the diagonal, and a
// town stands on its own heights.
uint32_t Sample(const world::World& world, int code, int tx, int ty) {
    const world::Terrain& terrain = world.terrain;
    int shade = 0, height = 0;
    if (code == 9) {
        const int f = world::At(terrain.TownTile, tx, ty);
        shade = f;
        height = (f > 127 ? ShapeHeightOf(world.tables, f & 127) : f) + ShapeHeightOf(world.tables, 1);
    } else {
        const bool turned = code >= 6;
        const world::Tile& shape = terrain.ShapeTile[size_t(turned ? code - 3 : code)];
        const int t = turned ? world::At(shape, ty, tx) : world::At(shape, tx, ty);
        shade = world::At(terrain.GroundTile, tx, ty);
        height = shade + ShapeHeightOf(world.tables, t);
    }
    return uint32_t(uint16_t(int16_t(height))) | uint32_t(uint16_t(int16_t(shade))) << 16;
}

void BuildLayout(TerrainLayout& layout, const world::World& world) {
    layout.texels.assign(size_t(Codes) * CodeTexels, 0);
    for (int code = 1; code < Codes; ++code)
        for (int ty = 0; ty < world::TileSide; ++ty)
            for (int tx = 0; tx < world::TileSide; ++tx)
                layout.texels[size_t(code * CodeTexels + ty * world::TileSide + tx)] = Sample(world, code, tx, ty);
    for (size_t cell = 0; cell < layout.cellBase.size(); ++cell) {
        const int code = world.terrain.TileMap[cell];
        layout.cellBase[cell] = code >= 1 && code <= 9 ? code * CodeTexels : -1;
    }
    layout.shapeHeight = world.tables.ShapeHeight;
    layout.built = true;
}

// What one frame's rays share.
struct Frame {
    uint8_t* video;
    const uint32_t* texels;
    const int32_t* cellBase;
    const int16_t* depthScale;
    const world::Tables* tables;
    int32_t originX, originY;
    int lastTarget;
};

// One ray: first every sample's Top and Shade up to where it leaves the
// world (none of that depends on what was drawn), then the drawing front to
// back, which stops where the column is full.
void CastRay(View& view, const Frame& frame, int x, int a) {
    const int32_t dX = frame.tables->RaySin(a), dY = frame.tables->RayCos(a);
    int16_t tops[MostSteps + 1];
    int16_t shades[MostSteps + 1];
    int steps = 0;
    {
        int32_t X = frame.originX, Y = frame.originY;
        int16_t top = 0, shade = 0;  // a sample without terrain keeps the previous ones
        for (int n = 1;; ++n) {
            X -= dX;
            Y -= dY;
            const uint32_t cx = uint32_t(X) / uint32_t(world::CellSize);
            const uint32_t cy = uint32_t(Y) / uint32_t(world::CellSize);
            const int32_t base = frame.cellBase[cy * world::MapSide + cx];
            if (base >= 0) {
                const uint32_t tx = (uint32_t(X) - cx * uint32_t(world::CellSize)) / uint32_t(world::TexelSize);
                const uint32_t ty = (uint32_t(Y) - cy * uint32_t(world::CellSize)) / uint32_t(world::TexelSize);
                const uint32_t texel = frame.texels[uint32_t(base) + ty * world::TileSide + tx];
                const int32_t s = frame.depthScale[n];
                const int32_t h = int16_t(uint16_t(texel));
                top = int16_t(s - (s * h) / HorizonHeight);
                if (top < 0) top = 0;
                shade = int16_t(texel >> 16);
            }
            tops[n] = top;
            shades[n] = shade;
            const bool outside = uint32_t(X - RayLow) > uint32_t(RayHigh - RayLow) ||
                                 uint32_t(Y - RayLow) > uint32_t(RayHigh - RayLow);
            if (outside || n >= MostSteps) {
                steps = n;
                break;
            }
        }
    }
    const int viewBottom = std::min<int>(frame.tables->ViewBottom[size_t(x)], machine::ScreenHeight - 1);
    int bottom = viewBottom;
    uint8_t* column = frame.video + x;
    for (int n = 1; n <= steps && bottom > 0; ++n) {
        const int top = tops[n];
        if (top > bottom || top >= viewBottom) continue;
        int colour = shades[n] + (n > FogStart ? n - FogStart : 0);
        const int32_t sx = frame.originX - n * dX, sy = frame.originY - n * dY;
        for (int i = 0; i <= frame.lastTarget; ++i) {
            if (view.TargetMinX[size_t(i)] < sx && sx < view.TargetMaxX[size_t(i)] &&
                view.TargetMinY[size_t(i)] < sy && sy < view.TargetMaxY[size_t(i)]) {
                view.SightedTarget = int16_t(i);
                colour = TargetColour;
            }
        }
        const auto c = uint8_t(colour);
        for (int row = top; row <= bottom; ++row) column[row * Width] = c;
        bottom = top - 1;
    }
    for (int row = 0; row <= bottom; ++row) column[row * Width] = SkyColour;
    column[0] = 0;
}

}  // namespace

void RenderView(View& view, const world::World& world, const play::TargetState& targets) {
    machine::SetColourRegister(0, 0);
    const int lastTarget = std::min<int>(targets.LastTarget, play::TargetSlots - 1);
    for (int i = 0; i <= lastTarget; ++i) {
        const play::Target& t = targets.Targets[size_t(i)];
        view.TargetMinX[size_t(i)] = t.X - TargetHalfSide;
        view.TargetMaxX[size_t(i)] = t.X + TargetHalfSide;
        view.TargetMinY[size_t(i)] = t.Y - TargetHalfSide;
        view.TargetMaxY[size_t(i)] = t.Y + TargetHalfSide;
    }
    if (!view.layout.built || view.layout.shapeHeight != world.tables.ShapeHeight) BuildLayout(view.layout, world);

    // Play keeps the player inside 60000..690000, so every ray stays on the
    // map; a position off the terrain is seen from its nearest edge.
    const world::Player& player = world.player;
    Frame frame{machine::VideoMemory(),
                view.layout.texels.data(),
                view.layout.cellBase.data(),
                world.tables.DepthScale.data(),
                &world.tables,
                std::clamp(player.PlayerX, RayLow, RayHigh),
                std::clamp(player.PlayerY, RayLow, RayHigh),
                lastTarget};
    // The angle tables reach 192 steps past a turn either way; further out
    // the same angle one turn closer.
    int heading = player.Heading;
    if (heading - RaysRight < world::AngleMin || heading + RaysLeft > world::AngleMax)
        heading = (heading % world::AngleTurn + world::AngleTurn) % world::AngleTurn;
    // A stride of 0 (before the game set-up) would never finish the frame.
    const int stride = std::max<int>(view.ColumnStep, 1);
    const int limit = heading - RaysRight;
    for (int x = FirstColumn, a = heading + RaysLeft; a >= limit; x += stride, a -= stride) CastRay(view, frame, x, a);
}

void DrawView(View& view, const world::World& world, const play::TargetState& targets) {
    PaceFrame(view.pacing);
    RenderView(view, world, targets);
}

}  // namespace view
