// The timer: the time of day at the clock tick, waits, and the beep (the
// speaker that the timer chip drives).
#pragma once

#include <cstdint>

namespace machine {

// Seconds since midnight, made of hours, minutes, seconds and hundredths,
// advancing only at the clock tick (18.2065 a second), 0 again at midnight.
float Timer();
constexpr double TicksPerSecond = 18.2065;
// Waits `seconds` (a sleep on the real clock, an advance of the virtual one).
void Pause(double seconds);
// Microseconds of virtual time since the run began (headless), read without
// advancing it; on the real machine, microseconds since this program started.
int64_t ElapsedMicros();

void Beep();
// How many beeps this run has sounded (for tests and scripted runs).
int64_t BeepCount();

}  // namespace machine
