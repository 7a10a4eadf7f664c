// The SDL back-end: the real machine.  The first program forks the display
// process (display_sdl.cpp), which owns the window and feeds input through
// the shared state; the clock is the real one (real_clock.cpp); a typed
// line in the text mode comes from the terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "processes.h"
#include "real_clock.h"

namespace machine {
namespace {

// How long the display may take to open its window before the run gives up.
constexpr int64_t DisplayStartMicros = 5'000'000;

void StartDisplay(ProgramState& program) {
    SharedState* shared = program.shared;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%s: cannot start the display\n", program.name);
        std::exit(1);
    }
    if (pid == 0) RunDisplay(*shared);
    shared->displayPid = pid;
    // A display server that takes the connection but never answers must not
    // hang the start.
    const int64_t deadline = MonotonicMicros() + DisplayStartMicros;
    while (shared->displayReady.load() == 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            shared->displayReady = -1;
            break;
        }
        if (MonotonicMicros() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            shared->displayReady = -1;
            break;
        }
        usleep(2000);
    }
    if (shared->displayReady.load() < 0) {
        shared->displayPid = 0;
        std::fprintf(stderr,
                     "%s: no display to open a window on; set SKYVOX_VIDEO=headless to run without one\n",
                     program.name);
        std::exit(1);
    }
}

// A signal, or (the first program watching its display) a display that died,
// ends the run.
void TakeSignalsAndDisplayEnd(ProgramState& program) {
    TakeSignals(program);
    SharedState* shared = program.shared;
    // Only the first program hears of its children's ends; the flag, asked
    // first, spares every call the system call that tells which program this is.
    if (shared->displayPid > 0 && TakeChildEnded() && IsFirstProgram(program)) {
        int status = 0;
        if (waitpid(shared->displayPid, &status, WNOHANG) == shared->displayPid) {
            shared->displayPid = 0;
            RequestRunEnd(1, "the display ended; the run ends");
        }
    }
}

// Without a terminal, the owner's last text stays in the window until a key
// or five seconds, so that the player reads it.
constexpr int LastTextMs = 5000;
void HoldLastText(ProgramState& program) {
    SharedState* shared = program.shared;
    if (!shared->textInWindow || !IsFirstProgram(program)) return;
    if (Mode(shared->mode.load()) != Mode::Text || !shared->displayWanted.load() || shared->displayReady.load() != 1)
        return;
    OfferPicture(*shared);
    for (int waited = 0; waited < LastTextMs && !shared->closeRequested.load(); waited += 20) {
        LockState(*shared);
        const bool typed = shared->ringCount > 0;
        UnlockState(*shared);
        if (typed) return;
        usleep(20000);
    }
}

void EndSdlProgram(ProgramState& program) {
    HoldLastText(program);
    EndProcess(program);
}

// What a program has drawn reaches the window when the program comes back
// to the machine (OfferPicture, state.h): when it begins to wait (a sleep of
// the idle policy, a pause), for what it drew before is finished then; and
// at its calls while it runs without waiting, at most every OfferEveryMicros
// of running, so that a program whose frames outlast the clock's tick is
// shown frame by frame too.
constexpr int64_t OfferEveryMicros = 8'000;

void OfferWhenRunningLong(ProgramState& program) {
    const int64_t now = MonotonicMicros();
    if (now - program.offeredMicros < OfferEveryMicros) return;
    program.offeredMicros = now;
    OfferPicture(*program.shared);
}

void WaitOffering(int64_t micros) {
    ProgramState& program = ThisProgram();
    program.shared->programsWaiting.fetch_add(1);
    OfferPicture(*program.shared);
    SleepMicros(micros);
    program.shared->programsWaiting.fetch_sub(1);
    program.offeredMicros = MonotonicMicros();
}

const IdleWaits WindowWaits = {WaitOffering, [] {}};

float WindowTimer(ProgramState& program) {
    OfferWhenRunningLong(program);
    return PacedTimer(program, WindowWaits);
}

void WindowAfterKeyPoll(ProgramState& program, bool found) { PacedAfterKeyPoll(program, found, WindowWaits); }

void WindowPause(ProgramState&, int64_t micros) {
    WaitOffering(micros);
    CheckRunEnd();
}

void NoWait(ProgramState&) {}
void NoTranscript(ProgramState&, std::string_view) {}

// The text mode shown in the window reads its line from the keys there.
bool ReadTerminalLine(ProgramState&, std::string& line) {
    if (State().textInWindow) return false;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(char(c));
    return true;
}

}  // namespace

const Backend SdlBackend = {
    .name = "sdl",
    .audio = &SdlAudio,
    .recordsEveryRun = true,
    .attachState = AttachInheritedState,
    .createState = CreateProcessState,
    .startFirst =
        [](ProgramState& program) {
            StartFirstProcess(program);
            program.shared->textInWindow = !isatty(STDOUT_FILENO);
            StartDisplay(program);
        },
    .startChild = StartChildProcess,
    .timer = WindowTimer,
    .beforePoll = OfferWhenRunningLong,
    .afterKeyPoll = WindowAfterKeyPoll,
    .pause = WindowPause,
    .elapsedMicros = RealElapsedMicros,
    .readTerminalLine = ReadTerminalLine,
    .awaitTypedKey = NoWait,
    .transcript = NoTranscript,
    .takeEndEvents = TakeSignalsAndDisplayEnd,
    .endProgram = EndSdlProgram,
    .runProgram = SpawnProgram,
};

const Backend& BuildBackend(bool headless) { return headless ? HeadlessBackend : SdlBackend; }

}  // namespace machine
