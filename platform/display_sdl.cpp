// The display process: a fork of the run's first program that owns the
// window.  It shows video memory through the colour registers at the shape
// of a 4:3 CRT, sharply scaled (scaler.h) into the window's own surface, and
// feeds the keyboard ring and the mouse driver.
#include <SDL.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if SKYVOX_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gamepad.h"
#include "present.h"
#include "recording_keys.h"
#include "safe_write.h"
#include "scaler.h"
#include "screenshot_folder.h"
#include "settings_hooks.h"
#include "state.h"
#include "volume_keys.h"

namespace machine {
namespace {

constexpr Uint32 RefreshMs = 8;             // the screen and the events at most this often: twice a display refresh
constexpr int SettleChecks = 3;            // of 1 ms each, for a picture being drawn
// Rows a run on average from which each run is drawn once and the X server
// repeats it: at 3 (1920 x 1080) the display's time a frame drops by about
// a fifth but the server's grows by as much for the extra requests, at 2
// (960 x 720) only the server's grows.
constexpr double RowsARunToDrawOnce = 4;
constexpr Uint32 RepeatDelayMs = 500;       // a PC keyboard's default typematic
constexpr double RepeatIntervalMs = 1000.0 / 10.9;
constexpr int BeepHz = 800;
constexpr int BeepMs = 150;
constexpr Uint32 CloseGraceMs = 3000;

struct HeldKey {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    char text[2] = {0, 0};
    int length = 0;
    bool typed = false;  // its character came as text, not from the key itself
    double nextMs = 0;
};

// The window's connection to the X server, watched by a thread of its own
// that only polls its descriptor and wakes the display when the server has
// sent something; it polls again once the display has taken the events.
// Without one (another video driver) the events are taken every RefreshMs.
struct ConnectionWatch {
    int fd = -1;
#if SKYVOX_X11
    ::Display* x = nullptr;
#endif
    std::atomic<bool> ready{true};   // something to take, or not known
    std::atomic<uint32_t> armed{0};  // 1: the thread may poll again
};

struct Display {
    SharedState* state = nullptr;
    SDL_Window* window = nullptr;
    ScaleAxis columns, rows;       // the picture to the viewport
    std::vector<uint32_t> scaledRows;
    std::unique_ptr<Presenter> presenter;
    // Where the picture was last placed: the buffer blanked around it.
    uint64_t placedGeneration = 0;
    int placedMode = -1;
    SDL_Rect placed{0, 0, 0, 0};
    bool sendWhole = true;  // the window asked to be drawn again: send the bars too
    Area changed{0, 0, 640, 200};  // the source pixels that differ from those shown
    std::vector<uint8_t> shownVideo, nextVideo;
    uint8_t shownRegisters[768] = {};
    int shownMode = -1;
    bool dirty = true;
    bool shown = false;
    bool captured = false;
    bool swallowButtons = false;
    double mouseFractionX = 0, mouseFractionY = 0;
    SDL_Rect viewport{0, 0, 1, 1};
    SDL_Scancode pendingText = SDL_SCANCODE_UNKNOWN;
    bool dropText = false;  // the text of a desktop's repeat is on its way
    HeldKey held;
    SDL_AudioDeviceID beeper = 0;
    int64_t beepsPlayed = 0;
    Uint32 closeAt = 0;
    ConnectionWatch watch;
    bool padsPlugged = false;
    // When the events were last taken, the screen last looked at and the
    // display last woke for its quiet round (SDL_GetTicks64); the offers
    // already seen and when the last of them came.
    Uint64 pumpedAt = 0, lookedAt = 0, quietAt = 0, offeredAt = 0;
    uint32_t offersSeen = 0;
};

void Lock(Display& d) { LockState(*d.state); }
void Unlock(Display& d) { UnlockState(*d.state); }

int PictureWidth(Mode mode) { return mode == Mode::Vga256 ? 320 : 640; }

void PlaceViewport(Display& d, int w, int h) {
    Viewport v = ViewportFor(d.state->settings.scale, w, h);
    d.viewport = {v.x, v.y, v.w, v.h};
}

// The picture at 4:3 in the middle of the window, black around it: the
// window's buffer is blanked only when the picture's place in it changes (a
// new buffer after a resize or fullscreen, a new mode), else only the
// picture is drawn and sent.
void Render(Display& d, Mode mode) {
    Canvas canvas;
    bool begun = d.presenter->Begin(canvas);
    if (!begun && d.presenter->Lost()) {
        d.presenter = StartSurfacePresenter(d.window);
        d.placedGeneration = 0;  // a buffer of another presenter: nothing of the picture is in it
        begun = d.presenter->Begin(canvas);
    }
    if (!begun) return void(d.placedGeneration = 0);  // the next frame places anew
    const int width = PictureWidth(mode);
    PlaceViewport(d, canvas.w, canvas.h);
    if (d.columns.source != width || d.columns.output != d.viewport.w) d.columns = AxisFor(d.state->settings.scale, width, d.viewport.w);
    if (d.rows.output != d.viewport.h) d.rows = AxisFor(d.state->settings.scale, 200, d.viewport.h);
    uint32_t colours[256];
    ScreenColours(int32_t(mode), d.shownRegisters, colours);
    const bool moved = canvas.generation != d.placedGeneration || int(mode) != d.placedMode ||
                       !SDL_RectEquals(&d.viewport, &d.placed);
    if (moved) {
        for (int y = 0; y < canvas.h; ++y) std::fill_n(canvas.pixels + size_t(y) * size_t(canvas.pitch), canvas.w, canvas.black);
        d.placedGeneration = canvas.generation, d.placedMode = int(mode), d.placed = d.viewport;
    }
    uint32_t* pixels = canvas.pixels + d.viewport.y * canvas.pitch + d.viewport.x;
    const Area whole{0, 0, width, 200};
    // Where the window repeats rows for us, each run of equal rows is drawn
    // once: fewer bytes to write than requests to send.
    const bool rowsOnce = d.presenter->RepeatsRows() && RowsARun(d.rows) >= RowsARunToDrawOnce;
    const Area drawn = ScalePicture(d.shownVideo.data(), colours, d.columns, d.rows, pixels, canvas.pitch, d.scaledRows,
                                    moved ? whole : d.changed, rowsOnce);
    const SDL_Rect sent{d.viewport.x + drawn.x, d.viewport.y + drawn.y, drawn.w, drawn.h};
    const SDL_Rect& v = d.viewport;
    const ScaleAxis& rows = d.rows;
    auto rowShown = [&v, &rows](int y) { return y < v.y || y >= v.y + v.h ? y : v.y + RowShown(rows, y - v.y); };
    d.presenter->Present(moved || d.sendWhole ? SDL_Rect{0, 0, canvas.w, canvas.h} : sent,
                         rowsOnce ? std::function<int(int)>(rowShown) : nullptr);
}

// A mouse let go is a joystick let go: no button held and the pointer back
// at the neutral point, so that the game holds still while the player is
// away from the window.
void SetCapture(Display& d, bool on) {
    if (d.captured == on) return;
    d.captured = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    if (!on) {
        Lock(d);
        d.state->buttons = 0;
        CentreMouse();
        Unlock(d);
        d.mouseFractionX = d.mouseFractionY = 0;
    }
}

void Hold(Display& d, SDL_Scancode scancode, const char* text, int length, bool typed) {
    d.held.scancode = scancode;
    d.held.text[0] = text[0];
    d.held.text[1] = length > 1 ? text[1] : 0;
    d.held.length = length;
    d.held.typed = typed;
    d.held.nextMs = double(SDL_GetTicks()) + RepeatDelayMs;
}

void ForgetHeldKey(Display& d) {
    d.held = HeldKey{};
    d.dropText = false;
}

// The keys that do not arrive as text: one character or 0 and a scan code.
int SpecialKey(SDL_Keycode key, char text[2]) {
    static const struct {
        SDL_Keycode key;
        char a, b;
    } table[] = {
        {SDLK_ESCAPE, 27, 0},        {SDLK_RETURN, 13, 0},          {SDLK_KP_ENTER, 13, 0},
        {SDLK_BACKSPACE, 8, 0},      {SDLK_TAB, 9, 0},              {SDLK_UP, 0, scan::Up},
        {SDLK_DOWN, 0, scan::Down},  {SDLK_LEFT, 0, scan::Left},    {SDLK_RIGHT, 0, scan::Right},
        {SDLK_HOME, 0, scan::Home},  {SDLK_END, 0, scan::End},      {SDLK_PAGEUP, 0, scan::PageUp},
        {SDLK_PAGEDOWN, 0, scan::PageDown}, {SDLK_INSERT, 0, scan::Insert}, {SDLK_DELETE, 0, scan::Delete},
        {SDLK_F11, 0, scan::F11},
    };
    for (const auto& entry : table) {
        if (entry.key == key) {
            text[0] = entry.a;
            text[1] = entry.b;
            return entry.a ? 1 : 2;
        }
    }
    if (key >= SDLK_F1 && key <= SDLK_F10) {
        text[0] = 0;
        text[1] = char(scan::F1 + (key - SDLK_F1));
        return 2;
    }
    return 0;
}

// Saves the screen as the first free skyvoxNNNN.png; an existing file is
// never replaced, and a failure is said as such.
void Screenshot(Display& d) {
    Mode mode = Mode(d.state->mode.load());
    if (mode == Mode::Text) return;
    const std::string folder = ScreenshotFolder();  // empty: the current folder
    std::vector<uint8_t> png = EncodePng(d.state->video, PictureWidth(mode), 200, d.state->registers);
    auto nameOf = [&folder](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "skyvox%04d.png", n + 1);
        return folder + name;
    };
    int taken = WriteUnderFreeName(nameOf, 9999, png.data(), png.size());
    if (taken >= 0) {
        std::printf("Screenshot saved as %s\n", nameOf(taken).c_str());
        std::fflush(stdout);
        ShowInTitleBriefly(d.window, ("saved " + nameOf(taken).substr(folder.size())).c_str());
        return;
    }
    if (errno == EEXIST)
        std::fprintf(stderr, "Screenshot not saved: skyvox0001.png to skyvox9999.png all exist\n");
    else
        std::fprintf(stderr, "Screenshot not saved: %s\n", std::strerror(errno));
    ShowInTitleBriefly(d.window, "screenshot not saved");
}

// The machine's own typematic is the only repeat, whatever the desktop's
// rate: a repeated key event is dropped, and with it the text that it brings
// when its key types one.
void OnKeyDown(Display& d, const SDL_KeyboardEvent& key) {
    if (key.repeat) {
        d.dropText = d.held.typed && key.keysym.scancode == d.held.scancode;
        return;
    }
    d.dropText = false;
    SDL_Keycode code = key.keysym.sym;
    if ((code == SDLK_RETURN || code == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT)) {
        bool full = SDL_GetWindowFlags(d.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(d.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        d.dirty = true;
        return;
    }
    if (OnRecordingKey(d.window, code, key.keysym.mod, *d.state)) return;
    if (code == SDLK_F12) {
        Screenshot(d);
        return;
    }
    if (code == SDLK_F10 && (key.keysym.mod & KMOD_CTRL)) {
        SetCapture(d, false);  // the window's key that lets the mouse go
        return;
    }
    if (OnVolumeKey(d.window, code, *d.state)) return;
    char text[2];
    int length = SpecialKey(code, text);
    if (length) {
        PushKey(text, length);
        Hold(d, key.keysym.scancode, text, length, false);
        return;
    }
    d.pendingText = key.keysym.scancode;
}

void OnText(Display& d, const char* utf8) {
    if (d.dropText) {
        d.dropText = false;
        return;
    }
    auto c = static_cast<unsigned char>(utf8[0]);
    if (c < 32 || c > 126 || utf8[1] != 0) return;
    char text[2] = {char(c), 0};
    PushKey(text, 1);
    if (d.pendingText != SDL_SCANCODE_UNKNOWN) Hold(d, d.pendingText, text, 1, true);
    d.pendingText = SDL_SCANCODE_UNKNOWN;
}

void OnMotion(Display& d, const SDL_MouseMotionEvent& motion) {
    if (!d.captured) return;
    // Moving across the whole picture covers the driver's whole 640 x 200.
    d.mouseFractionX += double(motion.xrel) * 640.0 / d.viewport.w * MouseFactor(d.state->settings);
    d.mouseFractionY += double(motion.yrel) * 200.0 / d.viewport.h * MouseFactor(d.state->settings);
    int dx = int(std::trunc(d.mouseFractionX)), dy = int(std::trunc(d.mouseFractionY));
    d.mouseFractionX -= dx;
    d.mouseFractionY -= dy;
    if (!dx && !dy) return;
    Lock(d);
    MoveMouseTo(d.state->mouseX + dx, d.state->mouseY + dy);
    Unlock(d);
}

void OnButton(Display& d, const SDL_MouseButtonEvent& button, bool down) {
    if (!d.captured) {
        if (down && d.shown) {
            SetCapture(d, true);
            d.swallowButtons = true;  // the capturing click is not a press
        }
        return;
    }
    if (d.swallowButtons) {
        if (!down) d.swallowButtons = false;
        return;
    }
    int bit = button.button == SDL_BUTTON_LEFT ? 1 : button.button == SDL_BUTTON_RIGHT ? 2 : 0;
    Lock(d);
    d.state->buttons = down ? (d.state->buttons | bit) : (d.state->buttons & ~bit);
    Unlock(d);
}

void OnEvent(Display& d, const SDL_Event& event) {
    if (OnGamepadEvent(event)) return;
    switch (event.type) {
        case SDL_QUIT:
            d.state->closeRequested = 1;
            if (!d.closeAt) d.closeAt = SDL_GetTicks() + 3000;
            break;
        case SDL_KEYDOWN: OnKeyDown(d, event.key); break;
        case SDL_KEYUP:
            if (event.key.keysym.scancode == d.held.scancode) ForgetHeldKey(d);
            break;
        case SDL_TEXTINPUT: OnText(d, event.text.text); break;
        case SDL_MOUSEMOTION: OnMotion(d, event.motion); break;
        case SDL_MOUSEBUTTONDOWN: OnButton(d, event.button, true); break;
        case SDL_MOUSEBUTTONUP: OnButton(d, event.button, false); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                SetCapture(d, false);
                ForgetHeldKey(d);
            }
            d.dirty = true;
            break;
        default: break;
    }
}

void Repeat(Display& d) {
    if (d.held.length == 0) return;
    double now = double(SDL_GetTicks());
    if (now < d.held.nextMs) return;
    PushKey(d.held.text, d.held.length);
    // After a stall (a window drag, a suspend) the repeat goes on from now
    // rather than catching up with a burst.
    d.held.nextMs = std::max(d.held.nextMs + RepeatIntervalMs, now);
}

void PlayBeeps(Display& d) {
    int64_t beeps = d.state->beeps.load();
    if (beeps == d.beepsPlayed) return;
    d.beepsPlayed = beeps;
    if (!d.beeper) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        SDL_AudioSpec want{};
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        d.beeper = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!d.beeper) return;
        SDL_PauseAudioDevice(d.beeper, 0);
    }
    if (SDL_GetQueuedAudioSize(d.beeper) > 22050) return;  // a burst of beeps is one long beep
    std::vector<int16_t> tone(22050 * BeepMs / 1000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = ((i * BeepHz * 2 / 22050) & 1) ? 4000 : -4000;
    SDL_QueueAudio(d.beeper, tone.data(), Uint32(tone.size() * sizeof(int16_t)));
}

void FollowMode(Display& d) {
    bool wanted = d.state->displayWanted.load() != 0;
    if (wanted != d.shown) {
        d.shown = wanted;
        if (wanted) {
            SDL_ShowWindow(d.window);
            SDL_RaiseWindow(d.window);
            SetCapture(d, true);
        } else {
            SetCapture(d, false);
            SDL_HideWindow(d.window);
        }
        d.dirty = true;
    }
}

// The futex words are in the run's shared memory: the shared calls, not the
// process-private ones.
void FutexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps while `word` holds `seen`, at most `ms`; false when a signal ended
// the sleep.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t seen, Uint64 ms) {
    timespec span{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &span, nullptr, 0) == 0 ||
           errno != EINTR;
}

