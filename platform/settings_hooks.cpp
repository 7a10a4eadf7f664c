#include "settings_hooks.h"

#include <algorithm>

#include "machine.h"
#include "rounding.h"

namespace machine {

Viewport ViewportFor(Scale scale, int width, int height) {
    if (scale == Scale::Pixel) {
        for (int a = width / ScreenWidth; a >= 1; --a) {
            int b = int(RoundNearest(1.2L * a));
            if (ScreenWidth * a <= width && ScreenHeight * b <= height)
                return {(width - ScreenWidth * a) / 2, (height - ScreenHeight * b) / 2, ScreenWidth * a, ScreenHeight * b};
        }
    }
    int w = width, h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return {(width - w) / 2, (height - h) / 2, std::max(w, 1), std::max(h, 1)};
}

ScaleAxis AxisFor(Scale scale, int source, int output) {
    return scale == Scale::Smooth ? MakeLinearAxis(source, output) : MakeScaleAxis(source, output);
}

void WindowSizeFor(const Settings& settings, int& width, int& height) {
    if (settings.width <= 0 || settings.height <= 0) return;
    width = settings.width;
    height = settings.height;
}

double MouseFactor(const Settings& settings) { return settings.mouseSpeed / 100.0; }

void ApplyVolume(int16_t* samples, int32_t count, const Settings& settings) {
    // The window's volume keys change these while the music plays.
    const int32_t mute = __atomic_load_n(&settings.mute, __ATOMIC_RELAXED);
    const int32_t volume = mute ? 0 : std::clamp(__atomic_load_n(&settings.volume, __ATOMIC_RELAXED), 0, 100);
    if (volume == 100) return;
    for (int32_t i = 0; i < count; ++i) samples[i] = int16_t(samples[i] * volume / 100);
}

}  // namespace machine
