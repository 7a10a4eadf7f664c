// The window's volume keys, never passed to the programs: F9 (or the
// keyboard's volume-down key) turns the music down a step, F10 (volume-up)
// up, F11 (mute) mutes and unmutes.  The new volume shows in the window's
// title for a moment.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace machine {

struct SharedState;

constexpr int32_t VolumeStep = 10;  // percent

enum class VolumeChange { Down, Up, Mute };

// Turns the music down or up a step (which unmutes) or mutes and unmutes;
// returns the note that tells the new volume.  The page's volume keys come
// here too.
const char* ChangeVolume(VolumeChange change, SharedState& state);

// True when `key` (an SDL_Keycode) is a volume key; it is then handled.
bool OnVolumeKey(SDL_Window* window, int32_t key, SharedState& state);
// Shows `text` after the program's name in the window's title for a moment:
// the volume, a screenshot's name.
void ShowInTitleBriefly(SDL_Window* window, const char* text);
// Puts the plain title back once a note has shown long enough.
void RestoreTitleWhenDue(SDL_Window* window);

// The note that tells the volume.
const char* VolumeNote(int32_t volume, int32_t mute);

}  // namespace machine
