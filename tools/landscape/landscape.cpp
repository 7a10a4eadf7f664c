/*
 * Pins the machine's surroundings, builds one world with its view, and draws that view on demand;
 * a tool calls the three functions in that order.
 */
#include "landscape.h"

#include <cstdlib>

#include "canvas.h"
#include "palette.h"
#include "programs.h"

namespace landscape {

void StartOwnMachine(const char* name) {
    // The environment has to be settled before StartMachine runs; the final 1 lets setenv replace
    // inherited values.
    unsetenv("SKYVOX_MACHINE_FD");
    unsetenv("SKYVOX_INPUT");
    unsetenv("SKYVOX_CAPTURE");
    unsetenv("SKYVOX_TRANSCRIPT");
    setenv("SKYVOX_VIDEO", "headless", 1);
    setenv("SKYVOX_CLOCK", "12:00:00.00", 1);
    machine::StartMachine(name);
}

Landscape BuildLandscape(int16_t flightLevel) {
    Landscape landscape;
    landscape.world = std::make_unique<world::World>();
    world::BuildWorld(*landscape.world);
    landscape.world->player.Altitude = flightLevel;
    // Takes the same level as the player's altitude, so change both together.
    world::BuildScaleTables(landscape.world->tables, flightLevel);
    view::LoadColourScheme1();
    landscape.view = std::make_unique<view::View>();
    landscape.view->ColumnStep = 1;
    landscape.noTargets.LastTarget = -1;
    return landscape;
}

void DrawLandscape(Landscape& landscape) {
    draw::ClearScreen();
    view::RenderView(*landscape.view, *landscape.world, landscape.noTargets);
}

}  // namespace landscape
