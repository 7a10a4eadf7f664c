// The three targets that drift across the world and bounce off the edges of
// their square, and the mini-map in the cockpit that shows them.
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"
#include "world.h"

namespace play {

struct Target {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t VX = 0;  // world units per pass
    int32_t VY = 0;
};

constexpr int TargetSlots = 11;

// Mini-map box, inclusive.
constexpr int MapLeft = 273, MapTop = 133, MapRight = 317, MapBottom = 177;

struct TargetState {
    std::array<Target, TargetSlots> Targets{};
    int16_t LastTarget = 0;  // slots 0..LastTarget are live
    int16_t MiniMapOn = 0;
    int16_t OwnMarkerX = 0;  // the own dot last drawn
    int16_t OwnMarkerY = 0;
};

struct Dot {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Dot&) const = default;
};

// The mini-map pixel of a world position: 14000 units to the pixel.
Dot MapDot(int32_t x, int32_t y);

// New random positions and velocities for every live target; the map box
// goes back to its background (also while the map is hidden).
void PlaceTargets(TargetState& targets, machine::Random& random);

// One pass of motion with the bounces; with the map on, the dots that change
// pixel and the own dot after each target.
void UpdateTargets(TargetState& targets, const world::Player& player, machine::Random& random);

}  // namespace play
