// The machine's state as the programs of one run share it: it lives in a
// memory file that the first program creates and every child maps.  Only
// platform/ sees this.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "machine.h"
#include "settings.h"

namespace machine {

constexpr uint32_t StateMagic = 0x534B5658;  // "SKVX"
constexpr int MaxVideoBytes = 640 * 200;
constexpr int MaxEvents = 20000;
constexpr int EventTextSize = 64;
constexpr int PathSize = 1024;

enum class EventKind : int32_t { Key, Mouse, Buttons, Snap, Close };

struct ScriptEvent {
    int64_t micros;  // virtual time since the run began
    EventKind kind;
    int32_t a, b;                // mouse x, y or buttons left, right
    char key[2];                 // the key as the buffer holds it
    int32_t keyLength;
    char name[EventTextSize];    // snap name
};

struct KeyCode {
    char text[2];
    int32_t length;
};

struct SharedState {
    uint32_t magic;
    uint32_t size;
    pthread_mutex_t lock;  // keyboard ring, mouse, script and clock

    // screen
    std::atomic<int32_t> mode;
    uint8_t video[MaxVideoBytes];
    uint8_t registers[768];
    int32_t cursorRow, cursorColumn, textColour;

    // keyboard type-ahead ring
    KeyCode ring[KeyBufferSize];
    int32_t ringHead, ringCount;

    // mouse driver
    int32_t mousePresent;
    int32_t mouseX, mouseY, minX, maxX, minY, maxY;
    int32_t buttons;  // bit 0 left, bit 1 right
    int32_t cursorVisible;

    // beeps sounded so far (the display plays the new ones)
    std::atomic<int64_t> beeps;

    // run control: a close of the window or the end of a headless run
    std::atomic<int32_t> closeRequested;
    std::atomic<int32_t> endStatus;   // -1 while the run goes on
    std::atomic<int32_t> endReported;

    // the programs of the run that are running now, for a forced close
    std::atomic<pid_t> programs[8];

    // the display process
    pid_t ownerPid;
    pid_t displayPid;
    std::atomic<int32_t> displayReady;  // 0 starting, 1 ready, -1 failed
    std::atomic<int32_t> displayWanted; // 0 text mode: hide the window

    Settings settings;  // the owner's, for every process of the run
    // Started without a terminal: the text mode shows in the window too.
    int32_t textInWindow;

    // headless machine
    int32_t headless;
    std::atomic<int64_t> virtualMicros;
    int64_t startHundredths;  // SKYVOX_CLOCK
    int64_t realStartMicros;  // real clock: when the run began
    int32_t eventCount, nextEvent;
    int64_t lastEventMicros;
    char capturePath[PathSize];
    char transcriptPath[PathSize];
    ScriptEvent events[MaxEvents];
};

SharedState& State();

// Runs the due script events and the end-of-run rules; every call that
// advances virtual time goes through here.
void AdvanceVirtual(int64_t micros);
void CheckRunEnd();
void WritePng(const char* path, const uint8_t* pixels, int width, int height,
              const uint8_t registers[768]);
void AppendTranscript(std::string_view text);
void PushKey(const char* text, int length);  // beeps when the buffer is full
// The same with the lock already held; false (and no beep) when full.
bool StoreKeyLocked(const char* text, int length);
void MoveMouseTo(int32_t x, int32_t y);

// The display process: shows the screen and feeds input, until the owner
// ends.  Returns only in the child after a fork, never in the owner.
[[noreturn]] void RunDisplay(SharedState& state);

// Hundredths since midnight for a time `micros` since midnight, quantised to
// the clock tick, wrapped to one day.
int64_t TickHundredths(int64_t micros);
float HundredthsToReading(int64_t hundredths);

// 8 x 8 glyphs of code page 437, one byte a row, bit 7 leftmost.
extern const uint8_t Font8x8[256][8];
void DefaultPalette(uint8_t rgb[768]);
// The next entry into the 256-colour mode counts as this program's first.
void ForgetDefaultColours();

}  // namespace machine
