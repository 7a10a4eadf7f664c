#include "renderer.h"

#include <algorithm>
#include <bit>
#include <span>

#include "pacing.h"
#include "palette.h"
#include "screen.h"

namespace view {
namespace {

constexpr int Width = machine::ScreenWidth;
constexpr int TownCode = 9;

// Shade and height-table entry of one texel of one map code, by the view's
// rule: codes 6 to 8 turn the shape (not the ground) about the diagonal; a
// town stands on its own heights, H = f + ShapeHeight(1) up to 127, else
// ShapeHeight(f AND 127) + ShapeHeight(1), so a town value above 127 has an
// entry of its own.
uint32_t TexelOf(TerrainLayout& layout, const world::Terrain& terrain, int code, int tx, int ty) {
    if (code == TownCode) {
        const int16_t f = world::At(terrain.TownTile, tx, ty);
        if (f <= 127) return uint16_t(f) | 1u << 16;
        auto& town = layout.townAbove127;
        const auto index = uint32_t(std::find(town.begin(), town.end(), f) - town.begin());
        if (index == town.size()) town.push_back(f);
        return uint16_t(f) | (128 + index) << 16;
    }
    const world::Tile& shape = terrain.ShapeTile[size_t(code >= 6 ? code - 3 : code)];
    const int t = code >= 6 ? world::At(shape, ty, tx) : world::At(shape, tx, ty);
    return uint16_t(world::At(terrain.GroundTile, tx, ty)) | uint32_t(std::clamp(t, 0, 127)) << 16;
}

void BuildLayout(TerrainLayout& layout, const world::Terrain& terrain) {
    layout.wideTexels.assign(size_t(TownCode + 1) * world::TileTexels, 0);
    for (int code = 1; code <= TownCode; ++code)
        for (int texel = 0; texel < world::TileTexels; ++texel)
            layout.wideTexels[size_t(code * world::TileTexels + texel)] =
                TexelOf(layout, terrain, code, texel % world::TileSide, texel / world::TileSide);
    layout.fits = std::all_of(layout.wideTexels.begin(), layout.wideTexels.end(), [](uint32_t t) { return t < 1u << 24 && (t & 0xFF00u) == 0; });
    layout.narrowTexels.clear();
    if (layout.fits)
        for (uint32_t t : layout.wideTexels) layout.narrowTexels.push_back(uint16_t(t | t >> 8));
    for (size_t cell = 0; cell < layout.cellBase.size(); ++cell)
        layout.cellBase[cell] = terrain.TileMap[cell] >= 1 && terrain.TileMap[cell] <= TownCode ? terrain.TileMap[cell] * world::TileTexels : -1;
    layout.built = true;
}

// x div 127 as a multiply and a shift, exact for every x below 2^31: the
// multiplier exceeds 2^38 / 127 by 119 / 127, and x x 119 < 2^38.
inline uint32_t Over127(uint32_t x) { return uint32_t(uint64_t(x) * 2164392969u >> 38); }

// Top = s - (s x H) div 127, kept as 16 bits; unsigned while the frame's
// scales and heights are not negative (the narrow frames), else signed.
inline int32_t TopOf(int32_t s, int32_t h, uint16_t) { return int16_t(s - int32_t(Over127(uint32_t(s) * uint32_t(h)))); }
inline int32_t TopOf(int32_t s, int32_t h, uint32_t) { return int16_t(s - s * int16_t(h) / 127); }
inline int32_t ShadeOf(uint16_t t) { return t & 0xFF; }
inline int32_t ShadeOf(uint32_t t) { return int16_t(t); }
inline uint32_t EntryOf(uint16_t t) { return t >> 8; }
inline uint32_t EntryOf(uint32_t t) { return t >> 16; }

// An offset o in a cell is held as o x TexelMagic: its top byte is the texel
// o div 235 (exact over a cell), and a ray step subtracts a constant.
constexpr uint32_t TexelMagic = 71393;
constexpr uint32_t CellSpan = uint32_t(world::CellSize) * TexelMagic;
static_assert([] {
    for (uint32_t o = 0; o < uint32_t(world::CellSize); ++o)
        if ((o * TexelMagic) >> 24 != o / uint32_t(world::TexelSize)) return false;
    return true;
}());

// The ray ends after the first sample outside [RayLow, RayHigh] on an axis.
int LastStepOnAxis(int32_t origin, int32_t d) {
    return d > 0 ? int((origin - RayLow) / d + 1) : d < 0 ? int((RayHigh - origin) / -d + 1) : MostSteps;
}

// The columns, one ray each, front to back, by the plain rule: a sample
// draws when its Top lies above every Top drawn before and above ViewBottom;
// a sample without terrain keeps the previous Top and so never draws.  The
// samples are listed without a branch on whether they draw (it would
// mispredict), then their spans written.  Only the targets whose square
// meets the ray's extent are tested at a drawn span.
template <typename Texel>
void CastRays(View& view, const world::Tables& tables, const Texel* texels, const TerrainLayout& layout,
              const int32_t* scales, int32_t originX, int32_t originY, int heading, int stride, int lastTarget) {
    const int32_t *const cellBase = layout.cellBase.data(), *const heights = layout.heights.data();
    const int32_t originCell = originY / world::CellSize * world::MapSide + originX / world::CellSize;
    const uint32_t originPx = uint32_t(originX % world::CellSize) * TexelMagic, originPy = uint32_t(originY % world::CellSize) * TexelMagic;
    for (int x = FirstColumn, a = heading + RaysLeft; a >= heading - RaysRight; x += stride, a -= stride) {
        const int32_t dX = tables.RaySin(a), dY = tables.RayCos(a);
        const int viewBottom = std::min<int>(tables.ViewBottom[size_t(x)], machine::ScreenHeight - 1);
        const int last = viewBottom <= 0 ? 0 : std::min({MostSteps, LastStepOnAxis(originX, dX), LastStepOnAxis(originY, dY)});
        int32_t cell = originCell;
        uint32_t px = originPx, py = originPy;
        const uint32_t stepX = uint32_t(dX) * TexelMagic, stepY = uint32_t(dY) * TexelMagic;
        auto tileOf = [&] { return cellBase[cell] >= 0 ? texels + cellBase[cell] : nullptr; };
        const Texel* tile = tileOf();
        struct Span { int16_t top, shade, step; } spans[MostSteps + 1];
        int count = 0, limit = viewBottom - 1;  // a sample draws when Top <= limit
        int32_t top = 0, shade = 0;
        // The ray ends once the column is full: no free row left below row 1.
        for (int n = 1; n <= last && (limit > 0 || count == 0); ++n) {
            px -= stepX, py -= stepY;  // a step is far shorter than a cell: at most one over
            if (px >= CellSpan) px += dX > 0 ? CellSpan : -CellSpan, cell += dX > 0 ? -1 : 1, tile = tileOf();
            if (py >= CellSpan) py += dY > 0 ? CellSpan : -CellSpan, cell += dY > 0 ? -world::MapSide : world::MapSide, tile = tileOf();
            if (tile) {
                const Texel texel = tile[(py >> 24 << 7) | px >> 24];
                shade = ShadeOf(texel);
                top = std::max(0, TopOf(scales[n], shade + heights[EntryOf(texel)], texel));
            }
            spans[count] = {int16_t(top), int16_t(shade), int16_t(n)};
            count += top <= limit;
            limit = std::min(limit, top - 1);
        }
        const int32_t nearX = originX - dX, farX = originX - last * dX, nearY = originY - dY, farY = originY - last * dY;
        uint32_t near = 0;
        for (int i = 0; i <= lastTarget; ++i)
            near |= uint32_t(view.TargetMinX[size_t(i)] < std::max(nearX, farX) && std::min(nearX, farX) < view.TargetMaxX[size_t(i)] &&
                             view.TargetMinY[size_t(i)] < std::max(nearY, farY) && std::min(nearY, farY) < view.TargetMaxY[size_t(i)]) << i;
        uint8_t* const column = machine::VideoMemory() + x;
        int bottom = viewBottom;
        for (const Span& span : std::span(spans, size_t(count))) {
            const int n = span.step;
            int colour = n > FogStart ? span.shade + n - FogStart : span.shade;
            for (uint32_t m = near; m; m &= m - 1) {
                const int i = std::countr_zero(m);
                const int32_t sx = originX - n * dX, sy = originY - n * dY;
                if (view.TargetMinX[size_t(i)] < sx && sx < view.TargetMaxX[size_t(i)] &&
                    view.TargetMinY[size_t(i)] < sy && sy < view.TargetMaxY[size_t(i)])
                    view.SightedTarget = int16_t(i), colour = TargetColour;
            }
            // Four rows a step, from the bottom up: the rows it may write
            // above Top are written again by the spans and sky above.
            int row = bottom;
            for (; row >= std::max<int>(span.top, 3); row -= 4)
                for (int k = 0; k < 4; ++k) column[(row - k) * Width] = uint8_t(colour);
            for (; row >= span.top; --row) column[row * Width] = uint8_t(colour);
            bottom = span.top - 1;
        }
        for (int row = 1; row <= bottom; ++row) column[row * Width] = SkyColour;
        column[0] = 0;
    }
}

}  // namespace

void RenderView(View& view, const world::World& world, const world::TargetState& targets) {
    machine::SetColourRegister(0, 0);
    const int lastTarget = std::min<int>(targets.LastTarget, world::TargetSlots - 1);
    for (size_t i = 0; int(i) <= lastTarget; ++i) {
        view.TargetMinX[i] = targets.Targets[i].X - TargetHalfSide, view.TargetMaxX[i] = targets.Targets[i].X + TargetHalfSide;
        view.TargetMinY[i] = targets.Targets[i].Y - TargetHalfSide, view.TargetMaxY[i] = targets.Targets[i].Y + TargetHalfSide;
    }
    TerrainLayout& layout = view.layout;
    if (!layout.built) BuildLayout(layout, world.terrain);
    // The level's heights; a town entry holds ShapeHeight(f AND 127) +
    // ShapeHeight(1) - f, as H adds Shade = f back.
    const auto& sh = world.tables.ShapeHeight;
    layout.heights.assign(sh.begin(), sh.end());
    for (int16_t f : layout.townAbove127) layout.heights.push_back(sh[size_t(f & 127)] + sh[1] - f);
    int32_t scales[MostSteps + 1] = {};
    std::copy(world.tables.DepthScale.begin() + 1, world.tables.DepthScale.begin() + MostSteps + 1, scales + 1);
    // Narrow frames keep every H (at most 255 + 2 x ShapeHeight) and s x H
    // non-negative and within 16 and 31 bits.
    layout.narrow = layout.fits && std::all_of(scales + 1, scales + MostSteps + 1, [](int32_t s) { return s >= 0; }) &&
                    std::all_of(sh.begin(), sh.end(), [](int16_t v) { return v >= 0 && v <= (INT16_MAX - 255) / 2; });
    // Play keeps the player inside 60000..690000, so every ray stays on the
    // map; a position off the terrain is seen from its nearest edge.
    const int32_t originX = std::clamp(world.player.PlayerX, RayLow, RayHigh);
    const int32_t originY = std::clamp(world.player.PlayerY, RayLow, RayHigh);
    // The angle tables reach 192 steps past a turn either way; further out
    // the same angle one turn closer.
    int heading = world.player.Heading;
    if (heading - RaysRight < world::AngleMin || heading + RaysLeft > world::AngleMax)
        heading = (heading % world::AngleTurn + world::AngleTurn) % world::AngleTurn;
    // A stride of 0 (before the game set-up) would never finish the frame.
    const int stride = std::max<int>(view.ColumnStep, 1);
    if (layout.narrow)
        CastRays(view, world.tables, layout.narrowTexels.data(), layout, scales, originX, originY, heading, stride, lastTarget);
    else
        CastRays(view, world.tables, layout.wideTexels.data(), layout, scales, originX, originY, heading, stride, lastTarget);
}

void DrawView(View& view, const world::World& world, const world::TargetState& targets) {
    PaceFrame(view.pacing);
    RenderView(view, world, targets);
}

}  // namespace view
