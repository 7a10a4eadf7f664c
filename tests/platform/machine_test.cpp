// The machine on its headless back-end: text cells, numbers, scrolling, the
// keyboard ring, the mouse driver, the clock and the random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include "backend.h"
#include "clock.h"
#include "input.h"
#include "machine_testing.h"
#include "random.h"
#include "screen.h"
#include "state.h"
#include "text.h"

using namespace machine;
namespace hooks = machine::testing;

namespace {

// The machine's state belongs to the process, so each test starts with a reset and does not depend
// on which test ran before it.
class Machine : public ::testing::Test {
protected:
    void SetUp() override { hooks::ResetMachine(); }
    // Only for the 320-pixel mode with one byte per pixel: offset 1234 is x 274, y 3.
    static int Pixel(int x, int y) { return VideoMemory()[y * 320 + x]; }
    // The glyph of `c` as the cell at (row, column) must show it.
    static bool CellShows(int row, int column, unsigned char c, int colour) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The highest bit of a glyph row is its leftmost pixel. Rows and columns count
                // from 1, so cell (24, 2) starts at x 8, y 184. Pixels that are off must be 0,
                // which also proves that the background was drawn.
                bool on = Font8x8[c][y] & (0x80 >> x);
                if (Pixel((column - 1) * 8 + x, (row - 1) * 8 + y) != (on ? colour : 0)) return false;
            }
        return true;
    }
};

// StartMachine chose the headless back-end once, however often the machine
// is reset, and the clock's answers come from whatever back-end is in place
// (a recording layer can stand in for it).
TEST_F(Machine, TheBackEndIsChosenOnceAndAnswersTheClock) {
    // A second reset after the one in SetUp; the count of choices must still be 1.
    hooks::ResetMachine();
    ProgramState& program = ThisProgram();
    EXPECT_EQ(program.backendChoices, 1);
    ASSERT_EQ(program.backend, &HeadlessBackend);
    EXPECT_TRUE(IsHeadless());
    Backend standIn = HeadlessBackend;
    standIn.timer = [](ProgramState&) { return 4321.5f; };
    standIn.elapsedMicros = [](ProgramState&) { return int64_t(42); };
    program.backend = &standIn;
    float reading = Timer();
    int64_t elapsed = ElapsedMicros();
    program.backend = &HeadlessBackend;
    EXPECT_EQ(reading, 4321.5f);
    EXPECT_EQ(elapsed, 42);
    EXPECT_EQ(hooks::VirtualMicros(), 0);  // the headless clock was not asked
}

TEST_F(Machine, FirstEntryLoadsDefaultColoursLaterEntriesKeepRegisters) {
    SetMode(Mode::Vga256);
    uint8_t r, g, b;
    ReadColourRegister(15, r, g, b);
    // Colour registers hold 0 to 63 per component, so white adds up to 189.
    EXPECT_EQ(r + g + b, 3 * 63);
    ReadColourRegister(1, r, g, b);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(r + g, 0);
    // 256 registers of three components each.
    std::vector<uint8_t> black(768, 0);
    WriteColourRegisters(black.data(), black.size());
    VideoMemory()[1234] = 77;
    SetMode(Mode::Vga256);
    ReadColourRegister(15, r, g, b);
    EXPECT_EQ(r + g + b, 0) << "a later entry keeps the registers";
    EXPECT_EQ(Pixel(274, 3), 0) << "entering the mode clears video memory";
}

TEST_F(Machine, SingleRegisterWriteTakesRedGreenBlue) {
    SetMode(Mode::Vga256);
    // The value packs red in the lowest byte, then green, then blue: 9 + 256 * 5 reads back as 9,
    // 5, 0.
    SetColourRegister(128, 0 + 256 * 0 + 65536 * 4);
    SetColourRegister(1, 9 + 256 * 5);
    uint8_t r, g, b;
    ReadColourRegister(128, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 4}));
    ReadColourRegister(1, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({9, 5, 0}));
}

