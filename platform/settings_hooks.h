// What the settings change in the display process and in the sound, kept
// out of the back-ends so that they are tested without a window.
#pragma once

#include <cstdint>

#include "scaler.h"
#include "settings.h"

namespace machine {

struct Viewport {
    int x = 0, y = 0, w = 1, h = 1;
};

// Where the 320 x 200 picture goes in a `width` x `height` window: at 4:3 in
// the middle; for Scale::Pixel at whole factors on both axes (columns a,
// rows the nearest to 1.2 a), black borders around.
Viewport ViewportFor(Scale scale, int width, int height);
ScaleAxis AxisFor(Scale scale, int source, int output);

// The window's first size: the settings' own, or the default as it is.
void WindowSizeFor(const Settings& settings, int& width, int& height);

// The pointer's travel, as a factor of the default.
double MouseFactor(const Settings& settings);

// The music at the settings' volume (nothing when muted).
void ApplyVolume(int16_t* samples, int32_t count, const Settings& settings);

}  // namespace machine