void WakeDisplay(SharedState& state) {
    state.displayWakes.fetch_add(1);
    FutexWake(state.displayWakes);
}

void WatchConnection(ConnectionWatch* watch, SharedState* state) {
    for (;;) {
        watch->armed.wait(0);
        watch->armed = 0;
        pollfd connection{watch->fd, POLLIN, 0};
        while (poll(&connection, 1, -1) < 0 && errno == EINTR) {}
        watch->ready = true;
        WakeDisplay(*state);
    }
}

void StartConnectionWatch(Display& d) {
#if SKYVOX_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(d.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The signals that end the run stay the main thread's, so that they cut
    // its sleep short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        d.watch.fd = XConnectionNumber(info.info.x11.display);
        d.watch.x = info.info.x11.display;
        std::thread(WatchConnection, &d.watch, d.state).detach();
    } catch (const std::system_error&) {
        d.watch.fd = -1;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#else
    (void)d;
#endif
}

// Whether the connection has events read already that SDL has not taken
// (a call such as showing the window reads ahead): no poll would see them.
bool EventsQueued(const Display& d) {
#if SKYVOX_X11
    return d.watch.x && XEventsQueued(d.watch.x, QueuedAlready) > 0;
#else
    (void)d;
    return false;
#endif
}

// The display's quiet round, every DisplayQuietMs whatever else it does: a
// look for a pad plugged in, SDL's own timers, and a look at a screen that
// no program offered.
Uint64 NextQuiet(const Display& d) { return d.quietAt + DisplayQuietMs; }

