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

const char* VolumeTitle(int32_t volume, int32_t mute) {
    static char title[48];
    if (mute) std::snprintf(title, sizeof title, "skyvox - muted");
    else std::snprintf(title, sizeof title, "skyvox - volume %d%%", int(volume));
    return title;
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
    SDL_SetWindowTitle(window, VolumeTitle(volume.load(), mute.load()));
    plainTitleAt = std::max<Uint32>(1, SDL_GetTicks() + TitleShownMs);
    return true;
}

void RestoreTitleWhenDue(SDL_Window* window) {
    if (!plainTitleAt || SDL_GetTicks() < plainTitleAt) return;
    plainTitleAt = 0;
    SDL_SetWindowTitle(window, "skyvox");
}

}  // namespace machine
