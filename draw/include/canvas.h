// The 320 x 200 canvas and its drawing primitives.  Start-up draws the
// terrain on it and reads the pixels back, so every pixel counts.  Every
// primitive clips: pixels off the canvas are ignored, nothing wraps.
#pragma once

#include <cstdint>

namespace draw {

// Which offsets a circle's aspect scales, and by how much (in 256ths).
struct Aspect {
    int32_t factor = 213;     // about 5/6: round on a 4:3 display at 320 x 200
    bool horizontal = false;  // false: vertical offsets are scaled
};
// The aspect of an explicit ratio r: above 1 it narrows, up to 1 it flattens.
Aspect AspectRatio(double ratio);

void ClearScreen();
// Every colour register to black: what is drawn next stays unseen until a
// palette is loaded.
void BlackPalette();
void SetPixel(int x, int y, int colour);
int GetPixel(int x, int y);

// Fractional coordinates and radii go to the nearest integer, halves to even.
void FillBox(double x1, double y1, double x2, double y2, int colour);
void DrawLine(double x1, double y1, double x2, double y2, int colour);
void DrawCircle(double cx, double cy, double radius, int colour, Aspect aspect = Aspect{});
// The same on whole numbers, for the thousands of rings of the world build.
void FillBoxWhole(int x1, int y1, int x2, int y2, int colour);
void DrawCircleWhole(int cx, int cy, int radius, int colour, Aspect aspect = Aspect{});

}  // namespace draw