TEST_F(Machine, PrintDrawsWholeCellsAndEndsLines) {
    SetMode(Mode::Vga256);
    // Filling the screen with 99 tells a cell that was drawn as blank from one that was never
    // touched.
    std::memset(VideoMemory(), 99, 64000);
    Locate(24, 2);
    SetTextColour(255);
    Print("A ");
    EXPECT_TRUE(CellShows(24, 2, 'A', 255));
    EXPECT_TRUE(CellShows(24, 3, ' ', 255)) << "a printed blank clears its cell";
    // Cell (24, 4) covers x 24 to 31 and y 184 to 191, so this is its last pixel.
    EXPECT_EQ(Pixel(31, 191), 99) << "the cell after the text is untouched";
    EXPECT_EQ(CursorColumn(), 4);
    Print("x", true);
    EXPECT_EQ(CursorRow(), 25);
    EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(Machine, PrintPastTheLastRowScrollsUp) {
    SetMode(Mode::Vga256);
    Locate(25, 1);
    // Ending a line on row 25 has no row below to go to, so the screen moves up and the cursor
    // stays on 25.
    Print("Q", true);
    EXPECT_EQ(CursorRow(), 25);
    EXPECT_TRUE(CellShows(24, 1, 'Q', 15)) << "the line moved up one row";
    EXPECT_TRUE(CellShows(25, 1, ' ', 15));
    Locate(1, 40);
    Print("ab");
    EXPECT_TRUE(CellShows(1, 40, 'a', 15));
    EXPECT_TRUE(CellShows(2, 1, 'b', 15)) << "text past column 40 goes on on the next row";
}

// A number that is not negative has a blank where the minus would stand, and a fraction below 1
// has no zero before its point.
TEST_F(Machine, NumbersHaveASignPlaceAndATrailingBlank) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{7511, " 7511 "}, {0, " 0 "}, {-1, "-1 "}, {18, " 18 "}, {0.5, " .5 "}, {-2.25, "-2.25 "}};
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
}

TEST_F(Machine, KeyRingHoldsFifteenAndBeepsOnOverflow) {
    int64_t beeps = BeepCount();
    // Seventeen keys go into a ring for fifteen. The p and the q are dropped with a beep each, and
    // the keys already waiting are kept.
    hooks::PushKeys("abcdefghijklmnopq");
    EXPECT_EQ(hooks::KeysWaiting(), KeyBufferSize);
    EXPECT_EQ(BeepCount(), beeps + 2);
    std::string read;
    for (std::string k; !(k = Inkey()).empty();) read += k;
    EXPECT_EQ(read, "abcdefghijklmno");
    EXPECT_EQ(Inkey(), "");
}

TEST_F(Machine, ExtendedKeysArriveAsZeroAndScanCode) {
    hooks::PushExtendedKey(scan::F1 + 8);
    hooks::PushKeys("C");
    // The length is given because the string begins with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(Inkey(), std::string("\0C", 2)) << "F9's scan code is the character C";
    EXPECT_EQ(Inkey(), "C");
}

TEST_F(Machine, ScriptedKeysNamesAndTyping) {
    // Typed characters are 0.05 s apart; a later line may fall between them.
    hooks::SetScript("0 key ESC\n0 key F12\n0 key +\n0.1 type ok\n0.12 key x\n");
    Pause(0.5);
    EXPECT_EQ(Inkey(), "\x1b");
    EXPECT_EQ(Inkey(), std::string("\0\x86", 2));
    EXPECT_EQ(Inkey(), "+");
    EXPECT_EQ(Inkey(), "o");
    // The o is typed at 0.10 s and the k at 0.15 s, so the x at 0.12 s falls between them.
    EXPECT_EQ(Inkey(), "x");
    EXPECT_EQ(Inkey(), "k");
}

