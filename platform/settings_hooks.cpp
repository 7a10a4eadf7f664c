/*
 * Turns settings and window sizes into the numbers for placing the picture, scaling the pointer
 * and setting the sound level. The window's state makes a round trip as five integers of text:
 * WriteWindowState saves them, ReadWindowState parses and checks them, and PlaceWindow weighs them
 * against settings and defaults. A failed read gives width 0, which PlaceWindow takes as nothing
 * remembered.
 */
#include "settings_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "screen.h"
#include "rounding.h"

namespace machine {

Viewport ViewportFor(Scale scale, int width, int height) {
    if (scale == Scale::Pixel) {
        // Tries the largest factor first. At 960 x 720, a = 3 needs 4 x 200 = 800 rows and fails;
        // a = 2 gives 640 x 400 at (160, 160).
        for (int a = width / ScreenWidth; a >= 1; --a) {
            int b = (12 * a + 5) / 10;  // 1.2 a to the nearest (never a tie)
            if (ScreenWidth * a <= width && ScreenHeight * b <= height)
                return {(width - ScreenWidth * a) / 2, (height - ScreenHeight * b) / 2, ScreenWidth * a, ScreenHeight * b};
        }
    }
    // Also reached by Scale::Pixel when not even factor 1 fits. 1000 x 600 gives h = 750, too
    // tall, so h = 600 and w = 800.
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

std::string WindowStatePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/skyvox/window";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/state/skyvox/window";
}

WindowState ReadWindowState(const std::string& path) {
    WindowState window;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away.
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return window;
    char text[128] = {};
    struct stat info {};
    // Reading one byte less than the buffer leaves the final zero that sscanf needs.
    ssize_t n = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? read(fd, text, sizeof text - 1) : -1;
    close(fd);
    int x = 0, y = 0, w = 0, h = 0, full = 0;
    if (n <= 0 || std::sscanf(text, "%d %d %d %d %d", &x, &y, &w, &h, &full) != 5) return window;
    if (w < ScreenWidth || h < ScreenHeight || w > 16384 || h > 16384 || std::abs(x) > 65536 || std::abs(y) > 65536)
        return window;
    return {x, y, w, h, full ? 1 : 0};
}

bool WriteWindowState(const std::string& path, const WindowState& window) {
    if (path.empty()) return false;
    // The folders, each level in turn.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
    std::string part = path + ".part";
    // O_EXCL below fails on an existing file, so a leftover from an interrupted write must go
    // first.
    unlink(part.c_str());
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[128];
    int length = std::snprintf(text, sizeof text, "%d %d %d %d %d\n", int(window.x), int(window.y), int(window.width),
                               int(window.height), int(window.fullscreen));
    bool ok = write(fd, text, size_t(length)) == length;
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(part.c_str(), path.c_str()) == 0;
    if (!ok) unlink(part.c_str());
    return ok;
}

WindowPlace PlaceWindow(const Settings& settings, const WindowState& remembered, int defaultWidth, int defaultHeight) {
    WindowPlace place;
    place.width = defaultWidth;
    place.height = defaultHeight;
    if (remembered.width > 0) {
        place = {remembered.x, remembered.y, remembered.width, remembered.height, true, remembered.fullscreen != 0};
    }
    if (settings.width > 0 && settings.height > 0) {
        // A size asked for is a new window, centred.
        place.width = settings.width;
        place.height = settings.height;
        place.placed = false;
    }
    // Negative leaves the remembered choice standing, even when the settings gave a new size.
    if (settings.fullscreen >= 0) place.fullscreen = settings.fullscreen != 0;
    return place;
}

double MouseFactor(const Settings& settings) { return settings.mouseSpeed / 100.0; }

void ApplyVolume(int16_t* samples, int32_t count, MusicLevel level) {
    const int32_t volume = level.mute ? 0 : std::clamp(level.volume, 0, 100);
    if (volume == 100) return;
    // The product is formed in 32 bits, at most 32768 x 99 in magnitude, and the division rounds
    // towards zero: -5 at 50 gives -2.
    for (int32_t i = 0; i < count; ++i) samples[i] = int16_t(samples[i] * volume / 100);
}

}  // namespace machine
