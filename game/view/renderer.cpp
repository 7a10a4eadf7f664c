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

// Shade | entry << 16 of one texel of one map code, H = Shade + heights[entry].
// Codes 6 to 8 turn the shape (not the ground) about the diagonal.  A town
// stands on its own values: H = f + ShapeHeight(1) up to 127 (entry 1), else
// ShapeHeight(f AND 127) + ShapeHeight(1) (entry f, which RenderView fills).
uint32_t TexelOf(const world::Terrain& terrain, int code, int tx, int ty) {
    const int16_t f = world::At(terrain.TownTile, tx, ty);
    if (code == TownCode) return uint16_t(f) | uint32_t(f > 127 ? f : 1) << 16;
    const world::Tile& shape = terrain.ShapeTile[size_t(code >= 6 ? code - 3 : code)];
    const int t = code >= 6 ? world::At(shape, ty, tx) : world::At(shape, tx, ty);
    return uint16_t(world::At(terrain.GroundTile, tx, ty)) | uint32_t(std::clamp(t, 0, 127)) << 16;
}

// Two bytes a texel, Shade | entry << 8, while every Shade and entry fits a
// byte (the real world), so that the layout stays in the second-level cache.
void BuildLayout(TerrainLayout& layout, const world::Terrain& terrain) {
    layout.wideTexels.assign(size_t(TownCode + 1) * world::TileTexels, 0);
    for (size_t i = world::TileTexels; i < layout.wideTexels.size(); ++i)
        layout.wideTexels[i] = TexelOf(terrain, int(i) / world::TileTexels, int(i) % world::TileSide, int(i) / world::TileSide % world::TileSide);
    layout.heights.resize(std::max<size_t>(256, 1 + (*std::max_element(layout.wideTexels.begin(), layout.wideTexels.end()) >> 16)));
    if (std::all_of(layout.wideTexels.begin(), layout.wideTexels.end(), [](uint32_t t) { return t < 1u << 24 && (t & 0xFF00u) == 0; }))
        for (uint32_t t : layout.wideTexels) layout.narrowTexels.push_back(uint16_t(t | t >> 8));
}

