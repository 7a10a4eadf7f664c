// The headless back-end (HeadlessBackend in headless.cpp): no window, a
// virtual clock, scripted input, PNG captures and a transcript of printed
// text.
#pragma once

#include <string>
#include <string_view>

#include "backend.h"

namespace machine {

// Every clock read, keyboard poll and mouse read moves virtual time on by
// this much, so a loop paced by the clock runs about 18.2 passes a second.
constexpr int64_t HeadlessStepMicros = 500;

// Reads SKYVOX_CLOCK, SKYVOX_INPUT, SKYVOX_CAPTURE and SKYVOX_TRANSCRIPT.
void StartHeadless(SharedState& state);

// Parses "HH:MM:SS.hh" into hundredths since midnight; false when malformed.
bool ParseClock(std::string_view text, int64_t& hundredths);
// Parses a script into `state.events`; false with `error` set when a line
// cannot be read.
bool ParseScript(std::string_view text, SharedState& state, std::string& error);

// A program blocks for a typed line: virtual time jumps to the next scripted
// event, or, with none left, the run ends with status 3.
void WaitForInput();

}  // namespace machine
