// Creating and attaching the shared machine, display modes, colour
// registers, the keyboard ring, the mouse driver, the clock and the beep.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "headless.h"
#include "rounding.h"
#include "state.h"
#include "terminal.h"

namespace machine {
namespace {

SharedState* shared = nullptr;
const char* programName = "skyvox";
bool loadedDefaultColours = false;  // per program, not per run
Settings startSettings;              // for the state this program creates
constexpr int LastTextMs = 5000;
std::vector<void (*)()> endHooks;
bool ending = false;

constexpr const char* MachineFdVariable = "SKYVOX_MACHINE_FD";
// How long the display may take to open its window before the run gives up.
constexpr int64_t DisplayStartMicros = 5'000'000;
// How long the first program waits at its end for the other programs of the
// run before it ends them by force.
constexpr int64_t ReapGraceMicros = 2'000'000;

// What the signal handlers note; the calls that check for the run's end act
// on it (TakeEndEvents).
volatile sig_atomic_t pendingSignal = 0;  // SIGTERM, SIGINT or SIGHUP received
volatile sig_atomic_t childEnded = 0;     // SIGCHLD: perhaps the display
// A child program: the program that started it.  When that one is gone the
// child is an orphan of an ended run.
pid_t parentAtStart = 0;

struct Locked {
    Locked() { LockState(*shared); }
    ~Locked() { UnlockState(*shared); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

bool AttachInherited() {
    const char* text = std::getenv(MachineFdVariable);
    if (!text) return false;
    char* end = nullptr;
    long fd = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || fd < 0 || fd > 65535) return false;
    struct stat info {};
    if (fstat(int(fd), &info) != 0 || info.st_size != off_t(sizeof(SharedState))) return false;
    void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, int(fd), 0);
    if (memory == MAP_FAILED) return false;
    auto* state = static_cast<SharedState*>(memory);
    if (state->magic != StateMagic || state->size != sizeof(SharedState)) {
        munmap(memory, sizeof(SharedState));
        return false;
    }
    shared = state;
    return true;
}

int64_t MonotonicMicros() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t RealMicrosNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void CreateState() {
    int fd = memfd_create("skyvox-machine", 0);
    if (fd < 0 || ftruncate(fd, sizeof(SharedState)) != 0) {
        std::fprintf(stderr, "%s: cannot create the machine's shared memory\n", programName);
        std::exit(1);
    }
    void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        std::fprintf(stderr, "%s: cannot map the machine's shared memory\n", programName);
        std::exit(1);
    }
    shared = new (memory) SharedState();
    shared->magic = StateMagic;
    shared->size = sizeof(SharedState);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    shared->mode = int32_t(Mode::Text);
    shared->cursorRow = 1;
    shared->cursorColumn = 1;
    shared->textColour = 7;
    DefaultPalette(shared->registers);
    shared->endStatus = -1;
    shared->settings = startSettings;
    shared->ownerPid = getpid();
    shared->realStartMicros = RealMicrosNow();
    const char* mouse = std::getenv("SKYVOX_MOUSE");
    shared->mousePresent = !(mouse && std::strcmp(mouse, "none") == 0);
    shared->mouseX = 320;
    shared->mouseY = 100;
    shared->maxX = 639;
    shared->maxY = 199;
    std::string fdText = std::to_string(fd);
    setenv(MachineFdVariable, fdText.c_str(), 1);
}

void StartDisplay() {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%s: cannot start the display\n", programName);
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
                     programName);
        std::exit(1);
    }
}

// A program that only waits on the clock or the keyboard must not burn a
// core; these count the calls that found nothing new.
struct IdleCounters {
    float lastReading = -1.0f;
    int sameReadings = 0;
    int emptyPolls = 0;
} idle;

bool RunEnding() {
    return pendingSignal || shared->closeRequested.load() || shared->endStatus.load() >= 0;
}

// Sleeps in slices, so that an end of the run that comes meanwhile (a
// signal, a close) is taken within one slice.
void SleepMicros(int64_t micros) {
    constexpr int64_t SliceMicros = 50'000;
    while (micros > 0 && !RunEnding()) {
        int64_t slice = std::min(micros, SliceMicros);
        struct timespec span { time_t(slice / 1000000), long(slice % 1000000) * 1000 };
        if (nanosleep(&span, &span) != 0) slice -= int64_t(span.tv_sec) * 1000000 + span.tv_nsec / 1000;
        micros -= slice;
    }
}