// Top = s - (s x H) div 127 as 16 bits.  The narrow frames' scales and
// heights are not negative: the division is a multiply and a shift, exact
// for every product below 2^31 (the multiplier exceeds 2^38 / 127 by 119 /
// 127, and x x 119 < 2^38).
template <typename Texel>
int32_t TopOf(int32_t s, int32_t h) {
    if constexpr (sizeof(Texel) == 2) return int16_t(s - int32_t(uint64_t(uint32_t(s * h)) * 2164392969u >> 38));
    return int16_t(s - s * int16_t(h) / 127);
}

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
void CastRays(View& view, const world::World& world, const Texel* texels, const int32_t* heights, int32_t originX, int32_t originY,
              int heading, int stride, int lastTarget) {
    const world::Tables& tables = world.tables;
    // Kept as 32 bits: 16-bit scales could alias the spans, and be read again.
    int32_t scales[MostSteps + 1] = {};
    std::copy(tables.DepthScale.begin() + 1, tables.DepthScale.begin() + MostSteps + 1, scales + 1);
    uint8_t* const video = machine::VideoMemory();  // asked once: a call in the loop costs its registers
    // Target i's square meets [x0, x1] x [y0, y1], every bound strict.
    auto meets = [&view](int i, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        return view.TargetMinX[size_t(i)] < x1 && x0 < view.TargetMaxX[size_t(i)] && view.TargetMinY[size_t(i)] < y1 && y0 < view.TargetMaxY[size_t(i)];
    };
    for (int x = FirstColumn, a = heading + RaysLeft; a >= heading - RaysRight; x += stride, a -= stride) {
        const int32_t dX = tables.RaySin(a), dY = tables.RayCos(a);
        const int viewBottom = std::min<int>(tables.ViewBottom[size_t(x)], machine::ScreenHeight - 1);
        const int last = viewBottom <= 0 ? 0 : std::min({MostSteps, LastStepOnAxis(originX, dX), LastStepOnAxis(originY, dY)});
        int32_t cell = originY / world::CellSize * world::MapSide + originX / world::CellSize;
        uint32_t px = uint32_t(originX % world::CellSize) * TexelMagic, py = uint32_t(originY % world::CellSize) * TexelMagic;
        const uint32_t stepX = uint32_t(dX) * TexelMagic, stepY = uint32_t(dY) * TexelMagic;
        auto tileOf = [&] {
            const int code = world.terrain.TileMap[size_t(cell)];
            return code >= 1 && code <= TownCode ? texels + code * world::TileTexels : nullptr;
        };
        const Texel* tile = tileOf();
        // Eight bytes a span: the sample loop's store then scales its index
        // by eight instead of multiplying it by six (about 4 % of the frame).
        struct alignas(8) Span { int16_t top, shade, step; } spans[MostSteps + 1];
        int count = 0, limit = viewBottom - 1;  // a sample draws when Top <= limit
        int32_t top = 0, shade = 0;
        // The ray ends once the column is full: no free row left below row 1.
        for (int n = 1; n <= last && (limit > 0 || count == 0); ++n) {
            px -= stepX, py -= stepY;  // a step is far shorter than a cell: at most one over
            if (px >= CellSpan) px += dX > 0 ? CellSpan : -CellSpan, cell += dX > 0 ? -1 : 1, tile = tileOf();
            if (py >= CellSpan) py += dY > 0 ? CellSpan : -CellSpan, cell += dY > 0 ? -world::MapSide : world::MapSide, tile = tileOf();
            if (tile) {
                const Texel texel = tile[(py >> 24 << 7) | px >> 24];
                shade = sizeof(Texel) == 2 ? texel & 0xFF : int16_t(texel);
                top = std::max(0, TopOf<Texel>(scales[n], shade + heights[texel >> sizeof(Texel) * 4]));
            }
            spans[count] = {int16_t(top), int16_t(shade), int16_t(n)};
            count += top <= limit;
            limit = std::min(limit, top - 1);
        }
        const int32_t nearX = originX - dX, farX = originX - last * dX, nearY = originY - dY, farY = originY - last * dY;
        uint32_t near = 0;
        for (int i = 0; i <= lastTarget; ++i)
            near |= uint32_t(meets(i, std::min(nearX, farX), std::max(nearX, farX), std::min(nearY, farY), std::max(nearY, farY))) << i;
        uint8_t* const column = video + x;
        int bottom = viewBottom;
        for (const Span& span : std::span(spans, size_t(count))) {
            const int n = span.step;
            int colour = n > FogStart ? span.shade + n - FogStart : span.shade;
            for (uint32_t m = near; m; m &= m - 1)
                if (const int32_t sx = originX - n * dX, sy = originY - n * dY; meets(std::countr_zero(m), sx, sx, sy, sy))
                    view.SightedTarget = int16_t(std::countr_zero(m)), colour = TargetColour;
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
    if (layout.wideTexels.empty()) BuildLayout(layout, world.terrain);
    // The level's heights; a town's entry f holds ShapeHeight(f AND 127) +
    // ShapeHeight(1) - f, as H adds Shade = f back.
    const auto& sh = world.tables.ShapeHeight;
    for (int e = 0; e < int(layout.heights.size()); ++e) layout.heights[size_t(e)] = e < 128 ? sh[size_t(e)] : sh[size_t(e & 127)] + sh[1] - e;
    // Narrow frames keep every H (at most 255 + 2 x ShapeHeight) and s x H
    // non-negative and within 16 and 31 bits.
    const auto scales = std::span(world.tables.DepthScale).subspan(1, MostSteps);
    layout.narrow = !layout.narrowTexels.empty() && std::all_of(scales.begin(), scales.end(), [](int16_t s) { return s >= 0; }) &&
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
    auto cast = [&](const auto* texels) { CastRays(view, world, texels, layout.heights.data(), originX, originY, heading, stride, lastTarget); };
    layout.narrow ? cast(layout.narrowTexels.data()) : cast(layout.wideTexels.data());
}

void DrawView(View& view, const world::World& world, const world::TargetState& targets) {
    PaceFrame(view.pacing);
    RenderView(view, world, targets);
}

}  // namespace view
