// The mouse procedures over the headless driver: presence, the range the
// game relies on, buttons as held, the neutral point.
#include <gtest/gtest.h>

#include "machine_testing.h"
#include "mouse.h"

using namespace world;

namespace {

// Every test in this fixture starts from a reset machine with a driver present and the range set
// to 0..630 by 0..199. A failed ASSERT in SetUp stops the test body from running.
class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        machine::testing::ResetMachine();
        ASSERT_EQ(MouseReset(), -1);
        MouseShow();
        MouseSetRange(0, 0, 630, 199);
        MouseHide();
    }
};

TEST_F(Mouse, PositionIsClampedToTheRange) {
    struct Case {
        int x, y, wantX, wantY;
    };
    // Both ends of the range are included: 639 is cut to 630 and -400 is raised to 0, while 17, 33
    // passes through unchanged.
    const Case cases[] = {
        {5000, 100, 630, 100}, {639, 100, 630, 100}, {-400, 100, 0, 100},
        {320, -50, 320, 0},    {320, 900, 320, 199}, {17, 33, 17, 33},
    };
    for (const Case& c : cases) {
        machine::testing::SetMouse(c.x, c.y, false, false);
        MouseState m;
        MouseRead(m);
        EXPECT_EQ(m.MouseX, c.wantX) << c.x;
        EXPECT_EQ(m.MouseY, c.wantY) << c.y;
    }
}

TEST_F(Mouse, ButtonsAsHeld) {
    struct Case {
        bool left, right;
        int16_t wantLeft, wantRight;
    };
    const Case cases[] = {{true, true, -1, -1}, {true, false, -1, 0}, {false, true, 0, -1}, {false, false, 0, 0}};
    for (const Case& c : cases) {
        machine::testing::SetMouse(100, 50, c.left, c.right);
        // The 7 is a value no case expects, so a read that left a button unwritten would fail.
        int16_t left = 7, right = 7, x = 0, y = 0;
        MouseRead(left, right, x, y);
        EXPECT_EQ(left, c.wantLeft);
        EXPECT_EQ(right, c.wantRight);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 50);
    }
}

TEST_F(Mouse, ResetAndSetPositionGiveTheNeutralPoint) {
    MouseState m;
    // Nothing has placed the pointer since the reset in SetUp, so this read shows where the reset
    // put it.
    MouseRead(m);
    EXPECT_EQ(m.MouseX, MouseNeutralX);
    EXPECT_EQ(m.MouseY, MouseNeutralY);
    // Moving the pointer away first proves that the 320, 100 read below comes from
    // MouseSetPosition.
    machine::testing::SetMouse(600, 10, false, false);
    MouseSetPosition(320, 100);
    MouseRead(m);
    EXPECT_EQ(m.MouseX, 320);
    EXPECT_EQ(m.MouseY, 100);
}

// This test stays outside the fixture, whose SetUp demands a driver.
TEST(MouseDriver, AnythingButMinusOneMeansNoDriver) {
    machine::testing::ResetMachine("12:00:00.00", false);
    EXPECT_NE(MouseReset(), -1);
}

}  // namespace
