// The page's back-end.  The run is one process, as on DOS: the three
// programs are linked into one module, RunProgram calls the child's entry
// point and returns when it ends, and the state the programs share is plain
// memory.  The screen goes through the colour registers to the page's canvas
// (the page shows it at 4:3); keys and the mouse come from the page's
// listeners, game controllers through SDL's Gamepad API back-end and the
// window's mapping; the sound is SDL's Web Audio output.
//
// The programs wait by polling.  A poll that finds nothing new (a clock
// reading that did not change, an empty key poll) shows the picture and
// hands control back to the browser (Asyncify), so the page stays
// responsive.  The hand-back is a MessageChannel post, which resumes within
// the browser's next turn, where a chain of timers is clamped to several
// milliseconds.  The real clock's idle policy holds: a fourth reading of
// the same tick waits for the next tick, on a timer for its whole
// milliseconds and through the fast channel for the rest, so that the wait
// neither spins nor oversleeps.
//
// WebHeadlessBackend is the headless machine (virtual clock, script,
// captures, transcript) with the programs in-process; it hands control back
// every few milliseconds of real time, which virtual time does not see.
#include <SDL.h>
#include <emscripten.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "gamepad.h"
#include "headless.h"
#include "png.h"
#include "real_clock.h"
#include "scaler.h"
#include "volume_keys.h"
#include "web_programs.h"

extern "C" void skyvox_yield();
extern "C" void skyvox_sleep(int milliseconds);