int64_t RealMicrosSinceMidnight() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    int64_t seconds = int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    return seconds * 1000000 + now.tv_nsec / 1000;
}

int64_t TickOf(int64_t micros) { return micros * 182065 / 10000000000LL; }
int64_t TickStartMicros(int64_t tick) { return (tick * 10000000000LL + 182064) / 182065; }

}  // namespace

SharedState& State() { return *shared; }

void ForgetDefaultColours() { loadedDefaultColours = false; }

int64_t TickHundredths(int64_t micros) {
    int64_t tick = TickOf(micros);
    return tick * 1000000 / 182065;
}

float HundredthsToReading(int64_t hundredths) {
    hundredths %= 8640000;
    int64_t seconds = hundredths / 100;
    int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    double value = double(hours * 3600 + minutes * 60 + secs) + double(hundredths % 100) / 100.0;
    return float(value);
}

// A close of the window that the programs do not answer ends them by force,
// so the display must know them.
void RegisterProgram() {
    for (auto& slot : shared->programs) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, getpid())) return;
    }
}

void UnregisterProgram() {
    if (!shared) return;
    for (auto& slot : shared->programs) {
        pid_t self = getpid();
        if (slot.compare_exchange_strong(self, 0)) return;
    }
}

namespace {

void OnEndSignal(int signal) { pendingSignal = signal; }
void OnChildEnded(int) { childEnded = 1; }

// SIGTERM, SIGINT and SIGHUP ask the run to end as a close of the window
// does; a write to an output that has gone away is dropped instead of
// ending the program.  The handlers only note; the calls act.
void InstallSignalHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndSignal;  // no SA_RESTART: a blocked read gives up
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

// The first program hears of its children's ends, the display's among them.
void WatchChildren() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

// A child program dies with the program that started it.  posix_spawn gives
// no hook between fork and exec, so the child asks for the signal itself and
// then checks that its parent did not die before it asked.
void DieWithParent() {
    parentAtStart = shared->starterPid.load();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parentAtStart) pendingSignal = SIGTERM;
}

bool IsFirstProgram() { return shared && shared->ownerPid == getpid(); }

// The first program ends last: its display goes, and the programs of the
// run that outlived their own parents (re-parented here) are waited for,
// then ended by force, so that nothing of the run lives on.
void ReapTheRun() {
    if (shared->displayPid > 0) kill(shared->displayPid, SIGKILL);
    int64_t deadline = MonotonicMicros() + ReapGraceMicros;
    bool forced = false;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ForgetProgram(pid);
            if (pid == shared->displayPid) shared->displayPid = 0;
            continue;
        }
        if (pid < 0 && errno != EINTR) return;  // no child left
        if (MonotonicMicros() > deadline) {
            if (forced) return;
            for (auto& slot : shared->programs) {
                pid_t other = slot.load();
                if (other > 0 && other != getpid()) kill(other, SIGKILL);
            }
            forced = true;
            deadline = MonotonicMicros() + ReapGraceMicros;
        }
        usleep(2000);
    }
}

}  // namespace

void ForgetProgram(pid_t pid) {
    for (auto& slot : shared->programs) {
        pid_t expected = pid;
        slot.compare_exchange_strong(expected, 0);
    }
}

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

void LockState(SharedState& state) {
    if (pthread_mutex_lock(&state.lock) != EOWNERDEAD) return;
    // The holder died in the middle of a change: keep the ring in range.
    if (state.ringHead < 0 || state.ringHead >= KeyBufferSize) state.ringHead = 0;
    if (state.ringCount < 0 || state.ringCount > KeyBufferSize) state.ringCount = 0;
    pthread_mutex_consistent(&state.lock);
}

void UnlockState(SharedState& state) { pthread_mutex_unlock(&state.lock); }

void RequestRunEnd(int32_t status, const std::string& line) {
    int32_t running = -1;
    shared->endStatus.compare_exchange_strong(running, status);
    if (line.empty()) return;
    int32_t unsaid = 0;
    if (shared->endReported.compare_exchange_strong(unsaid, 1))
        std::fprintf(stderr, "%s: %s\n", programName, line.c_str());
}

void TakeEndEvents() {
    if (!shared) return;
    if (int signal = pendingSignal) {
        pendingSignal = 0;
        // An orphan ends quietly: whoever saw its parent die says why.
        if (parentAtStart > 0 && getppid() != parentAtStart) RequestRunEnd(128 + SIGTERM, "");
        else RequestRunEnd(128 + signal, SignalName(signal) + " received; the run ends");
    }
    if (childEnded && shared->displayPid > 0 && IsFirstProgram()) {
        childEnded = 0;
        int status = 0;
        if (waitpid(shared->displayPid, &status, WNOHANG) == shared->displayPid) {
            shared->displayPid = 0;
            RequestRunEnd(1, "the display ended; the run ends");
        }
    }
}

