// Frame pacing: at most one frame per clock tick, and the frame rate
// measured every 101 frames for the status line.
#pragma once

#include <cstdint>

namespace view {

struct Pacing {
    double FramesPerSecond = 0;
    int16_t FpsFrameCount = 0;
    double FpsClock = 0;
    float FrameClock = 0;  // the reading at which the previous frame went
    float ClockNow = 0;
};

// Measures, then holds the frame until the clock shows a reading other than
// the previous frame's.
void PaceFrame(Pacing& pacing);

}  // namespace view
