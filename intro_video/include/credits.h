// The three title cards shown before the clip on every pass.
#pragma once

#include "player.h"

namespace video {

// The text band that the glow smears: x = 6 .. 314, y = 88 .. 110.
inline constexpr int GlowLeft = 6, GlowRight = 314, GlowTop = 88, GlowBottom = 110;

void ShowCredits(PlayerState& state);
void GlowText(PlayerState& state);
void FadeInText(PlayerState& state);
void FadeOutText(PlayerState& state);
// Colours 0 .. 63 as a grey ramp, colour c at c - level (not below 0).
void SetGreyRamp(int level);

}  // namespace video