TEST_F(Machine, MouseResetCentresAndTheDriverClamps) {
    // The four arguments work as registers: ax carries the function number in and may carry an
    // answer out, so it is set again before every call.
    int16_t ax = 0, bx = 0, cx = 0, dx = 0;
    MouseInterrupt(ax, bx, cx, dx);
    EXPECT_EQ(ax, -1);
    ax = 3;
    MouseInterrupt(ax, bx, cx, dx);
    EXPECT_EQ(cx, 320);
    EXPECT_EQ(dx, 100);
    // Functions 7 and 8 set the horizontal and vertical range from cx to dx, here 0 to 630 and 0
    // to 199. Positions outside are moved to the nearest edge, so (700, 250) reads as (630, 199).
    ax = 7, cx = 0, dx = 630;
    MouseInterrupt(ax, bx, cx, dx);
    ax = 8, cx = 0, dx = 199;
    MouseInterrupt(ax, bx, cx, dx);
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {{700, 250, 630, 199}, {-5, -9, 0, 0}, {631, 100, 630, 100}, {12, 34, 12, 34}};
    for (const Case& c : cases) {
        hooks::SetMouse(c.x, c.y, true, true);
        ax = 3;
        MouseInterrupt(ax, bx, cx, dx);
        EXPECT_EQ(cx, c.wantX);
        EXPECT_EQ(dx, c.wantY);
        // Bit 0 is the left button and bit 1 the right, so both held give 3.
        EXPECT_EQ(bx, 3);
    }
    // Function 4 moves the pointer, and the next reading must return the new place.
    ax = 4, cx = 320, dx = 100;
    MouseInterrupt(ax, bx, cx, dx);
    ax = 3;
    MouseInterrupt(ax, bx, cx, dx);
    EXPECT_EQ(cx, 320);
    EXPECT_EQ(dx, 100);
}

TEST_F(Machine, NoMouseDriverLeavesResetUnanswered) {
    hooks::ResetMachine("12:00:00.00", false);
    int16_t ax = 0, bx = 0, cx = 0, dx = 0;
    MouseInterrupt(ax, bx, cx, dx);
    EXPECT_NE(ax, -1);
}

TEST_F(Machine, ClockStartsAtItsSettingAndMovesByTicks) {
    hooks::ResetMachine("12:00:00.00");
    float first = Timer();
    EXPECT_EQ(first, 43200.0f);
    float previous = first;
    std::vector<float> changes;
    // Nothing else in the loop moves the virtual clock, so it ends only because each call of Timer
    // takes a little time.
    while (hooks::VirtualMicros() < 1'000'000) {
        float reading = Timer();
        if (reading != previous) changes.push_back(reading);
        previous = reading;
    }
    // Tick k falls k / 18.2065 s after the start; a reading is its time in
    // whole hundredths.
    ASSERT_EQ(changes.size(), 18u) << "18.2 ticks a second";
    // The division is in whole numbers and cuts off the rest: tick 1 reads 5 hundredths (43200.05)
    // and tick 18 reads 98 (43200.98).
    for (int k = 1; k <= 18; ++k)
        EXPECT_EQ(changes[size_t(k - 1)], float(43200.0 + (k * 1000000 / 182065) / 100.0)) << k;
}

TEST_F(Machine, ClockWrapsToZeroAtMidnight) {
    hooks::ResetMachine("23:59:59.90");
    EXPECT_FLOAT_EQ(Timer(), 86399.90f);
    // Midnight is 0.1 s away, so a pause of 0.2 s crosses it.
    Pause(0.2);
    float after = Timer();
    EXPECT_LT(after, 1.0f);
    EXPECT_GE(after, 0.0f);
}

