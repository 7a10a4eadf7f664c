/*
 * Turns volume keys into level changes and shows the result in the window's title. ChangeVolume
 * works out the next level from the one heard now. It stores that in the shared settings in a live
 * run, or as the viewer's offset and mute once a recorded level exists; recordedLevelCount decides
 * which. FollowRecordedLevel appends to the recorded list, which the level queries read. The title
 * goes back by polling, so RestoreTitleWhenDue has to be called regularly.
 */
#include "volume_keys.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "state.h"

namespace machine {
namespace {

constexpr Uint32 TitleShownMs = 2000;
Uint32 plainTitleAt = 0;  // 0: the plain title is up

}  // namespace

// The text lives in one static buffer, so the next call overwrites it.
const char* VolumeNote(int32_t volume, int32_t mute) {
    static char note[32];
    if (mute) std::snprintf(note, sizeof note, "muted");
    else std::snprintf(note, sizeof note, "volume %d%%", int(volume));
    return note;
}

void ShowInTitleBriefly(SDL_Window* window, const char* text) {
    char title[320];
    std::snprintf(title, sizeof title, "skyvox - %s", text);
    SDL_SetWindowTitle(window, title);
    // At least 1, because the tick count can wrap to 0 and 0 means that the plain title is up.
    plainTitleAt = std::max<Uint32>(1, SDL_GetTicks() + TitleShownMs);
}

namespace {

// The music kit reads the level while the display writes it: each access is
// atomic (the builtins, as the page's C++ library has no std::atomic_ref).
int32_t Load(const int32_t& field) { return __atomic_load_n(&field, __ATOMIC_SEQ_CST); }
void Store(int32_t& field, int32_t value) { __atomic_store_n(&field, value, __ATOMIC_SEQ_CST); }

// Down and Up always unmute and stop at 0 and 100: 95 goes up to 100. Mute keeps the volume, so
// unmuting brings it back.
MusicLevel Changed(MusicLevel level, VolumeChange change) {
    switch (change) {
        case VolumeChange::Down: return {std::max(0, level.volume - VolumeStep), 0};
        case VolumeChange::Up: return {std::min(100, level.volume + VolumeStep), 0};
        case VolumeChange::Mute: return {level.volume, level.mute ? 0 : 1};
    }
    return level;
}

bool Replayed(const SharedState& state) { return state.recordedLevelCount.load() > 0; }

// Call only when Replayed is true; with no levels the index would be -1.
MusicLevel LatestRecorded(const SharedState& state) {
    const RecordedLevel& last = state.recordedLevels[state.recordedLevelCount.load() - 1];
    return {last.volume, last.mute};
}

}  // namespace

MusicLevel MusicLevelNow(const SharedState& state) {
    if (!Replayed(state)) return {Load(state.settings.volume), Load(state.settings.mute)};
    MusicLevel recorded = LatestRecorded(state);
    return {std::clamp(recorded.volume + state.viewerVolumeOffset.load(), 0, 100),
            recorded.mute || state.viewerMute.load() ? 1 : 0};
}

const char* ChangeVolume(VolumeChange change, SharedState& state) {
    MusicLevel now = MusicLevelNow(state);
    MusicLevel next = Changed(now, change);
    if (Replayed(state)) {
        // The viewer's: an offset that keeps the heard level in 0 to 100,
        // and a mute of the viewer's own that the recording cannot lift.
        state.viewerVolumeOffset = next.volume - LatestRecorded(state).volume;
        // The viewer's own flag is toggled, not next.mute, which also contains the recording's
        // mute.
        state.viewerMute = change == VolumeChange::Mute ? (state.viewerMute.load() ? 0 : 1) : 0;
    } else if (next.volume != now.volume || next.mute != now.mute) {
        Store(state.settings.volume, next.volume);
        Store(state.settings.mute, next.mute);
        // Counted after both stores, so whoever sees the new count finds the new level. Up at 100
        // when not muted changes nothing and is not counted.
        state.volumeChanges.fetch_add(1);
    }
    // Read again because a recorded mute may still hold after the viewer's change.
    now = MusicLevelNow(state);
    return VolumeNote(now.volume, now.mute);
}

// Searches back from the newest level. With changes at 100 and 250 after the first, time 120 finds
// the one at 100 and sets until to 250.
bool RecordedLevelAt(const SharedState& state, int64_t micros, MusicLevel& level, int64_t& until) {
    int32_t count = state.recordedLevelCount.load();
    if (count <= 0) return false;
    int32_t at = count - 1;
    while (at > 0 && state.recordedLevels[at].micros > micros) --at;
    level = {state.recordedLevels[at].volume, state.recordedLevels[at].mute};
    until = at + 1 < count ? state.recordedLevels[at + 1].micros : INT64_MAX;
    return true;
}

void FollowRecordedLevel(SharedState& state, int64_t micros, MusicLevel level) {
    int32_t count = state.recordedLevelCount.load();
    if (count >= MaxRecordedLevels) return;
    if (count > 0) {
        MusicLevel latest = LatestRecorded(state);
        if (latest.volume == level.volume && latest.mute == level.mute) return;
    }
    // The first level starts at INT64_MIN, so that no time comes before it.
    state.recordedLevels[count] = {count == 0 ? INT64_MIN : micros, level.volume, level.mute};
    // Published after it is whole: the sound may read it from another process.
    state.recordedLevelCount.store(count + 1);
}

bool OnVolumeKey(SDL_Window* window, int32_t key, SharedState& state) {
    VolumeChange change;
    if (key == SDLK_F9 || key == SDLK_VOLUMEDOWN) change = VolumeChange::Down;
    else if (key == SDLK_F10 || key == SDLK_VOLUMEUP) change = VolumeChange::Up;
    else if (key == SDLK_F11 || key == SDLK_AUDIOMUTE || key == SDLK_MUTE) change = VolumeChange::Mute;
    else return false;
    ShowInTitleBriefly(window, ChangeVolume(change, state));
    return true;
}

void RestoreTitleWhenDue(SDL_Window* window) {
    if (!plainTitleAt || SDL_GetTicks() < plainTitleAt) return;
    plainTitleAt = 0;
    SDL_SetWindowTitle(window, "skyvox");
}

}  // namespace machine
