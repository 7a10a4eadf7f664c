/*
 * Runs the optional intro, then sets the screen mode and stops early without a mouse driver;
 * otherwise it prepares the mouse and builds the world.
 */
#include "startup.h"

#include "mouse.h"
#include "programs.h"
#include "screen.h"
#include "settings.h"
#include "text.h"

namespace world {
namespace {

constexpr int16_t DriverPresent = -1;

// Told in the mode's default colours: the palette is still untouched.
void ReportMissingMouse() {
    machine::Print("Mouse not found", true);
    machine::Print("? ");
    machine::ReadLine();
}

}  // namespace

bool StartUp(World& world) {
    if (machine::CurrentSettings().intro) machine::RunProgram("tunegate.exe");
    return StartUpAfterIntro(world);
}

bool StartUpAfterIntro(World& world) {
    machine::SetMode(machine::Mode::Vga256);
    // Checked before BuildWorld, which blackens every register and would make the message
    // unreadable.
    if (MouseReset() != DriverPresent) {
        ReportMissingMouse();
        return false;
    }
    MouseShow();
    MouseSetRange(0, 0, 630, 199);
    MouseHide();
    BuildWorld(world);
    return true;
}

}  // namespace world
