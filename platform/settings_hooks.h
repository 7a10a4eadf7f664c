// What the settings change in the display process and in the sound, kept
// out of the back-ends so that they are tested without a window.
#pragma once

#include <cstdint>
#include <string>

#include "scaler.h"
#include "settings.h"

struct SDL_Window;

namespace machine {

struct Viewport {
    int x = 0, y = 0, w = 1, h = 1;
};

// Where the 320 x 200 picture goes in a `width` x `height` window: at 4:3 in
// the middle; for Scale::Pixel at whole factors on both axes (columns a,
// rows the nearest to 1.2 a), black borders around.
Viewport ViewportFor(Scale scale, int width, int height);
ScaleAxis AxisFor(Scale scale, int source, int output);

// The window as the last run left it: position, windowed size, fullscreen.
struct WindowState {
    int32_t x = 0, y = 0, width = 0, height = 0;  // width 0: nothing remembered
    int32_t fullscreen = 0;
};
// $XDG_STATE_HOME/skyvox/window (~/.local/state/skyvox/window).
std::string WindowStatePath();
WindowState ReadWindowState(const std::string& path);
// Written to a fresh file renamed into place: never through a link.
bool WriteWindowState(const std::string& path, const WindowState& window);

// The window's first place: the settings' size and fullscreen when given,
// else the remembered ones, else the default size (and `placed` false: the
// window is centred).
struct WindowPlace {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool placed = false, fullscreen = false;
};
WindowPlace PlaceWindow(const Settings& settings, const WindowState& remembered, int defaultWidth, int defaultHeight);
// Saves the window's place for the next run once it has stayed the same a
// moment (the display process ends by a kill, with no last word); while
// fullscreen, the windowed place saved before stays.  In window_state_sdl.cpp.
void RememberWindowWhenSettled(SDL_Window* window);

// The pointer's travel, as a factor of the default.
double MouseFactor(const Settings& settings);

// The music's level: a volume in percent, and muted or not.
struct MusicLevel {
    int32_t volume = 100;
    int32_t mute = 0;
};
// The music at `level` (nothing when muted).
void ApplyVolume(int16_t* samples, int32_t count, MusicLevel level);

}  // namespace machine
