// The three targets that drift across the world: what the game moves and
// the view paints, so both subsystems read it from here.
#pragma once

#include <array>
#include <cstdint>

namespace world {

struct Target {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t VX = 0;  // world units per pass
    int32_t VY = 0;
};

constexpr int TargetSlots = 11;

struct TargetState {
    std::array<Target, TargetSlots> Targets{};
    int16_t LastTarget = 0;  // slots 0..LastTarget are live
    int16_t MiniMapOn = 0;
    int16_t OwnMarkerX = 0;  // the own dot last drawn
    int16_t OwnMarkerY = 0;
};

}  // namespace world
