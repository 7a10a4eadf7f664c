#include "volume_keys.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "state.h"

namespace machine {
namespace {

constexpr Uint32 TitleShownMs = 2000;
Uint32 plainTitleAt = 0;  // 0: the plain title is up

}  // namespace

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
    plainTitleAt = std::max<Uint32>(1, SDL_GetTicks() + TitleShownMs);
}

bool OnVolumeKey(SDL_Window* window, int32_t key, SharedState& state) {
    // The music kit reads these while the display writes them.
    std::atomic_ref<int32_t> volume(state.settings.volume), mute(state.settings.mute);
    if (key == SDLK_F9 || key == SDLK_VOLUMEDOWN) {
        volume = std::max(0, volume.load() - VolumeStep);
        mute = 0;
    } else if (key == SDLK_F10 || key == SDLK_VOLUMEUP) {
        volume = std::min(100, volume.load() + VolumeStep);
        mute = 0;
    } else if (key == SDLK_F11 || key == SDLK_AUDIOMUTE || key == SDLK_MUTE) {
        mute = mute.load() ? 0 : 1;
    } else {
        return false;
    }
    ShowInTitleBriefly(window, VolumeNote(volume.load(), mute.load()));
    return true;
}

void RestoreTitleWhenDue(SDL_Window* window) {
    if (!plainTitleAt || SDL_GetTicks() < plainTitleAt) return;
    plainTitleAt = 0;
    SDL_SetWindowTitle(window, "skyvox");
}

}  // namespace machine
