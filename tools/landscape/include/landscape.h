// What the asset makers that picture the game share: a headless machine of
// their own whose clock, and so whose world, is fixed, and the game's view of
// that world drawn by the game's own renderer, so the same bytes come out on
// every run.
#pragma once

#include <cstdint>
#include <memory>

#include "renderer.h"
#include "target_state.h"
#include "world.h"

namespace landscape {

// Starts a headless machine at 12:00:00.00 for the tool `name`, whatever the
// environment says about scripts, captures or a run it was started in.
void StartOwnMachine(const char* name);

// The world at 12:00:00.00 seen from the player's start at `flightLevel`, in
// colour scheme 1, every column drawn, no targets.
struct Landscape {
    std::unique_ptr<world::World> world;
    std::unique_ptr<view::View> view;
    world::TargetState noTargets;
};
Landscape BuildLandscape(int16_t flightLevel);

// The screen cleared, then the view from where the player is now.
void DrawLandscape(Landscape& landscape);

}  // namespace landscape
