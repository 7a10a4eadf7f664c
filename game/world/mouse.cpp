/*
 * Turns each mouse request into a numbered driver function: four register values go by reference
 * through MouseCall, and the results are read back or, in CallFunction, dropped.
 */
#include "mouse.h"

#include "input.h"

namespace world {
namespace {

void CallFunction(int16_t function, int16_t cx = 0, int16_t dx = 0) {
    int16_t ax = function, bx = 0;
    MouseCall(ax, bx, cx, dx);
}

}  // namespace

void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) { machine::MouseInterrupt(ax, bx, cx, dx); }

int16_t MouseReset() {
    int16_t ax = 0, bx = 0, cx = 0, dx = 0;
    MouseCall(ax, bx, cx, dx);
    return ax;
}

void MouseShow() { CallFunction(1); }

void MouseHide() { CallFunction(2); }

void MouseRead(int16_t& left, int16_t& right, int16_t& x, int16_t& y) {
    int16_t ax = 3, bx = 0, cx = 0, dx = 0;
    MouseCall(ax, bx, cx, dx);
    // Bit 0 is the left button and bit 1 the right: bx = 2 gives left 0, right -1.
    left = (bx & 1) ? -1 : 0;
    right = (bx & 2) ? -1 : 0;
    x = cx;
    y = dx;
}

void MouseRead(MouseState& mouse) { MouseRead(mouse.MouseLeft, mouse.MouseRight, mouse.MouseX, mouse.MouseY); }

void MouseSetPosition(int16_t x, int16_t y) { CallFunction(4, x, y); }

void MouseSetRange(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY) {
    // The driver limits one axis per call, minimum in cx and maximum in dx.
    CallFunction(7, minX, maxX);
    CallFunction(8, minY, maxY);
}

}  // namespace world
