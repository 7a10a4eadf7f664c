#include "renderer.h"

#include <algorithm>
#include <cmath>

#include "pacing.h"
#include "palette.h"
#include "screen.h"

namespace view {
namespace {

constexpr int Width = machine::ScreenWidth;
constexpr int CodeTexels = world::TileTexels;
constexpr int Codes = 10;  // 1 to 9 carry terrain

int16_t ShapeHeightOf(const world::Tables& tables, int value) {
    return tables.ShapeHeight[size_t(std::clamp(value, 0, 127))];
}

struct Texel {
    int16_t height, shade;
};

// Height and colour of one texel of one map code, by the view's own rule:
// codes 6 to 8 turn the shape (not the ground) about the diagonal, and a
// town stands on its own heights.
Texel Sample(const world::World& world, int code, int tx, int ty) {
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
    return {int16_t(height), int16_t(shade)};
}

// Every code's texels, two bytes each while they fit and the scales are not
// negative (the two-byte top is one unsigned multiply), else four.
void BuildLayout(TerrainLayout& layout, const world::World& world) {
    auto fill = [&](auto& texels, auto encode) {
        texels.resize(size_t(Codes) * CodeTexels);
        for (int code = 1; code < Codes; ++code)
            for (int ty = 0; ty < world::TileSide; ++ty)
                for (int tx = 0; tx < world::TileSide; ++tx)
                    if (!encode(texels[size_t(code * CodeTexels + ty * world::TileSide + tx)], Sample(world, code, tx, ty)))
                        return false;
        return true;
    };
    const auto& scales = world.tables.DepthScale;
    const bool scalesPositive =
        std::all_of(scales.begin() + 1, scales.begin() + MostSteps + 1, [](int16_t v) { return v >= 0; });
    layout.narrow = scalesPositive && fill(layout.narrowTexels, [](uint16_t& into, Texel t) {
        into = uint16_t(t.height | t.shade << 8);
        return t.height >= 0 && t.height <= 255 && t.shade >= 0 && t.shade <= 255;
    });
    if (layout.narrow) {
        layout.wideTexels.clear();
    } else {
        layout.narrowTexels.clear();
        fill(layout.wideTexels, [](uint32_t& into, Texel t) {
            into = uint32_t(uint16_t(t.height)) | uint32_t(uint16_t(t.shade)) << 16;
            return true;
        });
    }
    for (size_t cell = 0; cell < layout.cellBase.size(); ++cell) {
        const int code = world.terrain.TileMap[cell];
        layout.cellBase[cell] = code >= 1 && code <= 9 ? code * CodeTexels : -1;
    }
    layout.shapeHeight = world.tables.ShapeHeight;
    layout.depthScale = scales;
    layout.built = true;
}

// Top of a sample of height h at scale s, unclamped.  Narrow heights and
// (checked per frame) the scales are never negative; then s x h div 127 is
// one multiply by the rounded-up 2^32 / 127 and a shift, exact for every
// s x h below 38 million (the largest is 32767 x 255).
constexpr uint64_t Over127 = 33818641;
inline int32_t TopOf(int32_t s, uint64_t sOver127, uint16_t texel) {
    return s - int32_t(((texel & 0xFFu) * sOver127) >> 32);
}
inline int16_t ShadeOf(uint16_t texel) { return int16_t(texel >> 8); }
inline int32_t TopOf(int32_t s, uint64_t, uint32_t texel) { return int16_t(s - (s * int16_t(uint16_t(texel))) / HorizonHeight); }
inline int16_t ShadeOf(uint32_t texel) { return int16_t(texel >> 16); }

// o / 235 for every offset o in a cell (0..29999) as a multiply and a shift.
constexpr uint32_t TexelMagic = 71393;
constexpr int TexelShift = 24;
constexpr bool TexelMagicHolds() {
    for (uint32_t o = 0; o < uint32_t(world::CellSize); ++o)
        if ((o * TexelMagic) >> TexelShift != o / uint32_t(world::TexelSize)) return false;
    return true;
}
static_assert(TexelMagicHolds());
inline uint32_t TexelOf(int32_t offset) { return (uint32_t(offset) * TexelMagic) >> TexelShift; }

// The last step of a ray whose samples origin - n * d stay on one axis's
// range up to it: the ray ends with the first sample outside.
int LastStepOnAxis(int32_t origin, int32_t d) {
    if (d > 0) return int((origin - RayLow) / d + 1);
    if (d < 0) return int((RayHigh - origin) / -d + 1);
    return MostSteps;
}

struct StepScale {
    uint64_t over127;  // s x Over127
    int32_t s;         // DepthScale
};

// What one frame's rays share.
template <typename TexelCode>
struct Frame {
    uint8_t* video;
    const TexelCode* texels;
    const int32_t* cellBase;
    const StepScale* scales;  // by ray step
    const world::Tables* tables;
    int32_t originX, originY;
    int lastTarget;
};

struct Span {
    int16_t top, shade, step;
};

// The steps of one axis whose sample origin - n x d lies strictly between
// low and high, widened by one either way: [first, end).
void AxisSteps(int32_t origin, int32_t d, int32_t low, int32_t high, double& first, double& end) {
    if (d == 0) {
        const bool inside = low < origin && origin < high;
        first = inside ? 0 : 1, end = inside ? MostSteps + 1 : 0;
        return;
    }
    const double a = (double(origin) - high) / d, b = (double(origin) - low) / d;
    first = std::floor(std::min(a, b)) - 1, end = std::ceil(std::max(a, b)) + 2;
}

// The steps at which a sample of this ray could lie in some target's square:
// every step outside [first, end) lies in none.  False when there are none.
template <typename TexelCode>
bool TargetSteps(const View& view, const Frame<TexelCode>& frame, int32_t dX, int32_t dY, int& first, int& end) {
    double lo = MostSteps + 1, hi = 0;
    for (int i = 0; i <= frame.lastTarget; ++i) {
        double fx, ex, fy, ey;
        AxisSteps(frame.originX, dX, view.TargetMinX[size_t(i)], view.TargetMaxX[size_t(i)], fx, ex);
        AxisSteps(frame.originY, dY, view.TargetMinY[size_t(i)], view.TargetMaxY[size_t(i)], fy, ey);
        const double f = std::max(fx, fy), e = std::min(ex, ey);
        if (f < e) lo = std::min(lo, f), hi = std::max(hi, e);
    }
    first = int(std::clamp(lo, 0.0, double(MostSteps + 1)));
    end = int(std::clamp(hi, 0.0, double(MostSteps + 1)));
    return first < end;
}

// One ray, front to back.  A sample draws exactly when its Top lies above
// every Top before it and above ViewBottom (the column's free part is always
// below the lowest Top so far), so the loop keeps that running minimum and
// lists the drawing samples; a sample without terrain keeps the previous
// Top and Shade and so never draws.  The cell and the offset in it follow
// the ray step by step; the texel is the offset divided by 235.  Then the
// column is written in one pass from ViewBottom up, each span's colour
// starting at its bottom row.
template <typename TexelCode>
void CastRay(View& view, const Frame<TexelCode>& frame, int x, int a) {
    const int32_t dX = frame.tables->RaySin(a), dY = frame.tables->RayCos(a);
    const int viewBottom = std::min<int>(frame.tables->ViewBottom[size_t(x)], machine::ScreenHeight - 1);
    Span spans[MostSteps + 1];
    int count = 0;
    int last = 0;
    if (viewBottom > 0) {
        last = std::min({MostSteps, LastStepOnAxis(frame.originX, dX), LastStepOnAxis(frame.originY, dY)});
        const TexelCode* const texels = frame.texels;
        const int32_t* const cellBase = frame.cellBase;
        const StepScale* const scales = frame.scales;
        int32_t cx = frame.originX / world::CellSize, cy = frame.originY / world::CellSize;
        int32_t ox = frame.originX - cx * world::CellSize, oy = frame.originY - cy * world::CellSize;
        int32_t cell = cy * world::MapSide + cx;
        // The texels of the current cell's code; none for a cell without terrain.
        auto tileOf = [&](int32_t c) { return cellBase[c] >= 0 ? texels + cellBase[c] : nullptr; };
        const TexelCode* tile = tileOf(cell);
        int lowest = viewBottom;  // the lowest Top drawn so far, or ViewBottom
        int16_t top = 0, shade = 0;
        for (int n = 1; n <= last; ++n) {
            ox -= dX;
            oy -= dY;
            if (uint32_t(ox) >= uint32_t(world::CellSize) || uint32_t(oy) >= uint32_t(world::CellSize)) {
                // One step is far shorter than a cell: at most one over.
                if (ox < 0) ox += world::CellSize, cell -= 1;
                if (ox >= world::CellSize) ox -= world::CellSize, cell += 1;
                if (oy < 0) oy += world::CellSize, cell -= world::MapSide;
                if (oy >= world::CellSize) oy -= world::CellSize, cell += world::MapSide;
                tile = tileOf(cell);
            }
            if (tile) {
                const TexelCode texel = tile[(TexelOf(oy) << 7) + TexelOf(ox)];
                top = int16_t(TopOf(scales[n].s, scales[n].over127, texel));
                shade = ShadeOf(texel);
            }
            spans[count] = Span{top, shade, int16_t(n)};
            const bool draws = top < lowest;
            count += draws;
            lowest = draws ? top : lowest;
            // A full column ends the ray: no free row below row 1 is left
            // (with ViewBottom 1: row 0 drawn).
            if (lowest <= 1 && count > 0) break;
        }
    }
    // starts[row]: 1 + the colour of the span whose bottom row it is.
    uint16_t starts[machine::ScreenHeight];
    std::fill(starts, starts + viewBottom + 1, uint16_t(0));
    int targetFirst = 0, targetEnd = 0;
    if (count > 0) TargetSteps(view, frame, dX, dY, targetFirst, targetEnd);
    int bottom = viewBottom;
    for (int k = 0; k < count; ++k) {
        const int n = spans[k].step, top = std::max<int>(spans[k].top, 0);
        int colour = spans[k].shade + (n > FogStart ? n - FogStart : 0);
        if (n >= targetFirst && n < targetEnd) {
            const int32_t sx = frame.originX - n * dX, sy = frame.originY - n * dY;
            for (int i = 0; i <= frame.lastTarget; ++i) {
                if (view.TargetMinX[size_t(i)] < sx && sx < view.TargetMaxX[size_t(i)] &&
                    view.TargetMinY[size_t(i)] < sy && sy < view.TargetMaxY[size_t(i)]) {
                    view.SightedTarget = int16_t(i);
                    colour = TargetColour;
                }
            }
        }
        starts[bottom] = uint16_t(1 + uint8_t(colour));
        bottom = top - 1;
    }
    if (bottom > 0) starts[bottom] = 1 + SkyColour;
    uint8_t* column = frame.video + x;
    uint8_t colour = 0;
    for (int row = viewBottom; row >= 0; --row) {
        colour = starts[row] ? uint8_t(starts[row] - 1) : colour;
        column[row * Width] = colour;
    }
    column[0] = 0;
}

template <typename TexelCode>
void CastRays(View& view, const Frame<TexelCode>& frame, int heading, int stride) {
    const int limit = heading - RaysRight;
    for (int x = FirstColumn, a = heading + RaysLeft; a >= limit; x += stride, a -= stride) CastRay(view, frame, x, a);
}

}  // namespace

void RenderView(View& view, const world::World& world, const world::TargetState& targets) {
    machine::SetColourRegister(0, 0);
    const int lastTarget = std::min<int>(targets.LastTarget, world::TargetSlots - 1);
    for (int i = 0; i <= lastTarget; ++i) {
        const world::Target& t = targets.Targets[size_t(i)];
        view.TargetMinX[size_t(i)] = t.X - TargetHalfSide;
        view.TargetMaxX[size_t(i)] = t.X + TargetHalfSide;
        view.TargetMinY[size_t(i)] = t.Y - TargetHalfSide;
        view.TargetMaxY[size_t(i)] = t.Y + TargetHalfSide;
    }
    const TerrainLayout& built = view.layout;
    if (!built.built || built.shapeHeight != world.tables.ShapeHeight || built.depthScale != world.tables.DepthScale)
        BuildLayout(view.layout, world);

    // Play keeps the player inside 60000..690000, so every ray stays on the
    // map; a position off the terrain is seen from its nearest edge.
    const world::Player& player = world.player;
    const int32_t originX = std::clamp(player.PlayerX, RayLow, RayHigh);
    const int32_t originY = std::clamp(player.PlayerY, RayLow, RayHigh);
    // The angle tables reach 192 steps past a turn either way; further out
    // the same angle one turn closer.
    int heading = player.Heading;
    if (heading - RaysRight < world::AngleMin || heading + RaysLeft > world::AngleMax)
        heading = (heading % world::AngleTurn + world::AngleTurn) % world::AngleTurn;
    // A stride of 0 (before the game set-up) would never finish the frame.
    const int stride = std::max<int>(view.ColumnStep, 1);
    const TerrainLayout& layout = view.layout;
    const auto& scales = world.tables.DepthScale;
    StepScale steps[MostSteps + 1] = {};
    for (int n = 1; n <= MostSteps; ++n)
        steps[n] = StepScale{uint64_t(uint16_t(scales[size_t(n)])) * Over127, scales[size_t(n)]};
    if (layout.narrow) {
        const Frame<uint16_t> frame{machine::VideoMemory(), layout.narrowTexels.data(), layout.cellBase.data(),
                                    steps, &world.tables, originX, originY, lastTarget};
        CastRays(view, frame, heading, stride);
    } else {
        const Frame<uint32_t> frame{machine::VideoMemory(), layout.wideTexels.data(), layout.cellBase.data(),
                                    steps, &world.tables, originX, originY, lastTarget};
        CastRays(view, frame, heading, stride);
    }
}

void DrawView(View& view, const world::World& world, const world::TargetState& targets) {
    PaceFrame(view.pacing);
    RenderView(view, world, targets);
}

}  // namespace view
