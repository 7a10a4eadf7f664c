/*
 * Builds 256 colours of three channels, 0 to 63 each, from two ramps of 64 registers and one of
 * 128, and sends them out in one write. The scheme loaders supply the ramp formulas to
 * WriteScheme, which lays the fixed colours over the result. StepColourScheme advances the
 * caller's index and loads through LoadColourScheme. The sky register, 85, is not a fixed colour,
 * so it changes with the scheme.
 */
#include "palette.h"

#include <algorithm>
#include <array>

#include "rounding.h"
#include "screen.h"

namespace view {
namespace {

// Single-precision constants, evaluated in double: the float values decide
// the rounding of a few registers (94 of scheme 1, 25 of schemes 2 and 3).
constexpr double P66 = 0.66f;
constexpr double P65 = 0.65f;
constexpr double P6 = 0.6f;

// Rounding comes before the bound, so 64.5 cannot end above 63. This helper and the next bound one
// side only; the formula passed in must keep to the other.
int AtMost63(double v) { return std::min(int(machine::RoundNearest(v)), 63); }
int AtLeast0(double v) { return std::max(int(machine::RoundNearest(v)), 0); }
int Within(double v) { return std::clamp(int(machine::RoundNearest(v)), 0, 63); }

using Registers = std::array<uint8_t, 768>;

// Each ramp gives the colour of its i-th register as already-rounded values.
template <typename Ramp1, typename Ramp2, typename Ramp3>
void WriteScheme(Ramp1 ramp1, Ramp2 ramp2, Ramp3 ramp3) {
    Registers rgb{};
    auto put = [&rgb](int reg, std::array<int, 3> c) {
        for (int k = 0; k < 3; ++k) rgb[size_t(reg * 3 + k)] = uint8_t(c[size_t(k)]);
    };
    // The index restarts at 0 in each ramp: register 85 is i = 21 of the second, which scheme 1
    // turns into 6, 49, 34.
    for (int i = 0; i < 64; ++i) put(i, ramp1(double(i)));
    for (int i = 0; i < 64; ++i) put(64 + i, ramp2(double(i)));
    for (int i = 0; i < 128; ++i) put(128 + i, ramp3(double(i)));
    machine::WriteColourRegisters(rgb.data(), rgb.size());
    // Must follow the bulk write, which puts ramp values into registers 0, 1, 128 and 252 to 255
    // as well.
    SetFixedColours();
}

std::array<int, 3> GreyRamp(double i) { return {Within(i / 2), AtMost63(i / 2 + 1), AtMost63(i / 2)}; }

// Red sits in the low byte: Colour(63, 63, 0) is 63 + 256 x 63 = 16191.
int32_t Colour(int r, int g, int b) { return r + 256 * g + 65536 * b; }

}  // namespace

void SetFixedColours() {
    machine::SetColourRegister(0, Colour(0, 0, 0));
    machine::SetColourRegister(MapBackColour, Colour(9, 5, 0));
    machine::SetColourRegister(PlazaColour, Colour(0, 0, 4));
    machine::SetColourRegister(252, Colour(63, 0, 63));
    machine::SetColourRegister(OwnDotColour, Colour(63, 63, 63));
    machine::SetColourRegister(BeamColour, Colour(63, 63, 0));
    machine::SetColourRegister(TargetColour, Colour(63, 0, 0));
}

// Green land, green-blue haze.
void LoadColourScheme1() {
    WriteScheme(
        [](double i) -> std::array<int, 3> {
            // These need no bound: at i = 63 the channels peak at 28, 42 and 20.
            return {int(machine::RoundNearest(i / 8 + i * i / 196)), int(machine::RoundNearest(i - i * i / 192)),
                    int(machine::RoundNearest(i * i / 196))};
        },
        [](double i) -> std::array<int, 3> {
            return {std::max(27 - int(i), 0), int(machine::RoundNearest(i * 0.25 + 44)), AtMost63(i * P65 + 20)};
        },
        GreyRamp);
}

// Blue-violet land, blue haze.
void LoadColourScheme2() {
    WriteScheme(
        [](double i) -> std::array<int, 3> {
            return {int(machine::RoundNearest(i * P66)), int(machine::RoundNearest(i * 0.5)), int(i)};
        },
        [](double i) -> std::array<int, 3> {
            // Red falls from 43 to 17 while green arches from 32 up to 40 at i = 32 and back.
            return {AtLeast0(i * 0.25 - i * P66 + 43), int(machine::RoundNearest((64 - i) * i / 128 + 32)), 63};
        },
        [](double i) -> std::array<int, 3> { return {Within(i / 2), AtMost63(i * 0.5 + 1), AtMost63(i * P6)}; });
}

// Yellow-green land, grey-blue haze.
void LoadColourScheme3() {
    WriteScheme(
        [](double i) -> std::array<int, 3> {
            return {int(machine::RoundNearest(i * 0.5)), int(machine::RoundNearest(i * P66)),
                    int(machine::RoundNearest(i * i / 128))};
        },
        [](double i) -> std::array<int, 3> {
            return {int(machine::RoundNearest(32 - i * 0.5)), AtLeast0(43 - i * P66), AtMost63(i * 0.25 + 32)};
        },
        GreyRamp);
}

void LoadColourScheme(int scheme) {
    switch (scheme) {
        case 1: LoadColourScheme1(); break;
        case 2: LoadColourScheme2(); break;
        case 3: LoadColourScheme3(); break;
        default: break;
    }
}

void StepColourScheme(ColourSchemes& schemes) {
    schemes.SchemeIndex = int16_t(schemes.SchemeIndex + 1);
    // Wraps to 1, not 0, because 0 would load nothing and leave the old colours standing.
    if (schemes.SchemeIndex > 3) schemes.SchemeIndex = 1;
    LoadColourScheme(schemes.SchemeIndex);
}

}  // namespace view