// When the events are to be taken next: at once when the server has sent
// something (but not twice within RefreshMs, however fast a mouse reports),
// every RefreshMs while a pad is plugged in (the joysticks are read then) or
// without a watch of the connection, and in the quiet round.
Uint64 NextPump(const Display& d) {
    if (d.watch.fd < 0 || d.padsPlugged || d.watch.ready.load()) return d.pumpedAt + RefreshMs;
    return NextQuiet(d);
}

// Takes the window's events.  SDL_PollEvent would pump again for every
// event it returns: one pump, then the queue.  A look for a new pad asks
// the device monitors, so it comes only in the quiet round while none is
// plugged in.
void TakeWindowEvents(Display& d, Uint64 now, bool quiet) {
    d.watch.ready = false;
    d.pumpedAt = now;
    if (d.padsPlugged || quiet) SDL_GameControllerUpdate();
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) OnEvent(d, event);
    d.padsPlugged = SDL_NumJoysticks() > 0;
    d.watch.armed = 1;
    d.watch.armed.notify_one();
}

// A program draws without coming back to the machine: no offer came for
// DisplayQuietMs, and none waits in the machine.
bool Sampling(const Display& d, Uint64 now) {
    return now >= d.offeredAt + DisplayQuietMs && d.state->programsWaiting.load() == 0;
}

