// The window's place, saved whenever it settles, so that the next run
// opens where this one was.
#include <SDL.h>

#include "settings_hooks.h"

namespace machine {
namespace {

constexpr Uint32 SettledMs = 500;

struct Watched {
    WindowState seen, saved;
    Uint32 changedAt = 0;
} watched;

bool Same(const WindowState& a, const WindowState& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.fullscreen == b.fullscreen;
}

}  // namespace

void RememberWindowWhenSettled(SDL_Window* window) {
    WindowState now;
    now.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (now.fullscreen) {
        // The windowed place stays as it was.
        now.x = watched.saved.x, now.y = watched.saved.y;
        now.width = watched.saved.width, now.height = watched.saved.height;
    } else {
        SDL_GetWindowPosition(window, &now.x, &now.y);
        SDL_GetWindowSize(window, &now.width, &now.height);
    }
    const Uint32 ticks = SDL_GetTicks();
    if (!Same(now, watched.seen)) {
        watched.seen = now;
        watched.changedAt = ticks;
        return;
    }
    if (Same(now, watched.saved) || ticks - watched.changedAt < SettledMs) return;
    if (now.width > 0 && WriteWindowState(WindowStatePath(), now)) watched.saved = now;
}

}  // namespace machine
