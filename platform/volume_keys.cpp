#include "volume_keys.h"

#include <SDL.h>

#include <algorithm>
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

const char* ChangeVolume(VolumeChange change, SharedState& state) {
    // The music kit reads these while the display writes them: each access
    // is atomic (the builtins, as the page's C++ library has no
    // std::atomic_ref).
    int32_t& volume = state.settings.volume;
    int32_t& mute = state.settings.mute;
    const auto load = [](const int32_t& field) { return __atomic_load_n(&field, __ATOMIC_SEQ_CST); };
    const auto store = [](int32_t& field, int32_t value) { __atomic_store_n(&field, value, __ATOMIC_SEQ_CST); };
    switch (change) {
        case VolumeChange::Down:
            store(volume, std::max(0, load(volume) - VolumeStep));
            store(mute, 0);
            break;
        case VolumeChange::Up:
            store(volume, std::min(100, load(volume) + VolumeStep));
            store(mute, 0);
            break;
        case VolumeChange::Mute: store(mute, load(mute) ? 0 : 1); break;
    }
    return VolumeNote(load(volume), load(mute));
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
