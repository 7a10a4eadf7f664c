// The colour registers after each palette operation.
#include <gtest/gtest.h>

#include <array>

#include "canvas.h"
#include "machine_testing.h"
#include "palette.h"
#include "screen.h"

using namespace view;

namespace {

using Rgb = std::array<int, 3>;

// Returns the three components as one value, so a test compares a whole register at once and a
// mismatch prints all three.
Rgb Register(int index) {
    uint8_t r, g, b;
    machine::ReadColourRegister(index, r, g, b);
    return {r, g, b};
}

class Palette : public ::testing::Test {
protected:
    // The mode is set after the reset, so each test begins with the registers as entering Vga256
    // leaves them.
    void SetUp() override {
        machine::testing::ResetMachine();
        machine::SetMode(machine::Mode::Vga256);
    }
};

TEST_F(Palette, BlackPaletteBlanksEveryRegister) {
    draw::BlackPalette();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Register(i), (Rgb{0, 0, 0})) << i;
}

// Each row gives one register under schemes 1, 2 and 3, held at scheme[0] to scheme[2], hence the
// scheme - 1 in the lookup.
TEST_F(Palette, SchemesAtTheirCheckValues) {
    struct Case {
        int reg;
        Rgb scheme[3];
    };
    // Register 94 of scheme 1 and 25 of schemes 2 and 3 hinge on the
    // single-precision constants.
    const Case cases[] = {
        {2, {{0, 2, 0}, {1, 1, 2}, {1, 1, 0}}},
        {4, {{1, 4, 0}, {3, 2, 4}, {2, 3, 0}}},
        {14, {{3, 13, 1}, {9, 7, 14}, {7, 9, 2}}},
        {25, {{6, 22, 3}, {17, 12, 25}, {12, 17, 5}}},
        {63, {{28, 42, 20}, {42, 32, 63}, {32, 42, 31}}},
        {64, {{27, 44, 20}, {43, 32, 63}, {32, 43, 32}}},
        {85, {{6, 49, 34}, {34, 39, 63}, {22, 29, 37}}},
        {94, {{0, 52, 39}, {31, 40, 63}, {17, 23, 40}}},
        {127, {{0, 60, 61}, {17, 32, 63}, {0, 1, 48}}},
        {129, {{0, 2, 0}, {0, 2, 1}, {0, 2, 0}}},
        {150, {{11, 12, 11}, {11, 12, 13}, {11, 12, 11}}},
        {180, {{26, 27, 26}, {26, 27, 31}, {26, 27, 26}}},
        {251, {{62, 62, 62}, {62, 62, 63}, {62, 62, 62}}},
    };
    for (int scheme = 1; scheme <= 3; ++scheme) {
        // Blanking before each load keeps a colour left by the previous scheme from passing for
        // one this load should have written.
        draw::BlackPalette();
        LoadColourScheme(scheme);
        for (const Case& c : cases)
            EXPECT_EQ(Register(c.reg), c.scheme[scheme - 1]) << "scheme " << scheme << " register " << c.reg;
    }
}

TEST_F(Palette, FixedColoursInEveryScheme) {
    struct Fixed {
        int reg;
        Rgb colour;
    };
    // These seven registers hold the same colours whichever scheme is loaded, so none of them
    // appears in the table of the test above.
    const Fixed fixed[] = {{0, {0, 0, 0}},      {1, {9, 5, 0}},       {128, {0, 0, 4}},   {252, {63, 0, 63}},
                           {253, {63, 63, 63}}, {254, {63, 63, 0}},   {255, {63, 0, 0}}};
    for (auto load : {LoadColourScheme1, LoadColourScheme2, LoadColourScheme3}) {
        load();
        for (const Fixed& f : fixed) EXPECT_EQ(Register(f.reg), f.colour) << f.reg;
    }
}

// Index 0 means that no scheme has been stepped to yet. The first step gives 1, and after 3 the
// index returns to 1, not 0.
TEST_F(Palette, SteppingRunsOneTwoThreeOne) {
    ColourSchemes schemes;
    EXPECT_EQ(schemes.SchemeIndex, 0);
    const int expected[] = {1, 2, 3, 1, 2};
    // Register 25 differs in all three schemes, so its colour tells which one was really loaded,
    // not just what the index says.
    const Rgb register25[] = {{6, 22, 3}, {17, 12, 25}, {12, 17, 5}};
    for (int want : expected) {
        draw::BlackPalette();
        StepColourScheme(schemes);
        EXPECT_EQ(schemes.SchemeIndex, want);
        EXPECT_EQ(Register(25), register25[want - 1]) << "scheme " << want << " is loaded";
    }
}

}  // namespace