// When the screen is to be looked at next: while the window is hidden, in
// the quiet round only; at once after a window event; for an offer,
// RefreshMs after the last look; without one, in the quiet round, or every
// RefreshMs while the programs draw without coming back to the machine.
Uint64 NextLook(const Display& d, Uint64 now) {
    if (!d.shown) return NextQuiet(d);
    if (d.dirty) return now;
    if (d.state->pictureOffers.load() != d.offersSeen || Sampling(d, now)) return d.lookedAt + RefreshMs;
    return NextQuiet(d);
}

Uint64 NextDue(const Display& d, Uint64 now) {
    Uint64 due = std::min(NextPump(d), NextLook(d, now));
    if (d.held.length) due = std::min(due, Uint64(std::ceil(d.held.nextMs)));
    if (d.closeAt) due = std::min<Uint64>(due, d.closeAt + 1);
    return due;
}

// Sleeps until something is due: a look at the screen, the events, a key's
// repeat, the end of the close's grace.  An offer or the connection wakes
// it earlier, and so does a signal (it returns then, for the run's end).
void WaitForWork(Display& d) {
    SharedState& state = *d.state;
    for (;;) {
        if (state.pictureOffers.load() == d.offersSeen) state.displayListening = 1;
        const uint32_t seen = state.displayWakes.load();
        if (EventsQueued(d)) d.watch.ready = true;
        const Uint64 now = SDL_GetTicks64();
        const Uint64 due = NextDue(d, now);
        if (due <= now || !FutexWait(state.displayWakes, seen, due - now)) return;
    }
}

