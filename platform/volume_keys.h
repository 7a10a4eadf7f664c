// The window's volume keys, never passed to the programs: F9 (or the
// keyboard's volume-down key) turns the music down a step, F10 (volume-up)
// up, F11 (mute) mutes and unmutes.  The new volume shows in the window's
// title for a moment.
//
// In a live run the keys change the run's settings, and the programs record
// each new level at its place in the run.  In a replay the music follows the
// recorded levels, and the viewer's keys move an adjustment of the viewer's
// own on top of them: a volume offset, and a mute of the viewer's.
#pragma once

#include <cstdint>

#include "settings_hooks.h"

struct SDL_Window;

namespace machine {

struct SharedState;

constexpr int32_t VolumeStep = 10;  // percent

enum class VolumeChange { Down, Up, Mute };

// Turns the music down or up a step (which unmutes) or mutes and unmutes;
// returns the note that tells the new volume.  The page's volume keys come
// here too.
const char* ChangeVolume(VolumeChange change, SharedState& state);

// The level the music plays at now.
MusicLevel MusicLevelNow(const SharedState& state);
// A replay's recorded level at `micros` of the run, and the time of the
// next recorded change the replay has passed (INT64_MAX: none); false
// outside a replay.  The viewer's adjustment is not in it.
bool RecordedLevelAt(const SharedState& state, int64_t micros, MusicLevel& level, int64_t& until);
// A replay: the recording's level from `micros` on; the first call, at the
// start, makes the run a replay for the volume keys.  Beyond
// MaxRecordedLevels changes the level stays at the last one kept.
void FollowRecordedLevel(SharedState& state, int64_t micros, MusicLevel level);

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
