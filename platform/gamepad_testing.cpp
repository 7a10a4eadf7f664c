// A virtual controller for the tests: SDL's virtual joystick in this
// process, through the same mapping as a real controller.
#include <SDL.h>

#include "gamepad.h"

namespace machine {
namespace testing {
namespace {
int virtualIndex = -1;
SDL_Joystick* virtualStick = nullptr;
}  // namespace

bool AttachVirtualGamepad() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                             SDL_CONTROLLER_BUTTON_MAX, 0);
    if (virtualIndex < 0) return false;
    virtualStick = SDL_JoystickOpen(virtualIndex);
    ForgetGamepads();
    PumpGamepadEvents();  // the device's arrival opens it
    return virtualStick != nullptr;
}

void SetVirtualGamepadButton(int button, bool down) { SDL_JoystickSetVirtualButton(virtualStick, button, down ? 1 : 0); }

void SetVirtualGamepadAxis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(virtualStick, axis, value); }

void PumpGamepadEvents() {
    SDL_GameControllerUpdate();
    PollGamepads();
}

void DetachVirtualGamepad() {
    SDL_JoystickClose(virtualStick);
    virtualStick = nullptr;
    SDL_JoystickDetachVirtual(virtualIndex);
    PumpGamepadEvents();
}

}  // namespace testing
}  // namespace machine
