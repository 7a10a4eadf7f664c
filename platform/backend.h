// The map of the machine.  Read this first.
//
// The programs see the machine through the public headers in include/, one
// a concern: screen.h (modes, video memory, colour registers), text.h,
// input.h (keyboard and mouse), clock.h (the timer and the beep), files.h,
// programs.h (run control) and random.h; audio.h is the sound output.  Their
// calls are implemented once, for every back-end:
//   machine.cpp   run control, the screen, the keyboard ring, the mouse
//                 driver, the clock's calls, the beep, the random generator
//   text.cpp      text at the cursor; terminal output in the text mode
//   files.cpp     files; png.cpp, safe_write.cpp the files the machine writes
//   audio.cpp     the sound output over the back-end's AudioBackend
//                 (audio_backends.h: the SDL device or the WAV file)
// What those calls share between the programs of a run is SharedState
// (state.h); what belongs to one program alone is its ProgramState (below).
//
// Where the real machine and the headless one differ, the calls ask the
// run's Backend, chosen once in StartMachine:
//   SdlBackend       backend_sdl.cpp: a display process (display_sdl.cpp,
//                    the only file that shows a window) fed through the
//                    shared state; the real clock and its CPU-saving idle
//                    policy in real_clock.cpp
//   HeadlessBackend  headless.cpp: a virtual clock, the input script, PNG
//                    captures and the transcript; no window, no sound card
// Both run the programs of a run as processes (processes.cpp: the state in
// a memory file that children map, children by posix_spawn, signals as a
// close request, the first program reaping the run).  Nothing outside the
// back-ends' files assumes a process, fork, memfd or posix_spawn.  The web
// build has the page's two instead:
//   WebBackend          backend_web.cpp: the three programs one after
//   WebHeadlessBackend  another in one process (RunProgram calling the
//                       child's entry point, the state plain memory), the
//                       page's canvas, the real clock handing back to the
//                       browser when idle, or HeadlessBackend's clock,
//                       script, captures and transcript
//
// Every answer the machine gives a program comes out of a few functions:
// Timer (a back-end's `timer`), Inkey and MouseInterrupt (the shared ring and
// driver, after the back-end's `beforePoll`), ElapsedMicros (`elapsedMicros`)
// and the clock the run started at (SharedState::startHundredths headless,
// the time of day on the real clock).  A layer that records or replays a run
// sits there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio_backends.h"
#include "state.h"

namespace machine {

struct ProgramState;

struct Backend {
    const char* name;
    // The sound output (audio_backends.h): the SDL device or the WAV file.
    const AudioBackend* audio;
    // A run that names no recording is still recorded, into a private file
    // the player can save with the recording key (the window's runs).
    bool recordsEveryRun = false;

    // The run's state.  `attachState` finds the state of the run that started
    // this program and returns false when there is none (this program is the
    // first); `createState` makes it anew for a first program.  Both set
    // `program.shared`.
    bool (*attachState)(ProgramState& program);
    void (*createState)(ProgramState& program);
    // The first program's start, after createState: the display opened, or
    // the headless settings read.  Ends the program on failure.
    void (*startFirst)(ProgramState& program);
    // A child program's start, after attachState.
    void (*startChild)(ProgramState& program);

    // The clock reading, seconds since midnight at the tick (Timer).
    float (*timer)(ProgramState& program);
    // Before every key poll and mouse read.
    void (*beforePoll)(ProgramState& program);
    // After a key poll that found a key (`found`) or none: the idle policy.
    void (*afterKeyPoll)(ProgramState& program, bool found);
    // Waits `micros` (more than 0).
    void (*pause)(ProgramState& program, int64_t micros);
    int64_t (*elapsedMicros)(ProgramState& program);

    // A typed line read from the terminal in the text mode; false when this
    // back-end has none, and the line is read from the keyboard ring.
    bool (*readTerminalLine)(ProgramState& program, std::string& line);
    // A program waits for a typed line and the keyboard ring is empty.
    void (*awaitTypedKey)(ProgramState& program);
    // Printed text, for a back-end that keeps a transcript.
    void (*transcript)(ProgramState& program, std::string_view text);

    // Acts on what ends the run from outside the calls (a signal, the
    // display's death) by requesting the run's end (TakeEndEvents).
    void (*takeEndEvents)(ProgramState& program);
    // This program's end, after its end hooks: the first program's leaves
    // nothing of the run behind.
    void (*endProgram)(ProgramState& program);
    // Runs the program `name` beside this one and returns when it has ended;
    // false when it could not be started.
    bool (*runProgram)(ProgramState& program, const std::string& name);
};

extern const Backend SdlBackend;
extern const Backend HeadlessBackend;
// The page (backend_web.cpp): the programs in one process, the canvas, the
// real clock or the headless machine's virtual one.
extern const Backend WebBackend;
extern const Backend WebHeadlessBackend;
// The build's back-end for a window (or the page) or a headless run, as its
// source list has it: backend_sdl.cpp's choice natively, backend_web.cpp's
// for the page.
const Backend& BuildBackend(bool headless);

// How the real clock keeps a program that only waits on the clock or the
// keyboard from burning a core (real_clock.cpp): the calls that found
// nothing new.
struct IdleCounters {
    float lastReading = -1.0f;
    int sameReadings = 0;
    int emptyPolls = 0;
};

// What belongs to this program alone, not to the run.
struct ProgramState {
    const char* name = "skyvox";  // in messages
    const Backend* backend = nullptr;
    SharedState* shared = nullptr;
    int32_t backendChoices = 0;  // how often StartMachine chose: once
    std::vector<void (*)()> endHooks;
    bool ending = false;
    bool loadedDefaultColours = false;  // per program, not per run
    bool usedColour = false;            // the terminal was given a colour
    Settings startSettings;             // for the state this program creates
    IdleCounters idle;
    // The window's machine: when this program last waited or offered the
    // display a picture (MonotonicMicros).
    int64_t offeredMicros = 0;
    const AudioBackend* audio = nullptr;  // the sound output while open
    // A child program: the program that started it.  When that one is gone
    // the child is an orphan of an ended run.
    pid_t parentAtStart = 0;
};

// This program's state: one a process (machine.cpp).
ProgramState& ThisProgram();

}  // namespace machine