namespace machine {
namespace {

SharedState* runState = nullptr;
const WebProgram* programs = nullptr;
int programCount = 0;
int childDepth = 0;  // children running now; 0 in the first program

// A child's EndProgram unwinds to the RunProgram that started it.
struct ProgramEnded {};

// ---------------------------------------------------------------- screen

struct Picture {
    int32_t mode = -1;
    uint8_t video[MaxVideoBytes];
    uint8_t registers[768];
    std::vector<uint8_t> rgba;
};
Picture shown;

EM_JS(void, web_show, (const uint8_t* rgba, int width, int height), {
    var canvas = Module['canvas'];
    if (!canvas) return;
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
});

// The page's frame count: a frame is the picture shown at a clock tick, so
// a program paced by the clock shows 18.2 a second, and one that misses
// ticks fewer.
EM_JS(void, web_frame, (), {
    if (Module['onFrame']) Module['onFrame']();
});

EM_JS(void, web_beep, (), {
    if (Module['onBeep']) Module['onBeep']();
});

// ---------------------------------------------------------------- controllers

// The page shows SDL each controller with its triggers' travel as axes 4
// and 5 (-1 at rest to 1; page.js), as the Gamepad API gives the triggers
// as buttons, which SDL reads only as pressed or not at the browser's own
// threshold.  The rest is the standard layout, as SDL maps it by default.
constexpr char PageGamepadMapping[] =
    "default,Standard Gamepad,a:b0,b:b1,back:b8,dpdown:b13,dpleft:b14,dpright:b15,dpup:b12,guide:b16,"
    "leftshoulder:b4,leftstick:b10,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b11,"
    "righttrigger:a5,rightx:a2,righty:a3,start:b9,x:b2,y:b3,";
// The controllers are read as often as the window reads its events.
constexpr int64_t GamepadPollMicros = 8000;
bool gamepadsStarted = false;
int64_t lastGamepadPoll = 0;

int64_t NowMicros() { return int64_t(emscripten_get_now() * 1000.0); }

// While SDL opens the controllers there are, the page shows them as at
// their connection (page.js).
EM_JS(void, web_gamepads_opening, (int opening), {
    if (Module['gamepadsOpening']) Module['gamepadsOpening'](opening !== 0);
});

void StartPageGamepads() {
    SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG, PageGamepadMapping);
    web_gamepads_opening(1);
    StartGamepads();
    web_gamepads_opening(0);
    gamepadsStarted = true;
}

void PollGamepadsWhenDue() {
    if (!gamepadsStarted) return;
    const int64_t now = NowMicros();
    if (now - lastGamepadPoll < GamepadPollMicros) return;
    lastGamepadPoll = now;
    PollGamepads();
}

// The picture's width in pixels: the text mode shows 80 cells of 8.
int PictureWidth(int32_t mode) { return Mode(mode) == Mode::Vga256 ? 320 : 640; }

int64_t beepsPlayed = 0;
int64_t lastShownTick = -1;

// Shows video memory through the colour registers when either changed: 320
// x 200 in 256 colours, 640 x 200 in two (1 white), and the text mode as the
// window shows it without a terminal: 80 x 25 cells of the 8 x 8 font, which
// the machine draws into video memory in the 16 text colours.
void ShowPicture() {
    SharedState& state = *runState;
    PollGamepadsWhenDue();
    const int64_t tick = TickOf(RealMicrosSinceMidnight());
    if (tick != lastShownTick) {
        lastShownTick = tick;
        web_frame();
    }
    for (int64_t beeps = state.beeps.load(); beepsPlayed < beeps; ++beepsPlayed) web_beep();
    const int32_t mode = state.mode.load();
    if (mode == shown.mode && std::memcmp(shown.video, state.video, sizeof shown.video) == 0 &&
        std::memcmp(shown.registers, state.registers, sizeof shown.registers) == 0)
        return;
    shown.mode = mode;
    std::memcpy(shown.video, state.video, sizeof shown.video);
    std::memcpy(shown.registers, state.registers, sizeof shown.registers);
    const int width = PictureWidth(mode), height = 200;
    shown.rgba.assign(size_t(width * height * 4), 255);
    uint32_t colours[256];
    ScreenColours(mode, shown.registers, colours);
    for (int i = 0; i < width * height; ++i) {
        const uint32_t c = colours[shown.video[i]];
        uint8_t* rgba = &shown.rgba[size_t(i) * 4];
        rgba[0] = uint8_t(c >> 16), rgba[1] = uint8_t(c >> 8), rgba[2] = uint8_t(c);
    }
    web_show(shown.rgba.data(), width, height);
}

void HandBack() {
    ShowPicture();
    skyvox_yield();
}

// ---------------------------------------------------------------- clock

// Waits `micros` of real time with the page responsive: whole milliseconds
// on a timer (set from the channel's turn, so not clamped; it fires within
// about a millisecond of its time), the rest through the fast channel.
void WaitMicros(int64_t micros) {
    ShowPicture();
    const int64_t end = NowMicros() + micros;
    for (int64_t left = micros; left > 0; left = end - NowMicros()) {
        if (left >= 1000) skyvox_sleep(int(left / 1000));
        else skyvox_yield();
        ShowPicture();
    }
}

const IdleWaits PageWaits = {WaitMicros, HandBack};

float WebTimer(ProgramState& program) { return PacedTimer(program, PageWaits); }

void WebAfterKeyPoll(ProgramState& program, bool found) { PacedAfterKeyPoll(program, found, PageWaits); }

void WebPause(ProgramState&, int64_t micros) { WaitMicros(micros); }

int64_t WebElapsedMicros(ProgramState& program) { return RealMicrosNow() - program.shared->realStartMicros; }

// ---------------------------------------------------------------- the run

bool AttachRun(ProgramState& program) {
    if (!runState) return false;
    program.shared = runState;
    return true;
}

void CreateRun(ProgramState& program) {
    runState = new SharedState();
    pthread_mutex_init(&runState->lock, nullptr);
    InitialiseState(*runState);
    program.shared = runState;
}

void NoStart(ProgramState&) {}
void NoPreparation(ProgramState&) {}
void NoEndEvents(ProgramState&) {}
void NoTranscript(ProgramState&, std::string_view) {}
bool NoTerminalLine(ProgramState&, std::string&) { return false; }

EM_JS(void, web_run_ended, (), {
    if (Module['onRunEnded']) Module['onRunEnded']();
});

// A child ends into the RunProgram that started it; the first program's end
// is the run's (the module exits with its status).
void EndInProcess(ProgramState&) {
    if (childDepth > 0) throw ProgramEnded{};
    ShowPicture();
    web_run_ended();
}

bool RunInProcess(ProgramState& program, const std::string& name) {
    const WebProgram* found = nullptr;
    for (int i = 0; i < programCount; ++i)
        if (name == programs[i].name) found = &programs[i];
    if (!found) return false;
    // The child is a program of its own: its own name, end hooks and first
    // entry into the 256-colour mode.  The parent's state comes back after.
    ProgramState parent = std::move(program);
    program = ProgramState{};
    program.startSettings = parent.startSettings;
    std::string programName = name;
    char* argv[] = {programName.data(), nullptr};
    ++childDepth;
    try {
        found->entry(1, argv);
    } catch (const ProgramEnded&) {
    }
    --childDepth;
    program = std::move(parent);
    return true;
}

// ---------------------------------------------------------------- input

extern "C" EMSCRIPTEN_KEEPALIVE void skyvox_web_key(int first, int second, int length) {
    if (!runState) return;
    const char text[2] = {char(first), char(second)};
    PushKey(text, length);
}

extern "C" EMSCRIPTEN_KEEPALIVE void skyvox_web_mouse(int dx, int dy) {
    if (!runState) return;
    LockState(*runState);
    MoveMouseTo(runState->mouseX + dx, runState->mouseY + dy);
    UnlockState(*runState);
}

extern "C" EMSCRIPTEN_KEEPALIVE void skyvox_web_buttons(int buttons) {
    if (!runState) return;
    LockState(*runState);
    runState->buttons = buttons & 3;
    UnlockState(*runState);
}

// A mouse let go is a joystick let go: no button held, the pointer at the
// neutral point.
extern "C" EMSCRIPTEN_KEEPALIVE void skyvox_web_release() {
    if (!runState) return;
    LockState(*runState);
    runState->buttons = 0;
    CentreMouse();
    UnlockState(*runState);
}

// The mouse driver's pointer and buttons as the game reads them, for the
// page: x and y as 16 bits each, the buttons above.
extern "C" EMSCRIPTEN_KEEPALIVE double skyvox_web_pointer() {
    if (!runState) return 0;
    LockState(*runState);
    const double packed = double(uint16_t(runState->mouseX)) + 65536.0 * double(uint16_t(runState->mouseY)) +
                          4294967296.0 * double(runState->buttons);
    UnlockState(*runState);
    return packed;
}

// The page's screenshot key: the picture the canvas shows, as a PNG, whose
// bytes stay here until the next one (none in the text mode, as in the
// window).
std::vector<uint8_t> screenshot;

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* skyvox_web_screenshot() {
    screenshot.clear();
    if (shown.mode < 0 || Mode(shown.mode) == Mode::Text) return nullptr;
    screenshot = EncodePng(shown.video, PictureWidth(shown.mode), 200, shown.registers);
    return screenshot.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE int32_t skyvox_web_screenshot_size() { return int32_t(screenshot.size()); }

// The window's volume keys by their number (F9 a step down, F10 a step up,
// F11 mutes and unmutes), and the note that tells the new volume, for the
// page's title.
extern "C" EMSCRIPTEN_KEEPALIVE const char* skyvox_web_volume_key(int32_t number) {
    if (!runState) return "";
    return ChangeVolume(number == 9 ? VolumeChange::Down : number == 10 ? VolumeChange::Up : VolumeChange::Mute,
                        *runState);
}

EM_JS(void, web_listen, (), {
    if (Module['listen']) Module['listen']();
});

// The page has no terminal: the text mode shows on the canvas.
void StartPage(ProgramState& program) {
    program.shared->textInWindow = 1;
    web_listen();
    StartPageGamepads();
}

// ---------------------------------------------------------------- headless

constexpr int64_t HeadlessHandBackMicros = 20000;
int64_t lastHandBack = 0;

// Real time only: the virtual clock does not see it.
void HandBackNowAndThen() {
    const int64_t now = NowMicros();
    if (now - lastHandBack < HeadlessHandBackMicros) return;
    lastHandBack = now;
    HandBack();
}

float HeadlessTimerInPage(ProgramState& program) {
    HandBackNowAndThen();
    return HeadlessBackend.timer(program);
}

void HeadlessPollInPage(ProgramState& program) {
    HandBackNowAndThen();
    HeadlessBackend.beforePoll(program);
}

Backend HeadlessInPage() {
    Backend backend = HeadlessBackend;
    backend.name = "web-headless";
    backend.attachState = AttachRun;
    backend.createState = CreateRun;
    backend.startFirst = [](ProgramState& program) { StartHeadless(*program.shared); };
    backend.startChild = NoStart;
    backend.timer = HeadlessTimerInPage;
    backend.beforePoll = HeadlessPollInPage;
    backend.takeEndEvents = NoEndEvents;
    backend.endProgram = EndInProcess;
    backend.runProgram = RunInProcess;
    return backend;
}

}  // namespace

void UseWebPrograms(const WebProgram* table, int count) {
    programs = table;
    programCount = count;
}

const Backend WebBackend = {
    .name = "web",
    .audio = &SdlAudio,
    .attachState = AttachRun,
    .createState = CreateRun,
    .startFirst = StartPage,
    .startChild = NoStart,
    .timer = WebTimer,
    .beforePoll = NoPreparation,
    .afterKeyPoll = WebAfterKeyPoll,
    .pause = WebPause,
    .elapsedMicros = WebElapsedMicros,
    .readTerminalLine = NoTerminalLine,
    .awaitTypedKey = [](ProgramState&) { HandBack(); },
    .transcript = NoTranscript,
    .takeEndEvents = NoEndEvents,
    .endProgram = EndInProcess,
    .runProgram = RunInProcess,
};

const Backend WebHeadlessBackend = HeadlessInPage();

const Backend& BuildBackend(bool headless) { return headless ? WebHeadlessBackend : WebBackend; }

}  // namespace machine
