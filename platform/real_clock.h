// The real clock and its idle policy (real_clock.cpp), for the SDL back-end.
#pragma once

#include <cstdint>

#include "backend.h"

namespace machine {

float RealTimer(ProgramState& program);
void RealAfterKeyPoll(ProgramState& program, bool found);
void RealPause(ProgramState& program, int64_t micros);
int64_t RealElapsedMicros(ProgramState& program);
// Sleeps `micros`, cut short by the run's end.
void SleepMicros(int64_t micros);

}  // namespace machine
