// The window's recording key, Ctrl+F12, never passed to the programs.  A
// live run is always recorded from its start (a few KB a minute), into a
// private temporary file unless --record names one; the key's first press
// marks where the player's recording starts, the next where it stops, and
// then the run from its start with the marks is saved as a new file named
// by the date and time in the recordings folder (settings.h).  A replay
// passes the part before the start mark at full speed; an export starts
// there (docs/recordings.md).
#pragma once

#include <cstdint>

struct SDL_Window;

namespace machine {

struct SharedState;

// Display side: true when `key` with `modifiers` (SDL's) is the recording
// key; the press is then counted for the programs, and the title tells.
bool OnRecordingKey(SDL_Window* window, int32_t key, uint16_t modifiers, SharedState& state);

}  // namespace machine
