// The game controller without hardware: a virtual controller attached to
// SDL, its buttons and axes mapped onto the machine's keys, pointer and
// mouse buttons.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gamepad.h"
#include "input.h"
#include "machine_testing.h"
#include "virtual_display.h"

namespace {

// SDL's game-controller numbering.
enum Button { South = 0, East = 1, West = 2, North = 3, Back = 4, Start = 6, LeftShoulder = 9, RightShoulder = 10,
              Up = 11, Down = 12, Left = 13, Right = 14 };
enum Axis { LeftX = 0, LeftY = 1, LeftTrigger = 4, RightTrigger = 5 };

struct Mouse {
    int x, y, buttons;
};

Mouse ReadMouse() {
    int16_t ax = 3, bx = 0, cx = 0, dx = 0;
    machine::MouseInterrupt(ax, bx, cx, dx);
    return {cx, dx, bx};
}

class Gamepad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        setenv("DISPLAY", server.Name().c_str(), 1);
        machine::testing::ResetMachine();
        // The pointer's range as the game sets it: centre (320, 100).
        int16_t ax = 7, bx = 0, cx = 0, dx = 640;
        machine::MouseInterrupt(ax, bx, cx, dx);
        ax = 8, cx = 0, dx = 200;
        machine::MouseInterrupt(ax, bx, cx, dx);
        ASSERT_TRUE(machine::testing::AttachVirtualGamepad());
    }
    void TearDown() override { machine::testing::DetachVirtualGamepad(); }
    void Tap(int button) {
        machine::testing::SetVirtualGamepadButton(button, true);
        machine::testing::PumpGamepadEvents();
        machine::testing::SetVirtualGamepadButton(button, false);
        machine::testing::PumpGamepadEvents();
    }
    void Axis(int axis, int16_t value) {
        machine::testing::SetVirtualGamepadAxis(axis, value);
        machine::testing::PumpGamepadEvents();
    }
    testsupport::VirtualDisplay server;
};

TEST_F(Gamepad, ButtonsSendTheGamesKeys) {
    struct Case {
        int button;
        const char* key;
    };
    const Case cases[] = {
        {South, " "}, {East, "s"}, {West, "m"}, {North, "l"}, {Start, "\x1b"},
        {Up, "8"}, {Down, "2"}, {Left, "4"}, {Right, "6"},
        // The detail level steps from the game's first, 1, and stays in 1 to 8.
        {RightShoulder, "y"}, {RightShoulder, "c"}, {LeftShoulder, "y"}, {LeftShoulder, "x"}, {LeftShoulder, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Tap(c.button);
        EXPECT_EQ(machine::Inkey(), c.key);
        EXPECT_EQ(machine::testing::KeysWaiting(), 0) << "one key a press, none on release";
    }
    Tap(Back);
    EXPECT_EQ(machine::testing::KeysWaiting(), 0) << "an unmapped button sends nothing";
}

TEST_F(Gamepad, StickSetsThePointersOffsetAndTriggersAreTheButtons) {
    const int16_t half = int16_t(machine::StickDeadZone + (32767 - machine::StickDeadZone) / 2);
    struct Case {
        int axis;
        int16_t value;
        int x, y;
    };
    const Case cases[] = {
        {LeftX, 32767, 640, 100},
        {LeftY, -32767, 640, 0},
        {LeftX, half, 480, 0},
        {LeftY, int16_t(-half), 480, 50},
        {LeftX, -32768, 0, 50},
        // Inside the dead zone on both axes: back to the centre.
        {LeftX, 7000, 320, 50},
        {LeftY, -7000, 320, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.axis) + " " + std::to_string(c.value));
        Axis(c.axis, c.value);
        Mouse m = ReadMouse();
        EXPECT_NEAR(m.x, c.x, 1);
        EXPECT_NEAR(m.y, c.y, 1);
    }
    // A resting stick leaves the pointer to the mouse.
    machine::testing::SetMouse(100, 40, false, false);
    Axis(LeftX, 3000);
    EXPECT_EQ(ReadMouse().x, 100);
    // A virtual trigger's raw axis runs from -32768 (at rest) to 32767.
    Axis(LeftTrigger, 32767);
    EXPECT_EQ(ReadMouse().buttons, 1);
    Axis(RightTrigger, 20000);
    EXPECT_EQ(ReadMouse().buttons, 3);
    Axis(LeftTrigger, -20000);
    EXPECT_EQ(ReadMouse().buttons, 2);
    Axis(RightTrigger, -32768);
    EXPECT_EQ(ReadMouse().buttons, 0);
}

TEST_F(Gamepad, AControllerPluggedInLaterWorksToo) {
    machine::testing::DetachVirtualGamepad();
    Tap(South);  // nothing there
    EXPECT_EQ(machine::testing::KeysWaiting(), 0);
    ASSERT_TRUE(machine::testing::AttachVirtualGamepad());
    Tap(South);
    EXPECT_EQ(machine::Inkey(), " ");
}

}  // namespace
