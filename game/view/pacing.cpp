#include "pacing.h"

#include "clock.h"

namespace view {

void PaceFrame(Pacing& pacing) {
    if (++pacing.FpsFrameCount > 100) {
        // 102 over 101 frames, and the first rate divides by the whole time
        // since midnight: both as the game always showed them.
        pacing.FramesPerSecond = 102.0 / (double(machine::Timer()) - pacing.FpsClock);
        pacing.FpsClock = machine::Timer();
        pacing.FpsFrameCount = 0;
    }
    // Any other reading ends the wait, an earlier one too: after midnight,
    // or with the clock set back, waiting for a later reading would stall.
    bool beeped = false;
    do {
        pacing.ClockNow = machine::Timer();
        if (pacing.ClockNow < 1.0f && !beeped) {
            machine::Beep();
            beeped = true;
        }
    } while (pacing.ClockNow == pacing.FrameClock);
    pacing.FrameClock = pacing.ClockNow;
}

}  // namespace view