void StartMachine(const char* program) {
    programName = program;
    std::atexit(UnregisterProgram);
    if (AttachInherited()) {
        InstallSignalHandlers();
        DieWithParent();
        RegisterProgram();
        return;
    }
    CreateState();
    RegisterProgram();
    // Inherited by the display's fork, so a signal to the whole process
    // group (Ctrl+C) ends the run through the programs, not the display.
    InstallSignalHandlers();
    WatchChildren();
    // A child whose parent dies is re-parented here and reaped at the end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const char* video = std::getenv("SKYVOX_VIDEO");
    if (video && std::strcmp(video, "headless") == 0) {
        StartHeadless(*shared, programName);
        return;
    }
    shared->textInWindow = !isatty(STDOUT_FILENO);
    StartDisplay();
}

bool IsHeadless() { return shared && shared->headless; }

void UseSettings(const Settings& settings) { startSettings = settings; }

const Settings& CurrentSettings() { return shared ? shared->settings : startSettings; }

void AtProgramEnd(void (*hook)()) { endHooks.push_back(hook); }

// Without a terminal, the owner's last text stays in the window until a key
// or five seconds, so that the player reads it.
void HoldLastText() {
    if (!shared || shared->headless || !shared->textInWindow || getpid() != shared->ownerPid) return;
    if (CurrentMode() != Mode::Text || !shared->displayWanted.load() || shared->displayReady.load() != 1) return;
    for (int waited = 0; waited < LastTextMs && !shared->closeRequested.load(); waited += 20) {
        {
            Locked hold;
            if (shared->ringCount > 0) return;
        }
        usleep(20000);
    }
}

void EndProgram(int status) {
    if (!ending) {
        ending = true;
        for (auto it = endHooks.rbegin(); it != endHooks.rend(); ++it) (*it)();
        HoldLastText();
        RestoreTerminal();
        if (IsFirstProgram()) ReapTheRun();
    }
    std::fflush(nullptr);
    std::exit(status);
}

void CheckRunEnd() {
    if (!shared) return;
    TakeEndEvents();
    if (shared->closeRequested.load()) EndProgram(0);
    int32_t status = shared->endStatus.load();
    if (status >= 0) EndProgram(status);
}

// ---------------------------------------------------------------- screen

void SetMode(Mode mode) {
    CheckRunEnd();
    std::memset(shared->video, 0, sizeof shared->video);
    if (mode == Mode::Vga256 && !loadedDefaultColours) {
        DefaultPalette(shared->registers);
        loadedDefaultColours = true;
    }
    if (mode == Mode::Text) DefaultPalette(shared->registers);
    shared->cursorRow = 1;
    shared->cursorColumn = 1;
    shared->textColour = mode == Mode::Text ? 7 : mode == Mode::Cga2 ? 1 : 15;
    shared->mode = int32_t(mode);
    shared->displayWanted = mode == Mode::Text ? 0 : 1;
}

Mode CurrentMode() { return Mode(shared->mode.load()); }

uint8_t* VideoMemory() { return shared->video; }

void WriteColourRegisters(const uint8_t* rgb, size_t count) {
    if (count > 768) count = 768;
    for (size_t i = 0; i < count; ++i) shared->registers[i] = rgb[i] & 63;
}

void SetColourRegister(int index, int32_t value) {
    if (index < 0 || index > 255) return;
    shared->registers[index * 3] = uint8_t(value & 63);
    shared->registers[index * 3 + 1] = uint8_t((value >> 8) & 63);
    shared->registers[index * 3 + 2] = uint8_t((value >> 16) & 63);
}

void ReadColourRegister(int index, uint8_t& r, uint8_t& g, uint8_t& b) {
    index &= 255;
    r = shared->registers[index * 3];
    g = shared->registers[index * 3 + 1];
    b = shared->registers[index * 3 + 2];
}

// ---------------------------------------------------------------- keyboard

bool StoreKeyLocked(const char* text, int length) {
    if (shared->ringCount >= KeyBufferSize) return false;
    KeyCode& slot = shared->ring[(shared->ringHead + shared->ringCount) % KeyBufferSize];
    slot.text[0] = text[0];
    slot.text[1] = length > 1 ? text[1] : 0;
    slot.length = length > 1 ? 2 : 1;
    shared->ringCount++;
    return true;
}

