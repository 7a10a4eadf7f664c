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

// What the view samples, laid out once for the ray loop and the same at
// every flight level: per map code and texel its colour Shade and an entry
// of the frame's height table, H = Shade + heights[entry] (entries 0 to 127
// are ShapeHeight; from 128, a town value above 127 stands for itself).
struct TerrainLayout {
    bool narrow = false;  // this frame reads narrowTexels
    // code * 16384 + ty * 128 + tx: Shade | entry << 8; empty unless every
    // Shade and entry fits a byte.
    std::vector<uint16_t> narrowTexels;
    std::vector<uint32_t> wideTexels;    // the same, Shade | entry << 16; empty until the first frame
    std::vector<int32_t> heights;        // this frame's height table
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
