// Hooks for in-process tests on the headless machine: a fresh machine per
// test, keys and mouse set directly, no end-of-run rule unless a script asks.
#pragma once

#include <string>
#include <string_view>

#include "programs.h"

namespace machine::testing {

// Starts (once per process) or resets the headless machine: text mode,
// default registers, empty key buffer, mouse present at (320, 100) with the
// default ranges (or absent), virtual time 0 at `clock` ("HH:MM:SS.hh"), no
// script, and no end of the run by the 60-second rule.
void ResetMachine(std::string_view clock = "12:00:00.00", bool mousePresent = true);
// Replaces the script (the text of a SKYVOX_INPUT file); times count from
// the current virtual time.  With a script the 60-second rule applies again.
void SetScript(std::string_view script);
void PushKeys(std::string_view keys);       // ordinary keys, one per character
void PushExtendedKey(char scanCode);
void SetMouse(int x, int y, bool left, bool right);  // clamped by the driver
int KeysWaiting();
int64_t VirtualMicros();
void SetCapturePath(const std::string& folder);
void SetTranscriptPath(const std::string& file);
// Every file read that reaches `offset` fails with EIO, as a bad disk
// would; -1 (and ResetMachine) for none.
void FailReadsFrom(int64_t offset);

// Takes the run's lock and dies by SIGKILL without letting it go.
[[noreturn]] void DieHoldingTheLock();

// For the benchmark: opens a window of width x height on the current
// display and presents `frames` frames of changing video memory the way the
// display process does, `framesPerSecond` a second (0: one after the
// other); returns the seconds spent presenting them, or -1 without a
// display.
double PresentFrames(int frames, int width = 960, int height = 720, int framesPerSecond = 0);

}  // namespace machine::testing
