/*
 * Turns SDL controller events into the pointer moves, button bits and keys that a mouse and
 * keyboard would give. OnGamepadEvent sorts the events: arrivals and removals fill and free the
 * slots in `pads`, presses become keys, and triggers and stick change the shared state under its
 * lock. `pads` also remembers what single events do not tell, namely whether the stick holds the
 * pointer and which detail level was sent last.
 */
#include "gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "rounding.h"
#include "state.h"

namespace machine {
namespace {

constexpr int MaxPads = 8;
constexpr char DetailKeys[] = "xycvXYCV";  // detail levels 1 to 8

struct Pads {
    SDL_GameController* open[MaxPads] = {};
    bool stickActive = false;  // the stick, not the mouse, placed the pointer
    int detail = 1;            // the game starts at level 1
} pads;

// `index` is SDL's device index, whereas Close takes the instance id: SDL's added and removed
// events carry these two different numbers in the same field.
void Open(int index) {
    if (!SDL_IsGameController(index)) return;
    for (SDL_GameController*& slot : pads.open) {
        if (slot) continue;
        // A failed open leaves the slot null and so free for the next controller. With all 8 slots
        // taken a new one is ignored.
        slot = SDL_GameControllerOpen(index);
        return;
    }
}

void Close(SDL_JoystickID id) {
    for (SDL_GameController*& slot : pads.open) {
        // The loop does not stop at the first match: SDL counts the opens of a controller, so each
        // slot that holds it needs its own close.
        if (!slot || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) != id) continue;
        SDL_GameControllerClose(slot);
        slot = nullptr;
    }
}

// -1 to 1 beyond the dead zone, 0 inside it.
double Deflection(int16_t value) {
    const int32_t magnitude = std::abs(int32_t(value));
    if (magnitude <= StickDeadZone) return 0.0;
    // Measured from the edge of the dead zone, so the pointer starts without a jump: 16000 gives
    // 8000 / 24767, about 0.32. -32768 comes out slightly above 1, hence the min below.
    const double beyond = double(magnitude - StickDeadZone) / double(32767 - StickDeadZone);
    return value < 0 ? -std::min(beyond, 1.0) : std::min(beyond, 1.0);
}

// An axis event carries one axis only, so both are read from the controller to get the whole
// offset.
void FollowStick(SDL_GameController* pad) {
    const double dx = Deflection(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
    const double dy = Deflection(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    const bool active = dx != 0.0 || dy != 0.0;
    // Back in the dead zone, the pointer returns to the centre once; after
    // that the mouse has it again.
    if (!active && !pads.stickActive) return;
    pads.stickActive = active;
    SharedState& s = State();
    LockState(s);
    // The stick's rest is the pointer's neutral point, where a mouse let go
    // returns too.
    const int32_t centreX = 320, centreY = 100;
    // The distance to the far edge scales both directions alike: were maxX 639, full right would
    // give 320 + 319 = 639 and full left 1.
    MoveMouseTo(centreX + int32_t(RoundNearest(Extended(dx) * (s.maxX - centreX))),
                centreY + int32_t(RoundNearest(Extended(dy) * (s.maxY - centreY))));
    UnlockState(s);
}

void SetButton(int32_t bit, bool down) {
    SharedState& s = State();
    LockState(s);
    // Only the given bit changes, so releasing one trigger leaves the other's button held.
    s.buttons = down ? (s.buttons | bit) : (s.buttons & ~bit);
    UnlockState(s);
}

void Press(Uint8 button) {
    char key = 0;
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: key = ' '; break;
        case SDL_CONTROLLER_BUTTON_B: key = 's'; break;
        case SDL_CONTROLLER_BUTTON_X: key = 'm'; break;
        case SDL_CONTROLLER_BUTTON_Y: key = 'l'; break;
        case SDL_CONTROLLER_BUTTON_START: key = 27; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: key = '8'; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: key = '2'; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: key = '4'; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: key = '6'; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            // The clamp keeps the index inside the eight keys; at level 1 another press sends 'x'
            // again.
            pads.detail = std::max(1, pads.detail - 1);
            key = DetailKeys[pads.detail - 1];
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            pads.detail = std::min(8, pads.detail + 1);
            key = DetailKeys[pads.detail - 1];
            break;
        default: return;
    }
    PushKey(&key, 1);
}

}  // namespace

void StartGamepads() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;  // no controllers: the mouse still flies
    for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
}

bool OnGamepadEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: Open(event.cdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED: Close(event.cdevice.which); return true;
        case SDL_CONTROLLERBUTTONDOWN: Press(event.cbutton.button); return true;
        // Keys are sent on the press alone, but the release still counts as handled.
        case SDL_CONTROLLERBUTTONUP: return true;
        case SDL_CONTROLLERAXISMOTION: {
            SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.caxis.which);
            if (!pad) return true;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) SetButton(1, event.caxis.value >= TriggerPressed);
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) SetButton(2, event.caxis.value >= TriggerPressed);
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) FollowStick(pad);
            return true;
        }
        default: return false;
    }
}

void ForgetGamepads() { pads = Pads{}; }

void PollGamepads() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) OnGamepadEvent(event);
}

}  // namespace machine
