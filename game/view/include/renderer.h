// The pilot's view: one ray per drawn column through the height field, the
// samples projected and filled front to back, targets painted red, sky above.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pacing.h"
#include "target_state.h"
#include "world.h"

namespace view {

constexpr int FirstColumn = 20;
constexpr int RaysLeft = 140;   // the leftmost ray looks Heading + 140
constexpr int RaysRight = 139;  // the rightmost Heading - 139
constexpr int MostSteps = 131;
constexpr int32_t RayLow = 30000;
constexpr int32_t RayHigh = 720000;
constexpr int FogStart = 60;
constexpr int32_t TargetHalfSide = 300;
constexpr int HorizonHeight = 127;  // the height that projects to row 0

// What the view samples, per map code and texel: the height H and the colour
// Shade, laid out for the ray loop.  Derived from the tiles and ShapeHeight;
// rebuilt whenever ShapeHeight differs from the one it was built for.  Two
// bytes a texel while every H and Shade fits in a byte (the real world at
// every flight level), so the layout stays in the second-level cache.
struct TerrainLayout {
    bool built = false;
    bool narrow = false;
    std::array<int16_t, 128> shapeHeight{};  // the tables it was built for
    std::array<int16_t, 211> depthScale{};
    std::vector<uint16_t> narrowTexels;  // code * 16384 + ty * 128 + tx: H | Shade << 8
    std::vector<uint32_t> wideTexels;    // the same, H | Shade << 16, for any other tiles
    std::array<int32_t, world::MapSide * world::MapSide> cellBase{};  // texel offset, -1 for no terrain
};

struct View {
    int16_t ColumnStep = 0;
    int16_t SightedTarget = 0;
    std::array<int32_t, world::TargetSlots> TargetMinX{}, TargetMaxX{}, TargetMinY{}, TargetMaxY{};
    Pacing pacing;
    TerrainLayout layout;
};

// Paces the frame, then draws it.
void DrawView(View& view, const world::World& world, const world::TargetState& targets);

// The frame without the pacing: register 0 to black, the target squares,
// the columns.
void RenderView(View& view, const world::World& world, const world::TargetState& targets);

}  // namespace view
