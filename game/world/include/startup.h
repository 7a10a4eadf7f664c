// skyvox's start-up: the intro, the mouse, then the world.
#pragma once

#include "world.h"

namespace world {

// Runs the intro, checks for the mouse driver and builds the world.  Returns
// false when there is no mouse driver: the user has then been told and has
// answered the prompt, nothing of the world is built, and the program ends.
// On true the screen is in the 256-colour mode, cleared, every register
// black, the mouse cursor hidden and its range set.
bool StartUp(World& world);
// The same after the intro: the mouse, then the world.
bool StartUpAfterIntro(World& world);

}  // namespace world
