// The programs of a run as processes: the run's state in a memory file,
// the signals, the run's list of programs and the reaping at its end.
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace machine {
namespace {

constexpr const char* MachineFdVariable = "SKYVOX_MACHINE_FD";
// How long the first program waits at its end for the other programs of the
// run before it ends them by force.
constexpr int64_t ReapGraceMicros = 2'000'000;

// What the signal handlers note; the calls that check for the run's end act
// on it (TakeEndEvents).  A handler can only write such a flag, so these two
// stay at file scope.
volatile sig_atomic_t pendingSignal = 0;  // SIGTERM, SIGINT or SIGHUP received
volatile sig_atomic_t childEnded = 0;     // SIGCHLD: perhaps the display

// A close of the window that the programs do not answer ends them by force,
// so the display must know them.
void RegisterProgram(SharedState& shared) {
    for (auto& slot : shared.programs) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, getpid())) return;
    }
}

void UnregisterProgram() {
    SharedState* shared = ThisProgram().shared;
    if (!shared) return;
    for (auto& slot : shared->programs) {
        pid_t self = getpid();
        if (slot.compare_exchange_strong(self, 0)) return;
    }
}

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
void DieWithParent(ProgramState& program) {
    program.parentAtStart = program.shared->starterPid.load();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != program.parentAtStart) pendingSignal = SIGTERM;
}

}  // namespace

bool AttachInheritedState(ProgramState& program) {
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
    program.shared = state;
    return true;
}

void CreateProcessState(ProgramState& program) {
    int fd = memfd_create("skyvox-machine", 0);
    if (fd < 0 || ftruncate(fd, sizeof(SharedState)) != 0) {
        std::fprintf(stderr, "%s: cannot create the machine's shared memory\n", program.name);
        std::exit(1);
    }
    void* memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        std::fprintf(stderr, "%s: cannot map the machine's shared memory\n", program.name);
        std::exit(1);
    }
    program.shared = new (memory) SharedState();
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&program.shared->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    InitialiseState(*program.shared);
    program.shared->ownerPid = getpid();
    std::string fdText = std::to_string(fd);
    setenv(MachineFdVariable, fdText.c_str(), 1);
}

void StartChildProcess(ProgramState& program) {
    std::atexit(UnregisterProgram);
    InstallSignalHandlers();
    DieWithParent(program);
    RegisterProgram(*program.shared);
}

void StartFirstProcess(ProgramState& program) {
    std::atexit(UnregisterProgram);
    RegisterProgram(*program.shared);
    // Inherited by the display's fork, so a signal to the whole process
    // group (Ctrl+C) ends the run through the programs, not the display.
    InstallSignalHandlers();
    WatchChildren();
    // A child whose parent dies is re-parented here and reaped at the end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool IsFirstProgram(const ProgramState& program) { return program.shared && program.shared->ownerPid == getpid(); }

bool SignalPending() { return pendingSignal != 0; }

void TakeSignals(ProgramState& program) {
    if (int signal = pendingSignal) {
        pendingSignal = 0;
        // An orphan ends quietly: whoever saw its parent die says why.
        if (program.parentAtStart > 0 && getppid() != program.parentAtStart) RequestRunEnd(128 + SIGTERM, "");
        else RequestRunEnd(128 + signal, SignalName(signal) + " received; the run ends");
    }
}

bool TakeChildEnded() {
    if (!childEnded) return false;
    childEnded = 0;
    return true;
}

void ReapTheRun(ProgramState& program) {
    SharedState* shared = program.shared;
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

void EndProcess(ProgramState& program) {
    if (IsFirstProgram(program)) ReapTheRun(program);
}

void ForgetProgram(pid_t pid) {
    for (auto& slot : ThisProgram().shared->programs) {
        pid_t expected = pid;
        slot.compare_exchange_strong(expected, 0);
    }
}

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace machine
