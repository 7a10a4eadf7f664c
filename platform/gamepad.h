// Game controllers, hot-plugged, through SDL's game-controller API: the left
// stick sets the pointer's offset from the centre as the mouse does (a dead
// zone around the middle), the triggers are the mouse buttons (left
// descends, right climbs), the south button fires, the d-pad sends 8, 2, 4
// and 6, east the stride (s), west the map (m), north the colour scheme (l),
// the shoulders the detail level down and up, Start is Escape.
#pragma once

#include <cstdint>

union SDL_Event;

namespace machine {

constexpr int32_t StickDeadZone = 8000;     // of 32767
constexpr int32_t TriggerPressed = 16384;   // of 32767

// Opens the controllers there are; later ones arrive as events.
void StartGamepads();
// True when the event was a controller's (it is then handled).
bool OnGamepadEvent(const SDL_Event& event);
// Forgets the controllers and the state of the mapping.
void ForgetGamepads();
// Lets SDL read the controllers and handles what changed, for a back-end
// with no event loop of its own (the page): every event SDL has is taken.
void PollGamepads();

namespace testing {
// Drives the mapping without hardware (platform_testing): a virtual controller attached to
// SDL in this process, on the machine of machine_testing.h.  Buttons and
// axes are numbered as SDL's game controller numbers them.
bool AttachVirtualGamepad();
void SetVirtualGamepadButton(int button, bool down);
void SetVirtualGamepadAxis(int axis, int16_t value);
// Lets SDL deliver what changed and handles it.
void PumpGamepadEvents();
void DetachVirtualGamepad();
}  // namespace testing

}  // namespace machine