// A picture that differs from the one shown is taken into nextVideo, and
// its changed area against the shown one found, in one pass over it.  The
// programs draw on while this runs: the area is that of the copy, and the
// copy is taken again until the picture holds still for a moment (a frame
// caught while it is drawn would be presented twice).  A program that
// waited in the machine from before the copy to after it drew nothing
// meanwhile.  A new mode, new colours or a window to draw again make the
// whole picture the changed area.
void RefreshPicture(Display& d) {
    if (!d.shown) return;
    const Mode mode = Mode(d.state->mode.load());
    const int width = PictureWidth(mode);
    const size_t bytes = size_t(width) * 200;
    const uint8_t* video = d.state->video;
    const bool same = !d.dirty && int(mode) == d.shownMode && d.shownVideo.size() == bytes &&
                      std::memcmp(d.shownRegisters, d.state->registers, 768) == 0;
    // A look that finds the picture as shown (an offer of a picture not
    // drawn again, a quiet round) costs one compare, with nothing copied.
    if (same && std::memcmp(d.shownVideo.data(), video, bytes) == 0) return;
    const bool waiting = d.state->programsWaiting.load() > 0;
    d.nextVideo.resize(bytes);
    auto take = [&d, video, width, bytes, same] {
        if (same) return TakePicture(video, d.nextVideo.data(), d.shownVideo.data(), width, 200);
        std::memcpy(d.nextVideo.data(), video, bytes);
        return Area{0, 0, width, 200};
    };
    Area changed = take();
    for (int i = 0; i < SettleChecks && !(waiting && d.state->programsWaiting.load() > 0); ++i) {
        SDL_Delay(1);
        if (std::memcmp(d.nextVideo.data(), video, bytes) == 0) break;
        changed = take();
    }
    d.changed = changed;
    d.shownVideo.swap(d.nextVideo);
    std::memcpy(d.shownRegisters, d.state->registers, 768);
    d.shownMode = int(mode);
    d.sendWhole = d.dirty;
    d.dirty = false;
    Render(d, mode);
    d.state->framesPresented.fetch_add(1);
}

