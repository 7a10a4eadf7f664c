// The mouse, used like a joystick: its offset from the neutral point
// (320, 100) steers, its held buttons change the flight level.  Every
// procedure goes through MouseCall, the one door to the mouse driver.
#pragma once

#include <cstdint>

namespace world {

// What the main loop reads once a frame: buttons -1 held, 0 up; x in
// 0..630 and y in 0..199 once the range is set.
struct MouseState {
    int16_t MouseLeft = 0;
    int16_t MouseRight = 0;
    int16_t MouseX = 320;
    int16_t MouseY = 100;
};

constexpr int16_t MouseNeutralX = 320;
constexpr int16_t MouseNeutralY = 100;

// The driver function in ax; all four come back overwritten with its results.
void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);

// -1 when a driver is present (anything else means none); the pointer is
// then at the neutral point.
int16_t MouseReset();
void MouseShow();
void MouseHide();
void MouseRead(int16_t& left, int16_t& right, int16_t& x, int16_t& y);
void MouseRead(MouseState& mouse);
void MouseSetPosition(int16_t x, int16_t y);
void MouseSetRange(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY);

}  // namespace world
