/*
 * Draws points, boxes, lines and circles as colour numbers straight into the video memory, where
 * the pixel (x, y) lies at y * Width + x. The versions with fractional arguments round through
 * Whole first; box and circle then hand on to their whole-number versions. Lines and circles are
 * clipped pixel by pixel in Plot, so a shape partly off the canvas keeps its form, while boxes are
 * cut to the canvas before filling. The video memory is the only state, fetched anew by each
 * drawing call.
 */
#include "canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rounding.h"
#include "screen.h"

namespace draw {
namespace {

constexpr int Width = machine::ScreenWidth;
constexpr int Height = machine::ScreenHeight;

inline void Plot(uint8_t* video, int x, int y, uint8_t colour) {
    // A negative coordinate turns into a huge unsigned number, so one comparison per axis rejects
    // both sides.
    if (unsigned(x) < unsigned(Width) && unsigned(y) < unsigned(Height)) video[y * Width + x] = colour;
}

int Whole(double v) {
    // Far off the canvas is as good as just off it; keeps the arithmetic in
    // range.  Not a number at all is off the canvas too.
    if (std::isnan(v)) v = -1.0e6;
    // Infinities end at the limits too. clamp would let a NaN through, and converting that to int
    // is undefined, so it is replaced first.
    v = std::clamp(v, -1.0e6, 1.0e6);
    return int(machine::RoundNearest(v));
}

}  // namespace

Aspect AspectRatio(double ratio) {
    // A ratio of 2 gives 256 / 2 = 128 and halves the horizontal offsets; 0.5 gives 128 too but
    // halves the vertical ones.
    if (ratio > 1) return Aspect{int32_t(machine::RoundNearest(machine::Extended(256) / ratio)), true};
    return Aspect{int32_t(machine::RoundNearest(machine::Extended(256) * ratio)), false};
}

void ClearScreen() { std::memset(machine::VideoMemory(), 0, size_t(Width) * Height); }

void BlackPalette() {
    const std::array<uint8_t, 768> black{};
    machine::WriteColourRegisters(black.data(), black.size());
}

void SetPixel(int x, int y, int colour) { Plot(machine::VideoMemory(), x, y, uint8_t(colour)); }

int GetPixel(int x, int y) {
    if (unsigned(x) >= unsigned(Width) || unsigned(y) >= unsigned(Height)) return 0;
    return machine::VideoMemory()[y * Width + x];
}

void FillBoxWhole(int x1, int y1, int x2, int y2, int colour) {
    int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), Width - 1);
    int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), Height - 1);
    // Corners may come in any order and both belong to the box. A box wholly off the canvas ends
    // up reversed: x from 330 to 400 gives left 330, right 319.
    if (left > right || top > bottom) return;
    uint8_t* video = machine::VideoMemory();
    for (int y = top; y <= bottom; ++y) std::memset(video + y * Width + left, colour, size_t(right - left + 1));
}

void FillBox(double x1, double y1, double x2, double y2, int colour) {
    FillBoxWhole(Whole(x1), Whole(y1), Whole(x2), Whole(y2), colour);
}

void DrawLine(double x1, double y1, double x2, double y2, int colour) {
    int ax = Whole(x1), ay = Whole(y1), bx = Whole(x2), by = Whole(y2);
    int dx = std::abs(bx - ax), dy = std::abs(by - ay);
    int steps = std::max(dx, dy);
    uint8_t* video = machine::VideoMemory();
    // One pixel per step along the longer axis, the other axis to the nearest.
    for (int i = 0; i <= steps; ++i) {
        int64_t x = ax, y = ay;
        // Both ends on one pixel make steps 0; that pixel is drawn without the division.
        if (steps) {
            x = ax + machine::RoundNearest(machine::Extended(bx - ax) * i / steps);
            y = ay + machine::RoundNearest(machine::Extended(by - ay) * i / steps);
        }
        Plot(video, int(x), int(y), uint8_t(colour));
    }
}

namespace {

// The midpoint outline; `put` sets one pixel, clipped or not.
template <typename Put>
void TraceCircle(int cx, int cy, int radius, Aspect aspect, Put put) {
    const int32_t a = aspect.factor;
    // Scales by a / 256, with 128 added to round: 23 at factor 213 gives 5027 / 256, so 19.
    auto s = [a](int32_t v) { return int((a * int64_t(v) + 128) / 256); };
    int32_t x = 0, y = radius, d = 1 - radius;
    for (;;) {
        if (!aspect.horizontal) {
            int sx = s(x), sy = s(y);
            put(cx + y, cy - sx), put(cx - x, cy - sy);
            put(cx - y, cy + sx), put(cx + x, cy + sy);
            put(cx + x, cy - sy), put(cx - y, cy - sx);
            put(cx - x, cy + sy), put(cx + y, cy + sx);
        } else {
            int sx = s(x), sy = s(y);
            put(cx + sy, cy - x), put(cx - sx, cy - y);
            put(cx - sy, cy + x), put(cx + sx, cy + y);
            put(cx + sx, cy - y), put(cx - sy, cy - x);
            put(cx - sx, cy + y), put(cx + sy, cy + x);
        }
        // Tested after plotting, so radius 0 still sets its centre.
        if (x >= y) return;
        if (d >= 0) {
            // Both updates of d use x and y from before the step. Radius 2 walks (0, 2), (1, 2),
            // (2, 1) with d at -1, 2, 5.
            d += 2 * (x - y) + 5;
            --y;
        } else {
            d += 2 * x + 3;
        }
        ++x;
    }
}

}  // namespace

void DrawCircleWhole(int cx, int cy, int radius, int colour, Aspect aspect) {
    uint8_t* video = machine::VideoMemory();
    const auto c = uint8_t(colour);
    // No offset exceeds the radius when the aspect shrinks: such a circle
    // lying wholly on the canvas needs no clipping, and most rings of the
    // world build do.
    const bool inside = aspect.factor >= 0 && aspect.factor <= 256 && radius >= 0 && cx - radius >= 0 &&
                        cx + radius < Width && cy - radius >= 0 && cy + radius < Height;
    if (inside)
        TraceCircle(cx, cy, radius, aspect, [video, c](int x, int y) { video[y * Width + x] = c; });
    else
        TraceCircle(cx, cy, radius, aspect, [video, c](int x, int y) { Plot(video, x, y, c); });
}

void DrawCircle(double cx, double cy, double radius, int colour, Aspect aspect) {
    DrawCircleWhole(Whole(cx), Whole(cy), Whole(radius), colour, aspect);
}

}  // namespace draw
