// Worlds for the game's tests: the real one (built once per process) and
// copies of it with a terrain of the test's own choosing; a fresh headless
// machine in the 256-colour mode; and the view drawn by the plain algorithm,
// to hold the fast renderer against.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game.h"
#include "renderer.h"
#include "screen.h"
#include "world.h"

namespace fixture {

// A fresh headless machine at `clock`, in the 256-colour mode.
void FreshScreen(const char* clock = "12:00:00.00");

// The world as start-up builds it (random tiles from a fixed seed reading).
const world::World& RealWorld();

// A copy of the real world (its tables and map) at the start position.
std::unique_ptr<world::World> CopyOfRealWorld();

// Every terrain cell code 1, every shape texel `shape`, every ground texel
// `ground`: level land whose samples all have the same height.
std::unique_ptr<world::World> FlatWorld(int shape = 1, int ground = 4);

// The game over `world`, set up as RunGame sets it up, on a fresh screen.
std::unique_ptr<play::Game> SetUpGame(world::World& world, const char* clock = "12:00:00.00");

// The whole screen, and one pixel of it.
std::vector<uint8_t> Screen();
inline int Pixel(int x, int y) { return machine::VideoMemory()[y * 320 + x]; }

// The height of the ground sample at texel (tx, ty) of a cell with map code
// 1 to 9, by the plain algorithm's rule, and the shade it is drawn in.
int SampleHeight(const world::World& world, int code, int tx, int ty, int& shade);

// The frame exactly as the plain algorithm draws it, straight into video
// memory, with no layout of its own.
void PlainRenderView(int16_t columnStep, int16_t& sightedTarget, const world::World& world,
                     const world::TargetState& targets);

}  // namespace fixture
