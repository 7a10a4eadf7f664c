// Sharp scaling of the picture to the window: each source pixel blown up by
// a whole factor with nearest sampling, then smoothly to the output size, so
// that edges stay crisp and rows stay even at any window size.  Done on the
// CPU: a GPU driver would cost the display process more memory than the
// whole game.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

// For every output pixel along one axis: the two source pixels it lies
// between and the weight of the second, in 256ths.  The same as `segments`:
// the output in order, each a mixed output pixel or a run of unmixed output
// pixels that show one source pixel, so that a row across is one colour
// look-up a run.
struct ScaleSegment {
    int32_t start, end;     // output pixels [start, end)
    int32_t first, second;  // source pixels
    uint32_t weight;        // of the second; 0 for a run
};
struct ScaleAxis {
    int source = 0, output = 0;
    std::vector<int32_t> first, second;
    std::vector<uint32_t> weight;
    std::vector<ScaleSegment> segments;
    // k where the output is every source pixel k times in turn (a whole
    // factor: only unmixed runs, all of length k); 0 otherwise.
    int32_t repeat = 0;
};
ScaleAxis MakeScaleAxis(int source, int output);
// Plain linear interpolation between neighbouring source pixels.
ScaleAxis MakeLinearAxis(int source, int output);

// The colours as the window shows them (0xFFRRGGBB): each 6-bit level of
// the colour registers widened to 8 bits; the two-colour mode's ink is white.
// `mode` is machine::Mode's number.
void ScreenColours(int32_t mode, const uint8_t registers[768], uint32_t colours[256]);

// A rectangle: columns [x, x + w), rows [y, y + h).
struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// Copies a picture of width x height bytes from `from` into `into` a row at
// a time and returns the part of the copy that differs from `shown` (the
// rows from the first to the last that differ, the columns likewise; empty
// when nothing does), each row compared while it is still in the cache.
Area TakePicture(const uint8_t* from, uint8_t* into, const uint8_t* shown, int width, int height);

// Scales the indexed picture (width x height bytes) through `colours`
// (0xFFRRGGBB) into `out`, xs.output x ys.output pixels, `pitch` pixels a
// row.  `rows` is scratch that is kept between frames.  Only the output
// pixels that show some source pixel of `changed` (in source pixels; all of
// them by default) are written, and where the axis across repeats, the
// whole run of the column before it (whose last pixel counts as showing
// it); returns that part of the output.  With `rowsOnce`, of each run of
// equal output rows (unmixed rows that show one source row) only the first
// is written, RowShown's row for all of them.
Area ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows, Area changed = {0, 0, 1 << 30, 1 << 30},
                  bool rowsOnce = false);

// The first output row of the run of equal rows that output row y is in
// (y itself when it is mixed).  That row always holds the run's pixels: the
// output of a changed part holds the whole run of each changed source row.
int RowShown(const ScaleAxis& ys, int y);
// The output rows a run holds on average: what writing each run once saves.
double RowsARun(const ScaleAxis& ys);

}  // namespace machine
