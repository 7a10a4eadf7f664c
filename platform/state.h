// The machine's state as the programs of one run share it: it lives in a
// memory file that the first program creates and every child maps.  Only
// platform/ sees this.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The state of every concern of the machine, and the run control that the
// platform's own files share.
#include "clock.h"
#include "input.h"
#include "programs.h"
#include "screen.h"
#include "text.h"
#include "png.h"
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

// The music's level that a replay's recording sets from `micros` of the
// run on.
struct RecordedLevel {
    int64_t micros;
    int32_t volume, mute;
};
constexpr int MaxRecordedLevels = 1024;

struct KeyCode {
    char text[2];
    int32_t length;
};

struct SharedState {
    uint32_t magic;
    uint32_t size;
    pthread_mutex_t lock;  // keyboard ring, mouse, script and clock; robust (LockState)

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
    // The window's recording key (Ctrl+F12): the presses so far, those a
    // program has marked in the run's recording so far, and the wall clock
    // (seconds since the epoch) at the last start, which names the file
    // (recording_keys.h).  A window replay's lead: the run's microseconds it
    // passed at full speed before the start mark.
    std::atomic<int32_t> recordPresses;
    std::atomic<int32_t> recordMarks;
    std::atomic<int64_t> recordStartSeconds;
    std::atomic<int64_t> replayLead;
    // The music's level (volume_keys.h).  A live run: the window's volume
    // keys' changes so far, and those the programs have recorded so far.  A
    // replay: the recorded levels by the run's time, appended as the replay
    // passes them (entries below the count never change), and the viewer's
    // own keys' adjustment on top.
    std::atomic<int32_t> volumeChanges;
    std::atomic<int32_t> volumeChangesRecorded;
    std::atomic<int32_t> recordedLevelCount;
    RecordedLevel recordedLevels[MaxRecordedLevels];
    std::atomic<int32_t> viewerVolumeOffset;
    std::atomic<int32_t> viewerMute;
    std::atomic<int32_t> endStatus;   // -1 while the run goes on
    std::atomic<int32_t> endReported;

    // the programs of the run that are running now, for a forced close
    std::atomic<pid_t> programs[8];
    // The program that started the newest child: the child's parent unless
    // that parent died before the child could ask for its death signal.
    std::atomic<pid_t> starterPid;
    // programs started so far: each takes its number in the run's recording
    std::atomic<int32_t> recordedPrograms;

    // the display process
    pid_t ownerPid;
    pid_t displayPid;
    std::atomic<int32_t> displayReady;  // 0 starting, 1 ready, -1 failed
    std::atomic<int64_t> framesPresented;  // by the display, for the benchmarks
    std::atomic<int32_t> displayWanted; // 0 text mode: hide the window
    // What the programs have drawn, offered to the display as a finished
    // picture (OfferPicture) so many times, and the word the display sleeps
    // on: moved by an offer and by the display's own watch of its window's
    // connection.
    std::atomic<uint32_t> pictureOffers;
    std::atomic<uint32_t> displayWakes;
    // The programs waiting in the machine now: the picture holds still.
    std::atomic<int32_t> programsWaiting;
    // The display sleeps until the next offer (1) or looks at the screen at a
    // time of its own anyway: an offer wakes it only then, once.
    std::atomic<int32_t> displayListening;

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
// The state of a new run: text mode, the default registers, the mouse
// driver at its reset, the run going on.
void InitialiseState(SharedState& state);

// The run's lock.  It is robust: when a program dies holding it, the next
// program to take it repairs what the dead one may have left half done.
// Nothing slow (a file, a capture, a line of output) is done while it is held.
void LockState(SharedState& state);
void UnlockState(SharedState& state);

// Ends the run with `status` unless it is ending already; the first reason
// wins.  A non-empty `line` is said on standard error, after the program's
// name, once a run.
void RequestRunEnd(int32_t status, const std::string& line);
// Acts on what the signal handlers noted (a close request, the display's
// death) by requesting the run's end; never ends this program itself, so a
// program waiting for its child can take it.
void TakeEndEvents();
std::string SignalName(int signal);  // "SIGTERM"
// Takes a program that ended off the run's list (a killed one cannot).
void ForgetProgram(pid_t pid);

// The headless back-end: runs the due script events and the end-of-run
// rules; every call that advances virtual time goes through here.
void AdvanceVirtual(int64_t micros);
void CheckRunEnd();
// Printed text, to the transcript of a back-end that keeps one.
void AppendTranscript(std::string_view text);
void PushKey(const char* text, int length);  // beeps when the buffer is full
// The same with the lock already held; false (and no beep) when full.
bool StoreKeyLocked(const char* text, int length);
void MoveMouseTo(int32_t x, int32_t y);
// The pointer at the centre of the virtual screen (320, 100), where the
// driver's reset puts it; within the range set.
void CentreMouse();

// The display process: shows the screen and feeds input, until the owner
// ends.  Returns only in the child after a fork, never in the owner.
[[noreturn]] void RunDisplay(SharedState& state);
// A program offers what it has drawn as a finished picture: the display,
// asleep until then, compares the screen now rather than at a later check.
// A program offers when it begins to wait in the machine and, while it runs
// without waiting, at its calls now and then (backend_sdl.cpp); a program
// that never comes back to the machine has its picture shown all the same,
// within DisplayQuietMs, and then every few milliseconds as long as no
// offer comes and no program waits.
void OfferPicture(SharedState& state);
constexpr int DisplayQuietMs = 128;

// A window that presents `frames` frames of changing video memory as the
// display process does, `framesPerSecond` of them a second (0: one after
// the other); the seconds spent presenting them (from the start of each
// frame's drawing to its return), or -1 without a display.  Only
// platform_testing calls it, to time the presentation.
double TimePresentation(int frames, int width, int height, int framesPerSecond);

// Hundredths since midnight for a time `micros` since midnight, quantised to
// the clock tick, wrapped to one day.
int64_t TickHundredths(int64_t micros);
int64_t TickOf(int64_t micros);  // the clock tick that `micros` since midnight falls in
// Microseconds of the monotonic clock and of the time of day (real_clock.cpp).
int64_t MonotonicMicros();
int64_t RealMicrosNow();
float HundredthsToReading(int64_t hundredths);

// A test hook: ReadAt fails with EIO on any read that reaches this offset;
// -1, the default, for none.
extern int64_t readFailsFrom;

// 8 x 8 glyphs of code page 437, one byte a row, bit 7 leftmost.
extern const uint8_t Font8x8[256][8];
void DefaultPalette(uint8_t rgb[768]);
// The next entry into the 256-colour mode counts as this program's first.
void ForgetDefaultColours();

}  // namespace machine
