// The world as the in-process tests see it: built as start-up builds it,
// and the ViewBottom table written out as the oracle of the view's edge.
// Header-only: its users link the game.
#pragma once

#include <array>
#include <memory>

#include "machine_testing.h"
#include "screen.h"
#include "world.h"

namespace testsupport {

// A world built on a fresh headless machine whose clock reads `clock` (the
// clock seeds the random generator, so one clock gives one world).
inline std::unique_ptr<world::World> BuildWorldAt(const char* clock) {
    machine::testing::ResetMachine(clock);
    machine::SetMode(machine::Mode::Vga256);
    auto w = std::make_unique<world::World>();
    world::BuildWorld(*w);
    return w;
}

// The lowest row the view draws in column x: 179, 129 above the mini-map,
// the compass's round edge in the 50 columns on the left.
inline int ExpectedViewBottom(int x) {
    static constexpr std::array<int, 50> left = {
        179, 152, 148, 147, 145, 144, 143, 142, 141, 140, 139, 139, 138, 138, 138, 137, 137,
        136, 136, 136, 136, 135, 135, 135, 135, 135, 135, 135, 135, 135, 136, 136, 136, 136,
        137, 137, 138, 138, 138, 139, 139, 140, 141, 142, 143, 144, 145, 147, 148, 152};
    if (x < 50) return left[size_t(x)];
    return x >= 270 && x <= 318 ? 129 : 179;
}

}  // namespace testsupport
