// Start-up after the intro, in process: what it leaves behind for the game,
// and the missing-mouse path that leaves everything untouched.
#include <gtest/gtest.h>

#include <memory>

#include "machine_testing.h"
#include "mouse.h"
#include "startup.h"
#include "state.h"

using namespace world;

namespace {

// True only if the red, green and blue of all 256 registers are zero.
bool AllRegistersBlack() {
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        machine::ReadColourRegister(i, r, g, b);
        if (r || g || b) return false;
    }
    return true;
}

// The mode keeps one byte for each pixel, so 320 * 200 = 64000 bytes are the whole picture.
bool ScreenClear() {
    const uint8_t* video = machine::VideoMemory();
    for (int i = 0; i < 320 * 200; ++i)
        if (video[i]) return false;
    return true;
}

TEST(StartUp, LeavesABlackClearedScreenAndThePlayerAtTheStart) {
    machine::testing::ResetMachine("09:15:00.00");
    auto w = std::make_unique<World>();
    // Nonzero values beforehand show that start-up writes every field, including the Altitude that
    // ends at 0.
    w->player = Player{1, 2, 3, 4, 5};
    ASSERT_TRUE(StartUpAfterIntro(*w));
    EXPECT_EQ(machine::CurrentMode(), machine::Mode::Vga256);
    EXPECT_TRUE(ScreenClear());
    EXPECT_TRUE(AllRegistersBlack()) << "the mode entries after the first keep the black registers";
    EXPECT_EQ(machine::State().cursorVisible, 0);
    EXPECT_EQ(w->player.PlayerX, 150000);
    EXPECT_EQ(w->player.PlayerY, 150000);
    EXPECT_EQ(w->player.Heading, 850);
    EXPECT_EQ(w->player.TurnStep, 30);
    EXPECT_EQ(w->player.Altitude, 0);
    // The reading is seconds since midnight: 09:15 gives 32400 + 900 = 33300.
    EXPECT_EQ(w->seedReading, 9 * 3600.0f + 15 * 60) << "seeded from the clock at step 6";
    // This test sets no range itself, so the clamping of 5000, 5000 proves that start-up did.
    machine::testing::SetMouse(5000, 5000, false, false);
    MouseState m;
    MouseRead(m);
    EXPECT_EQ(m.MouseX, 630) << "the range is set";
    EXPECT_EQ(m.MouseY, 199);
}

TEST(StartUp, WithoutAMouseAsksAndBuildsNothing) {
    machine::testing::ResetMachine("12:00:00.00", false);
    // 256 registers of three bytes each, taken before the call for comparison afterwards.
    uint8_t before[768];
    machine::ReadColourRegisters(before, sizeof before);
    // The answer must be queued before the call, because the prompt reads its line while
    // StartUpAfterIntro is still running.
    machine::testing::PushKeys("anything\r");
    auto w = std::make_unique<World>();
    EXPECT_FALSE(StartUpAfterIntro(*w));
    EXPECT_EQ(machine::testing::KeysWaiting(), 0) << "the typed line is read";
    EXPECT_EQ(machine::CurrentMode(), machine::Mode::Vga256);
    EXPECT_EQ(machine::CursorRow(), 3) << "two lines: the message, then the answered prompt";
    uint8_t after[768];
    machine::ReadColourRegisters(after, sizeof after);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(after[i], before[i]) << "register " << i / 3;
    // Two black palettes would also compare equal, so this shows that the unchanged registers
    // really held colours.
    EXPECT_FALSE(AllRegistersBlack());
    EXPECT_EQ(w->player.PlayerX, 0) << "nothing of the world is built";
    // A built world has 4 at this map entry, so 0 means the map was never filled.
    EXPECT_EQ(w->terrain.Map(5, 5), 0);
}

}  // namespace