// The screen looked at when due.  The next look in the rhythm of RefreshMs
// is a fixed interval after the last, whatever the work took (after a stall:
// from now), so that a slow frame does not slow the looks.
void LookAtScreen(Display& d, Uint64 now, bool quiet) {
    const Uint64 due = NextLook(d, now);
    if (now < due && !quiet) return;
    const uint32_t offers = d.state->pictureOffers.load();  // before the screen is read
    if (offers != d.offersSeen) d.offersSeen = offers, d.offeredAt = now;
    d.lookedAt = now >= due && now - due < RefreshMs ? due : now;
    RefreshPicture(d);
}

// The programs did not end within the grace after a close: a hung child
// must not live on without its window.
void EndProgramsByForce(SharedState& state) {
    for (auto& slot : state.programs) {
        pid_t pid = slot.load();
        if (pid > 0) kill(pid, SIGKILL);
    }
    kill(state.ownerPid, SIGKILL);
}

void DefaultWindowSize(int& w, int& h) {
    SDL_DisplayMode desktop{};
    w = 960, h = 720;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return;
    for (int scale : {5, 4, 3, 2}) {
        if (320 * scale <= desktop.w * 9 / 10 && 240 * scale <= desktop.h * 9 / 10) {
            w = 320 * scale, h = 240 * scale;
            return;
        }
    }
    w = 640, h = 480;
}

}  // namespace

