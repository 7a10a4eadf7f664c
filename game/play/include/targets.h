// The three targets that drift across the world and bounce off the edges of
// their square, and the mini-map in the cockpit that shows them.
#pragma once

#include <array>
#include <cstdint>

#include "random.h"
#include "target_state.h"
#include "world.h"

namespace play {

// Mini-map box, inclusive.
constexpr int MapLeft = 273, MapTop = 133, MapRight = 317, MapBottom = 177;

struct Dot {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Dot&) const = default;
};

// The mini-map pixel of a world position: 14000 units to the pixel.
Dot MapDot(int32_t x, int32_t y);

// New random positions and velocities for every live target; the map box
// goes back to its background (also while the map is hidden).
void PlaceTargets(world::TargetState& targets, machine::Random& random);

// One pass of motion with the bounces; with the map on, the dots that change
// pixel and the own dot after each target.
void UpdateTargets(world::TargetState& targets, const world::Player& player, machine::Random& random);

}  // namespace play
