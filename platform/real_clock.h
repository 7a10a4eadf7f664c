// The real clock and its idle policy (real_clock.cpp), for the SDL back-end.
#pragma once

#include <cstdint>

#include "backend.h"

namespace machine {

// The idle policy over a back-end's own ways to wait: `wait` for a span of
// real time, `handBack` for a call that found nothing new but need not wait
// (the page hands control back to the browser; a process does nothing).
struct IdleWaits {
    void (*wait)(int64_t micros);
    void (*handBack)();
};
float PacedTimer(ProgramState& program, const IdleWaits& waits);
void PacedAfterKeyPoll(ProgramState& program, bool found, const IdleWaits& waits);

int64_t RealElapsedMicros(ProgramState& program);
// The time of day, microseconds since midnight.
int64_t RealMicrosSinceMidnight();
// Sleeps `micros`, cut short by the run's end.
void SleepMicros(int64_t micros);

}  // namespace machine
