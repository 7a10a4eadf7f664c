// Run control, display modes, colour registers, the keyboard ring, the
// mouse driver, the clock's calls, the beep and the random generator: the
// calls every back-end shares.  Where the back-ends differ, the calls ask
// ThisProgram().backend (backend.h).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "frame_tap.h"
#include "real_clock.h"
#include "recording_hooks.h"
#include "random.h"
#include "rounding.h"
#include "terminal.h"

namespace machine {
namespace {

// Holds the shared calls of one program in a run and passes what differs to the chosen back-end.
// StartMachine must come first: it attaches to the run's shared state or creates it, and most
// calls here then work on that state through State(). Polling calls such as Inkey, MouseInterrupt
// and Timer first check whether the run has ended, then answer from a replay if one is active,
// otherwise from the live machine, recording what they return. The key ring and the mouse driver
// work under the state's lock, while the end status and the beep count are atomic. Leaving goes
// through EndProgram, which runs the hooks before the back-end lets go.
ProgramState thisProgram;

// Holds the state's lock for a scope, so an early return, as in MouseDriver without a mouse, still
// releases it. The shared state must exist by then.
struct Locked {
    Locked() { LockState(*thisProgram.shared); }
    ~Locked() { UnlockState(*thisProgram.shared); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Only a plain name ending ".exe" names a program; anything else, as on DOS,
// is not a command we know.
bool ProgramName(std::string_view commandLine, std::string& name) {
    // The size test refuses a bare ".exe", which would leave an empty name. The comparison is
    // case-sensitive, and since the line must end in ".exe", one with arguments after the name
    // fails too.
    if (commandLine.size() <= 4 || commandLine.substr(commandLine.size() - 4) != ".exe") return false;
    name = std::string(commandLine.substr(0, commandLine.size() - 4));
    // "tunegate.exe" gives "tunegate", while "../a.exe" and "a b.exe" fail here, so no path or
    // argument reaches the back-end. The cast matters because isalnum is undefined for negative
    // char values.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// The back-end for SKYVOX_VIDEO.
const Backend& BackendOfEnvironment() {
    const char* video = std::getenv("SKYVOX_VIDEO");
    return BuildBackend(video && std::strcmp(video, "headless") == 0);
}

// A child takes its run's back-end: the state says whether it is headless.
const Backend& ChildBackend(const SharedState& shared) { return BuildBackend(shared.headless != 0); }

}  // namespace

ProgramState& ThisProgram() { return thisProgram; }

// Dereferences without a check, so it is valid only once StartMachine has set the shared pointer.
SharedState& State() { return *thisProgram.shared; }

// Makes this program's next entry into Vga256 load the default palette again.
void ForgetDefaultColours() { thisProgram.loadedDefaultColours = false; }

// The factor is 18.2065 ticks a second scaled to whole numbers: 1,000,000 microseconds give
// 18.2065, cut to tick 18. The product stays within 64 bits for about 586 days of microseconds.
int64_t TickOf(int64_t micros) { return micros * 182065 / 10000000000LL; }

// Goes to whole ticks and back, so the result moves in steps of 5 or 6 hundredths: one second is
// tick 18, which gives 98, not 100.
int64_t TickHundredths(int64_t micros) {
    int64_t tick = TickOf(micros);
    return tick * 1000000 / 182065;
}

float HundredthsToReading(int64_t hundredths) {
    // A day has 8,640,000 hundredths, so 8,640,098 wraps to 98 and reads 0.98.
    hundredths %= 8640000;
    int64_t seconds = hundredths / 100;
    int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    double value = double(hours * 3600 + minutes * 60 + secs) + double(hundredths % 100) / 100.0;
    return float(value);
}

// Sets only the fields named here; others, such as minX, minY and the ring's counters, keep what
// the memory held before the call.
void InitialiseState(SharedState& state) {
    state.magic = StateMagic;
    state.settings = ThisProgram().startSettings;
    state.size = sizeof(SharedState);
    state.mode = int32_t(Mode::Text);
    state.cursorRow = 1;
    state.cursorColumn = 1;
    state.textColour = 7;
    DefaultPalette(state.registers);
    // -1 stands for a run still going, since 0 is a valid end status.
    state.endStatus = -1;
    state.realStartMicros = RealMicrosNow();
    const char* mouse = std::getenv("SKYVOX_MOUSE");
    state.mousePresent = !(mouse && std::strcmp(mouse, "none") == 0);
    state.mouseX = 320;
    state.mouseY = 100;
    state.maxX = 639;
    state.maxY = 199;
}

void LockState(SharedState& state) {
    if (pthread_mutex_lock(&state.lock) != EOWNERDEAD) return;
    // The holder died in the middle of a change: keep the ring in range.
    if (state.ringHead < 0 || state.ringHead >= KeyBufferSize) state.ringHead = 0;
    // The count may equal KeyBufferSize (a full ring), but the head is an index and must stay
    // below it. Marking the mutex consistent has to happen before the unlock, or no program could
    // lock it again.
    if (state.ringCount < 0 || state.ringCount > KeyBufferSize) state.ringCount = 0;
    pthread_mutex_consistent(&state.lock);
}

void UnlockState(SharedState& state) { pthread_mutex_unlock(&state.lock); }

// The first request wins: the exchange succeeds only while the status is -1, so a later one cannot
// change it. The second exchange lets a single line reach standard error for the whole run,
// whichever program gets there first.
void RequestRunEnd(int32_t status, const std::string& line) {
    SharedState* shared = thisProgram.shared;
    int32_t running = -1;
    shared->endStatus.compare_exchange_strong(running, status);
    if (line.empty()) return;
    int32_t unsaid = 0;
    if (shared->endReported.compare_exchange_strong(unsaid, 1))
        std::fprintf(stderr, "%s: %s\n", thisProgram.name, line.c_str());
}

void TakeEndEvents() {
    if (!thisProgram.shared) return;
    thisProgram.backend->takeEndEvents(thisProgram);
}

namespace {

// The run's recording or replay, and the frames of a video, over either
// back-end: the clock the run started at is the virtual one's headless.
void StartAnswerTaps(ProgramState& self) {
    int64_t start = self.shared->headless ? self.shared->startHundredths
                                          : TickHundredths(RealMicrosSinceMidnight());
    StartRunRecording(self.name, start);
    StartFrameTap();
}

}  // namespace

// The back-end is chosen here, once: a child takes its run's (the state
// says which), a first program SKYVOX_VIDEO's.
void StartMachine(const char* program) {
    ProgramState& self = thisProgram;
    self.name = program;
    const Backend* backend = &BackendOfEnvironment();
    self.backendChoices++;
    if (backend->attachState(self)) {
        // The shared state overrules this program's own SKYVOX_VIDEO, so a child cannot end up on
        // another back-end than its run.
        self.backend = &ChildBackend(*self.shared);
        self.backend->startChild(self);
        StartAnswerTaps(self);
        return;
    }
    self.backend = backend;
    backend->createState(self);
    backend->startFirst(self);
    StartAnswerTaps(self);
}

bool IsHeadless() { return thisProgram.shared && thisProgram.shared->headless; }

void AtProgramEnd(void (*hook)()) { thisProgram.endHooks.push_back(hook); }

// Takes effect only through InitialiseState, which copies these settings into a new state; once a
// state is attached, CurrentSettings reads that one.
void UseSettings(const Settings& settings) { thisProgram.startSettings = settings; }

const Settings& CurrentSettings() {
    return thisProgram.shared ? thisProgram.shared->settings : thisProgram.startSettings;
}


void EndProgram(int status) {
    ProgramState& self = thisProgram;
    // Guards against re-entry: a hook that polls the machine can come back here through
    // CheckRunEnd, and then goes straight to the flush and exit, so no hook starts twice.
    if (!self.ending) {
        self.ending = true;
        EndRunRecording(status);
        // Hooks run in reverse order of registration, while the shared state is still there for
        // them to use.
        for (auto it = self.endHooks.rbegin(); it != self.endHooks.rend(); ++it) (*it)();
        RestoreTerminal();
        if (self.shared) self.backend->endProgram(self);
    }
    std::fflush(nullptr);
    std::exit(status);
}

void RunProgram(std::string_view commandLine) {
    CheckRunEnd();
    std::string name;
    if (!ProgramName(commandLine, name) || !thisProgram.backend->runProgram(thisProgram, name)) {
        Print("Bad command or file name", true);
        return;
    }
    // The run may have been ended while the child ran; this check makes the parent end too instead
    // of carrying on.
    CheckRunEnd();
}

// Returns only while the run goes on. Pending events are taken first so that a request they carry
// counts at once, and a close request goes before a stored status, ending the program with 0.
void CheckRunEnd() {
    SharedState* shared = thisProgram.shared;
    if (!shared) return;
    TakeEndEvents();
    if (shared->closeRequested.load()) EndProgram(0);
    int32_t status = shared->endStatus.load();
    if (status >= 0) EndProgram(status);
}

// ---------------------------------------------------------------- screen

void SetMode(Mode mode) {
    CheckRunEnd();
    std::memset(State().video, 0, sizeof State().video);
    // The flag belongs to the program, not the run, so a child's first entry loads the palette
    // even when its parent already did.
    if (mode == Mode::Vga256 && !thisProgram.loadedDefaultColours) {
        DefaultPalette(State().registers);
        thisProgram.loadedDefaultColours = true;
    }
    // Text mode resets the registers each time, so colours set in a graphics mode do not outlast a
    // visit to text.
    if (mode == Mode::Text) DefaultPalette(State().registers);
    State().cursorRow = 1;
    State().cursorColumn = 1;
    // Cga2 pixels are only 0 or 1, hence text colour 1 there.
    State().textColour = mode == Mode::Text ? 7 : mode == Mode::Cga2 ? 1 : 15;
    State().mode = int32_t(mode);
    State().displayWanted = mode == Mode::Text ? 0 : 1;
}

Mode CurrentMode() { return Mode(State().mode.load()); }

uint8_t* VideoMemory() { return State().video; }

void WriteColourRegisters(const uint8_t* rgb, size_t count) {
    if (count > 768) count = 768;
    for (size_t i = 0; i < count; ++i) State().registers[i] = rgb[i] & 63;
}

void SetColourRegister(int index, int32_t value) {
    // An index outside 0..255 is ignored here, whereas ReadColourRegister wraps it: 256 reads
    // register 0.
    if (index < 0 || index > 255) return;
    State().registers[index * 3] = uint8_t(value & 63);
    State().registers[index * 3 + 1] = uint8_t((value >> 8) & 63);
    State().registers[index * 3 + 2] = uint8_t((value >> 16) & 63);
}

void ReadColourRegister(int index, uint8_t& r, uint8_t& g, uint8_t& b) {
    index &= 255;
    r = State().registers[index * 3];
    g = State().registers[index * 3 + 1];
    b = State().registers[index * 3 + 2];
}

void ReadColourRegisters(uint8_t* rgb, size_t count) {
    if (count > 768) count = 768;
    std::memcpy(rgb, State().registers, count);
}

// ---------------------------------------------------------------- keyboard

bool StoreKeyLocked(const char* text, int length) {
    if (State().ringCount >= KeyBufferSize) return false;
    KeyCode& slot = State().ring[(State().ringHead + State().ringCount) % KeyBufferSize];
    slot.text[0] = text[0];
    slot.text[1] = length > 1 ? text[1] : 0;
    slot.length = length > 1 ? 2 : 1;
    State().ringCount++;
    return true;
}

void PushKey(const char* text, int length) {
    bool stored;
    {
        Locked hold;
        stored = StoreKeyLocked(text, length);
    }
    // Beeps for a refused key after the lock is released; the beep count is atomic and needs no
    // lock.
    if (!stored) Beep();
}

std::string Inkey() {
    CheckRunEnd();
    if (Replaying()) return ReplayKey();
    thisProgram.backend->beforePoll(thisProgram);
    std::string key;
    {
        Locked hold;
        SharedState& state = State();
        if (state.ringCount > 0) {
            const KeyCode& slot = state.ring[state.ringHead];
            // The explicit length keeps the leading 0 of an extended key, which would otherwise
            // end the string at once.
            key.assign(slot.text, size_t(slot.length));
            state.ringHead = (state.ringHead + 1) % KeyBufferSize;
            state.ringCount--;
        }
    }
    // Empty polls are recorded as well, not just keys.
    RecordKey(key);
    thisProgram.backend->afterKeyPoll(thisProgram, !key.empty());
    return key;
}

void FlushKeys() {
    Locked hold;
    State().ringCount = 0;
    State().ringHead = 0;
}

// ---------------------------------------------------------------- mouse

void MoveMouseTo(int32_t x, int32_t y) {
    // Clamps to the current ranges: with 0..639, x = 700 gives 639. It takes no lock itself;
    // MouseDriver calls it with the lock held.
    State().mouseX = x < State().minX ? State().minX : x > State().maxX ? State().maxX : x;
    State().mouseY = y < State().minY ? State().minY : y > State().maxY ? State().maxY : y;
}

void CentreMouse() { MoveMouseTo(320, 100); }

namespace {

void MouseDriver(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
    Locked hold;
    if (!State().mousePresent) return;  // no driver: the registers stay as they are
    auto order = [](int16_t& low, int16_t& high) {
        if (low > high) std::swap(low, high);
    };
    switch (ax) {
        case 0:
            ax = -1;
            bx = 2;
            // The ranges are reset before centring, since a narrower old range would clamp the
            // pointer away from (320, 100).
            State().minX = 0, State().maxX = 639, State().minY = 0, State().maxY = 199;
            CentreMouse();
            State().cursorVisible = 0;
            break;
        case 1: State().cursorVisible = 1; break;
        case 2: State().cursorVisible = 0; break;
        case 3:
            bx = int16_t(State().buttons & 3);
            cx = int16_t(State().mouseX);
            dx = int16_t(State().mouseY);
            break;
        case 4: MoveMouseTo(cx, dx); break;
        case 7:
            // Swapped limits are put in order, so 639..0 becomes 0..639, and the caller sees the
            // exchanged registers. The move to the pointer's own position then pulls it inside the
            // new range.
            order(cx, dx);
            State().minX = cx, State().maxX = dx;
            MoveMouseTo(State().mouseX, State().mouseY);
            break;
        case 8:
            order(cx, dx);
            State().minY = cx, State().maxY = dx;
            MoveMouseTo(State().mouseX, State().mouseY);
            break;
        default: break;
    }
}

}  // namespace

void MouseInterrupt(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
    CheckRunEnd();
    if (Replaying()) return ReplayMouse(ax, bx, cx, dx);
    thisProgram.backend->beforePoll(thisProgram);
    // The function number is saved because a reset overwrites ax with -1, and the recording needs
    // both.
    int16_t asked = ax;
    MouseDriver(ax, bx, cx, dx);
    RecordMouse(asked, ax, bx, cx, dx);
}

// ---------------------------------------------------------------- clock

float Timer() {
    CheckRunEnd();
    if (Replaying()) return ReplayClock();
    float reading = thisProgram.backend->timer(thisProgram);
    RecordClock(reading);
    return reading;
}

void Pause(double seconds) {
    CheckRunEnd();
    // Written as a negation so that NaN returns here too, along with zero and negative waits.
    // Longer waits are cut to one day, 86,400 seconds.
    if (!(seconds > 0)) return;
    if (seconds > 86400) seconds = 86400;
    thisProgram.backend->pause(thisProgram, RoundNearest(Extended(seconds) * 1e6));
}

int64_t ElapsedMicros() { return thisProgram.backend->elapsedMicros(thisProgram); }

void AppendTranscript(std::string_view text) { thisProgram.backend->transcript(thisProgram, text); }

// ---------------------------------------------------------------- beep

void Beep() { State().beeps.fetch_add(1); }
int64_t BeepCount() { return State().beeps.load(); }

// ---------------------------------------------------------------- random

void Random::Seed(float clockReading) {
    uint32_t bits = 0;
    // Copies the bits rather than the value: 1.0f gives state 0x3F800000, so readings a hundredth
    // apart still start from different states.
    std::memcpy(&bits, &clockReading, sizeof bits);
    state = bits;
}

double Random::Next() {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly. The largest result is (2^53 - 1) /
    // 2^53, so 1 is never returned.
    return double(z >> 11) * 0x1.0p-53;
}

}  // namespace machine