void PushKey(const char* text, int length) {
    bool stored;
    {
        Locked hold;
        stored = StoreKeyLocked(text, length);
    }
    if (!stored) Beep();
}

std::string Inkey() {
    CheckRunEnd();
    if (shared->headless) AdvanceVirtual(HeadlessStepMicros);
    std::string key;
    {
        Locked hold;
        if (shared->ringCount > 0) {
            const KeyCode& slot = shared->ring[shared->ringHead];
            key.assign(slot.text, size_t(slot.length));
            shared->ringHead = (shared->ringHead + 1) % KeyBufferSize;
            shared->ringCount--;
        }
    }
    if (!key.empty() || shared->headless) {
        idle.emptyPolls = 0;
        return key;
    }
    if (++idle.emptyPolls > 8) SleepMicros(1000);
    return key;
}

void FlushKeys() {
    Locked hold;
    shared->ringCount = 0;
    shared->ringHead = 0;
}

// ---------------------------------------------------------------- mouse

void MoveMouseTo(int32_t x, int32_t y) {
    shared->mouseX = x < shared->minX ? shared->minX : x > shared->maxX ? shared->maxX : x;
    shared->mouseY = y < shared->minY ? shared->minY : y > shared->maxY ? shared->maxY : y;
}

void CentreMouse() { MoveMouseTo(320, 100); }

void MouseInterrupt(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
    CheckRunEnd();
    if (shared->headless) AdvanceVirtual(HeadlessStepMicros);
    Locked hold;
    if (!shared->mousePresent) return;  // no driver: the registers stay as they are
    auto order = [](int16_t& low, int16_t& high) {
        if (low > high) std::swap(low, high);
    };
    switch (ax) {
        case 0:
            ax = -1;
            bx = 2;
            shared->minX = 0, shared->maxX = 639, shared->minY = 0, shared->maxY = 199;
            CentreMouse();
            shared->cursorVisible = 0;
            break;
        case 1: shared->cursorVisible = 1; break;
        case 2: shared->cursorVisible = 0; break;
        case 3:
            bx = int16_t(shared->buttons & 3);
            cx = int16_t(shared->mouseX);
            dx = int16_t(shared->mouseY);
            break;
        case 4: MoveMouseTo(cx, dx); break;
        case 7:
            order(cx, dx);
            shared->minX = cx, shared->maxX = dx;
            MoveMouseTo(shared->mouseX, shared->mouseY);
            break;
        case 8:
            order(cx, dx);
            shared->minY = cx, shared->maxY = dx;
            MoveMouseTo(shared->mouseX, shared->mouseY);
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- clock

float Timer() {
    CheckRunEnd();
    int64_t hundredths;
    if (shared->headless) {
        AdvanceVirtual(HeadlessStepMicros);
        hundredths = shared->startHundredths + TickHundredths(shared->virtualMicros.load());
    } else {
        int64_t micros = RealMicrosSinceMidnight();
        hundredths = TickHundredths(micros);
        float reading = HundredthsToReading(hundredths);
        if (reading == idle.lastReading) {
            // A loop waiting for the clock to move: sleep to the next tick.
            if (++idle.sameReadings > 3) {
                int64_t next = TickStartMicros(TickOf(micros) + 1);
                SleepMicros(next - micros);
            }
        } else {
            idle.sameReadings = 0;
            idle.emptyPolls = 0;
        }
        idle.lastReading = reading;
        return reading;
    }
    return HundredthsToReading(hundredths);
}

void Pause(double seconds) {
    CheckRunEnd();
    if (!(seconds > 0)) return;
    if (seconds > 86400) seconds = 86400;
    if (shared->headless) {
        AdvanceVirtual(RoundNearest(Extended(seconds) * 1e6));
        return;
    }
    SleepMicros(RoundNearest(Extended(seconds) * 1e6));
    CheckRunEnd();
}

int64_t ElapsedMicros() {
    if (shared->headless) return shared->virtualMicros.load();
    return RealMicrosNow() - shared->realStartMicros;
}

// ---------------------------------------------------------------- beep

void Beep() { shared->beeps.fetch_add(1); }
int64_t BeepCount() { return shared->beeps.load(); }

// ---------------------------------------------------------------- random

void Random::Seed(float clockReading) {
    uint32_t bits = 0;
    std::memcpy(&bits, &clockReading, sizeof bits);
    state = bits;
}

double Random::Next() {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
}

}  // namespace machine
