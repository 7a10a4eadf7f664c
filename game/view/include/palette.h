// The colour registers of the game: black while the world is built (see
// draw::BlackPalette), then one of three colour schemes (formula ramps plus
// seven fixed colours).  A scheme only changes colours, never pixels.
#pragma once

#include <cstdint>

namespace view {

// Palette indices with a fixed meaning in every scheme.
constexpr int MapBackColour = 1;
constexpr int SkyColour = 85;
constexpr int PlazaColour = 128;
constexpr int OwnDotColour = 253;
constexpr int BeamColour = 254;
constexpr int TargetColour = 255;

void LoadColourScheme1();
void LoadColourScheme2();
void LoadColourScheme3();
// Scheme 1, 2 or 3; any other number loads nothing.
void LoadColourScheme(int scheme);
void SetFixedColours();

// The "l" key: SchemeIndex (0 at program start, kept across games) steps
// 1, 2, 3, 1, ... and that scheme is loaded.
struct ColourSchemes {
    int16_t SchemeIndex = 0;
};
void StepColourScheme(ColourSchemes& schemes);

}  // namespace view
