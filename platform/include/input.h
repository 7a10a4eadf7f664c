// Input as the programs poll it: the keyboard's type-ahead buffer and the
// mouse driver.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// ---------------------------------------------------------------- keyboard

constexpr int KeyBufferSize = 15;
// Never waits: "" when the buffer is empty, else the next key, one character
// for an ordinary key and two (0, then the scan code) for an extended key.
std::string Inkey();
// Empties the type-ahead buffer.
void FlushKeys();

// Scan codes of the extended keys (the second character).
namespace scan {
constexpr char Up = 72, Down = 80, Left = 75, Right = 77;
constexpr char Home = 71, End = 79, PageUp = 73, PageDown = 81;
constexpr char Insert = 82, Delete = 83;
constexpr char F1 = 59;  // F1..F10 are 59..68
constexpr char F11 = char(133), F12 = char(134);
}  // namespace scan

// ---------------------------------------------------------------- mouse

// The mouse driver behind interrupt 33h: function in ax, results in all four.
// 0 reset (ax = -1 when present, bx = 2 buttons; pointer at (320, 100),
//   ranges 0..639 and 0..199), 1 show, 2 hide, 3 read (bx bit 0 left,
//   bit 1 right, cx = x, dx = y), 4 set position, 7 horizontal range
//   (cx..dx), 8 vertical range (cx..dx).
void MouseInterrupt(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);

}  // namespace machine