TEST_F(Machine, TicksQuantiseTheRealClockToo) {
    // Tick 1 falls 1 / 18.2065 s after midnight, at 0.054925 s: 5 hundredths.
    EXPECT_EQ(TickHundredths(54'000), 0);
    EXPECT_EQ(TickHundredths(55'000), 5);
    // The day has 1,573,041.6 ticks, so the last whole tick falls about 0.033 s before midnight,
    // at 8,639,996 hundredths. The cast keeps the product from overflowing an int.
    EXPECT_EQ(TickHundredths(int64_t(86'400) * 1'000'000 - 1), 8'639'996);
    EXPECT_EQ(HundredthsToReading(8'640'000), 0.0f);
}

TEST_F(Machine, RandomIsSplitMixOfTheClockBits) {
    Random random;
    random.Seed(43200.0f);
    // The seed is the bit pattern of the float 43200.0, not its value turned into a whole number.
    EXPECT_EQ(random.state, 0x4728C000u);
    EXPECT_DOUBLE_EQ(random.Next(), 0.67745403748357258);
    EXPECT_DOUBLE_EQ(random.Next(), 0.43091327643502442);
    EXPECT_DOUBLE_EQ(random.Next(), 0.43920098764918558);
}

TEST_F(Machine, ARunNeverHangs) {
    // A polling loop ends 60 s of virtual time after the last event ...
    EXPECT_EXIT(
        {
            hooks::SetScript("2 key a\n");
            for (;;) Inkey();
        },
        ::testing::ExitedWithCode(3), "60 s of virtual time");
    // ... and a wait for a typed line ends at once when no event is left.
    hooks::ResetMachine();  // the first child's end is in the shared state
    // EXPECT_EXIT runs the block in a child process. The script types no ENTER, so the first
    // ReadLine can never be completed.
    EXPECT_EXIT(
        {
            hooks::SetScript("0 type ab\n");
            SetMode(Mode::Vga256);
            ReadLine();
            ReadLine();
        },
        ::testing::ExitedWithCode(3), "typed line");
}

TEST_F(Machine, TheWindowsCloseEndsTheProgramAtOnceAndNormally) {
    // The loop has no way out of its own, so only the close event can end the child. The empty
    // pattern accepts whatever is on standard error.
    EXPECT_EXIT(
        {
            hooks::SetScript("1 close\n");
            for (;;) Timer();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Machine, TheRunKnowsItsRunningProgramsForAForcedClose) {
    int found = 0;
    // Each slot can hold a process id, and this process must be in exactly one of them.
    for (const auto& slot : State().programs) found += slot.load() == getpid();
    EXPECT_EQ(found, 1);
}

TEST_F(Machine, ReadLineEchoesAndEndsAtEnter) {
    hooks::SetTranscriptPath("/dev/null");
    // The y is typed and taken back, so the line is "x". The prompt fills columns 1 and 2, which
    // puts the x in column 3 and the wiped y in column 4.
    hooks::SetScript("0 type xy\n1 key BACKSPACE\n1 key ENTER\n");
    SetMode(Mode::Vga256);
    Print("? ");
    EXPECT_EQ(ReadLine(), "x");
    EXPECT_EQ(CursorRow(), 2);
    EXPECT_TRUE(CellShows(1, 3, 'x', 15));
    EXPECT_TRUE(CellShows(1, 4, ' ', 15)) << "the taken-back character is wiped";
    EXPECT_GE(hooks::VirtualMicros(), 1'000'000) << "the wait jumps to the next event";
}

TEST_F(Machine, TwoColourModeHasItsOwnWidth) {
    SetMode(Mode::Cga2);
    Locate(1, 80);
    Print("Z");
    // The cursor may stand just past the last column; printing in column 80 does not move it to
    // the next row.
    EXPECT_EQ(CursorColumn(), 81);
    bool any = false;
    // 80 columns of 8 pixels make lines of 640 bytes, and the last cell covers x 632 to 639.
    for (int y = 0; y < 8; ++y)
        for (int x = 632; x < 640; ++x) any |= VideoMemory()[y * 640 + x] == 1;
    EXPECT_TRUE(any);
}

}  // namespace