void RunDisplay(SharedState& state) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pid_t owner = state.ownerPid;
    if (getppid() != owner) _exit(0);
    Display d;
    d.state = &state;
    // Without a desktop to show a window on, SDL may still start a driver
    // that draws nowhere; that is no display for a player.
    bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
    // The window's own surface, without a GPU driver behind it (see scaler.h).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The click that focuses the window is delivered, so that it captures.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The machine's own handlers (inherited from the first program) take
    // SIGTERM, SIGINT and SIGHUP as a close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!desktop || SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.displayReady = -1;
        _exit(1);
    }
    int w = 0, h = 0;
    DefaultWindowSize(w, h);
    WindowPlace place = PlaceWindow(state.settings, ReadWindowState(WindowStatePath()), w, h);
    d.window = SDL_CreateWindow("skyvox", place.placed ? place.x : SDL_WINDOWPOS_CENTERED,
                                place.placed ? place.y : SDL_WINDOWPOS_CENTERED, place.width, place.height,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                    (place.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!d.window) {
        state.displayReady = -1;
        _exit(1);
    }
    SDL_SetWindowMinimumSize(d.window, 320, 240);
    d.presenter = StartPresenter(d.window);
    SDL_StartTextInput();
    // The joysticks are read by TakeWindowEvents, not by every pump.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    StartGamepads();
    StartConnectionWatch(d);
    state.displayReady = 1;
    for (;;) {
        // SDL's own timed wait spins on some drivers; the display sleeps on
        // the run's futex instead, until something is due or wakes it.
        WaitForWork(d);
        const Uint64 now = SDL_GetTicks64();
        const bool quiet = now >= NextQuiet(d);
        if (quiet || now >= NextPump(d)) TakeWindowEvents(d, now, quiet);
        if (getppid() != owner) break;
        TakeEndEvents();
        // The programs have a grace to end on their own after any end of the run.
        if (!d.closeAt && (state.closeRequested.load() || state.endStatus.load() >= 0))
            d.closeAt = SDL_GetTicks() + CloseGraceMs;
        if (d.closeAt && SDL_GetTicks() > d.closeAt) EndProgramsByForce(state);
        FollowMode(d);
        Repeat(d);
        PlayBeeps(d);
        LookAtScreen(d, now, quiet);
        if (quiet) d.quietAt = now;
        RestoreTitleWhenDue(d.window);
        RememberWindowWhenSettled(d.window);
    }
    d.presenter.reset();
    SDL_Quit();
    _exit(0);
}

void OfferPicture(SharedState& state) {
    state.pictureOffers.fetch_add(1);
    if (state.displayListening.exchange(0)) WakeDisplay(state);
}

double TimePresentation(int frames, int width, int height, int framesPerSecond) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    // The display reads the run's settings: here the defaults.
    auto state = std::make_unique<SharedState>();
    Display d;
    d.state = state.get();
    d.window = SDL_CreateWindow("skyvox", 0, 0, width, height, SDL_WINDOW_BORDERLESS);
    if (!d.window) return -1;
    d.presenter = StartPresenter(d.window);
    DefaultPalette(d.shownRegisters);
    d.shownVideo.assign(320 * 200, 0);
    Render(d, Mode::Vga256);  // the first frame places the picture
    d.sendWhole = false;
    std::vector<uint8_t> pattern(d.shownVideo.size() + 256);
    for (size_t p = 0; p < pattern.size(); ++p) pattern[p] = uint8_t(p);
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 due = SDL_GetPerformanceCounter(), presenting = 0;
    for (int i = 0; i < frames; ++i) {
        if (framesPerSecond > 0) {
            due += frequency / Uint64(framesPerSecond);
            const Uint64 now = SDL_GetPerformanceCounter();
            if (due > now) SDL_Delay(Uint32((due - now) * 1000 / frequency));
        }
        // Each frame the pattern one further along, copied rather than
        // written byte by byte, so that the time is the display's.
        std::memcpy(d.shownVideo.data(), pattern.data() + (i & 255), d.shownVideo.size());
        const Uint64 start = SDL_GetPerformanceCounter();
        Render(d, Mode::Vga256);
        presenting += SDL_GetPerformanceCounter() - start;
    }
    double seconds = double(presenting) / double(frequency);
    d.presenter.reset();
    SDL_DestroyWindow(d.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return seconds;
}

}  // namespace machine
