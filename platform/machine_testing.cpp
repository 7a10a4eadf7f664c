/*
 * Lets a test drive the machine inside its own process, headless and with a virtual clock.
 * ResetMachine comes first: its first call starts the machine, and later calls put the same shared
 * state back to a known beginning. The other functions then feed that state with scripted events,
 * keys and mouse positions, or read it back.
 */
#include "machine_testing.h"

#include <signal.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "headless.h"
#include "state.h"

namespace machine::testing {

void ResetMachine(std::string_view clock, bool mousePresent) {
    static bool started = false;
    // StartMachine reads the environment, so it is prepared first: an inherited SKYVOX_MACHINE_FD
    // would attach the test to another run's state instead of creating one.
    if (!started) {
        unsetenv("SKYVOX_MACHINE_FD");
        setenv("SKYVOX_VIDEO", "headless", 1);
        unsetenv("SKYVOX_INPUT");
        unsetenv("SKYVOX_CAPTURE");
        unsetenv("SKYVOX_TRANSCRIPT");
        unsetenv("SKYVOX_CLOCK");
        StartMachine("test");
        // Children the test starts must get a machine of their own, and the
        // test program keeps the signals and orphans as the test runner set them.
        unsetenv("SKYVOX_MACHINE_FD");
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) signal(number, SIG_DFL);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        started = true;
    }
    SharedState& s = State();
    s.closeRequested = 0;
    s.endStatus = -1;
    s.endReported = 0;
    SetMode(Mode::Text);
    ForgetDefaultColours();
    DefaultPalette(s.registers);
    s.ringCount = s.ringHead = 0;
    s.mousePresent = mousePresent;
    s.mouseX = 320, s.mouseY = 100, s.minX = 0, s.maxX = 639, s.minY = 0, s.maxY = 199, s.buttons = 0;
    s.virtualMicros = 0;
    if (!ParseClock(clock, s.startHundredths)) throw std::invalid_argument("clock must be HH:MM:SS.hh");
    s.eventCount = s.nextEvent = 0;
    // With no script loaded the last event lies some 36,000 years ahead, beyond a test's clock.
    s.lastEventMicros = int64_t(1) << 60;
    s.closeRequested = 0;
    s.endStatus = -1;
    s.endReported = 0;
    s.capturePath[0] = s.transcriptPath[0] = 0;
    readFailsFrom = -1;
}

void SetScript(std::string_view script) {
    SharedState& s = State();
    s.eventCount = s.nextEvent = 0;
    s.lastEventMicros = 0;
    std::string error;
    if (!ParseScript(script, s, error)) throw std::invalid_argument(error);
    // Script times count from the script's start, so they move to the present clock: an event at
    // 500000 loaded at 2000000 falls due at 2500000.
    int64_t now = s.virtualMicros.load();
    for (int i = 0; i < s.eventCount; ++i) s.events[i].micros += now;
    s.lastEventMicros += now;
}

void PushKeys(std::string_view keys) {
    for (char c : keys) PushKey(&c, 1);
}

void PushExtendedKey(char scanCode) {
    // The length is passed along because the key begins with a zero byte; Up is {0, 72}.
    char key[2] = {0, scanCode};
    PushKey(key, 2);
}

void SetMouse(int x, int y, bool left, bool right) {
    MoveMouseTo(x, y);
    State().buttons = (left ? 1 : 0) | (right ? 2 : 0);
}

int KeysWaiting() { return State().ringCount; }
int64_t VirtualMicros() { return State().virtualMicros.load(); }

void SetCapturePath(const std::string& folder) {
    // A longer path is cut at PathSize - 1 bytes; a shorter one is padded with zeros, so nothing
    // of an earlier path remains.
    std::strncpy(State().capturePath, folder.c_str(), PathSize - 1);
}
void SetTranscriptPath(const std::string& file) {
    std::strncpy(State().transcriptPath, file.c_str(), PathSize - 1);
}
void FailReadsFrom(int64_t offset) { readFailsFrom = offset; }

double PresentFrames(int frames, int width, int height, int framesPerSecond) {
    return TimePresentation(frames, width, height, framesPerSecond);
}

void DieHoldingTheLock() {
    // SIGKILL runs no handler or exit hook, so the lock stays held by a dead process, the case the
    // robust mutex exists for.
    LockState(State());
    for (;;) raise(SIGKILL);
}

}  // namespace machine::testing
