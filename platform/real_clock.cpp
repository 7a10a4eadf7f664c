// The real clock: the time of day at the tick, real sleeps, and the idle
// policy that the window's back-end and the page's share.
//
// The idle policy.  A DOS program waits by polling: it reads the clock or
// the keyboard in a loop until something changes.  Taken literally, every
// such loop burns a core.  So the real clock counts the calls that found
// nothing new (ProgramState::idle):
//   - a fourth reading in a row of the same clock tick sleeps until the next
//     tick begins;
//   - a ninth empty key poll in a row sleeps a millisecond;
//   - a clock reading that moved starts both counts again.
// A loop paced by the clock thus costs five readings a tick, and a loop that
// counts clock readings counts what the policy allows, not what the
// processor could do: the video intro's calibration loop, which counts
// readings for one second, counts 5 x 18.2 = 91 (about 84 once it takes off
// its 7 %) here, where the headless clock, moving 500 microseconds a
// reading, counts 2000 (about 1900).  The delays built on that count scale
// with it, so both machines keep the same pace in time.
#include <time.h>

#include <algorithm>

#include "processes.h"
#include "real_clock.h"

namespace machine {

int64_t RealMicrosSinceMidnight() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    int64_t seconds = int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    return seconds * 1000000 + now.tv_nsec / 1000;
}

namespace {

int64_t TickStartMicros(int64_t tick) { return (tick * 10000000000LL + 182064) / 182065; }

// The run's end coming (a signal, a close, a status): a sleep is cut short.
bool RunEnding() {
    SharedState* shared = ThisProgram().shared;
    return SignalPending() || shared->closeRequested.load() || shared->endStatus.load() >= 0;
}

}  // namespace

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

float PacedTimer(ProgramState& program, const IdleWaits& waits) {
    IdleCounters& idle = program.idle;
    int64_t micros = RealMicrosSinceMidnight();
    float reading = HundredthsToReading(TickHundredths(micros));
    if (reading == idle.lastReading) {
        // A loop waiting for the clock to move: wait for the next tick.
        if (++idle.sameReadings > 3) waits.wait(TickStartMicros(TickOf(micros) + 1) - micros);
        else waits.handBack();
    } else {
        idle.sameReadings = 0;
        idle.emptyPolls = 0;
    }
    idle.lastReading = reading;
    return reading;
}

void PacedAfterKeyPoll(ProgramState& program, bool found, const IdleWaits& waits) {
    if (found) {
        program.idle.emptyPolls = 0;
        return;
    }
    if (++program.idle.emptyPolls > 8) waits.wait(1000);
    else waits.handBack();
}

int64_t RealElapsedMicros(ProgramState& program) { return RealMicrosNow() - program.shared->realStartMicros; }

}  // namespace machine
