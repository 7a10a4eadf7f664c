// The screen: display modes, video memory and the colour registers.  The
// calls read like the real hardware: video memory is written directly,
// colours go through the registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

enum class Mode : int32_t {
    Text = 0,     // 80 x 25 text: the terminal; the window is hidden
    Vga256 = 1,   // 320 x 200, 256 colours
    Cga2 = 2,     // 640 x 200, two colours
};

// Entering a graphics mode clears video memory to 0 and puts the text cursor
// at row 1, column 1.  A program's first entry into Vga256 loads the default
// 256-colour palette; its later entries keep the registers as they are.
void SetMode(Mode mode);
Mode CurrentMode();

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;

// Video memory of the current graphics mode, one byte per pixel: pixel (x, y)
// at width * y + x (320 x 200 in Vga256, 640 x 200 in Cga2, values 0 or 1).
uint8_t* VideoMemory();

// Colour registers: 256 entries of 6-bit red, green, blue.
// Bulk write from register 0, as through ports 3C8h/3C9h: `count` bytes
// r, g, b, r, g, b, ... (each masked to 6 bits).
void WriteColourRegisters(const uint8_t* rgb, size_t count);
// The BIOS single-register write: value = red + 256 * green + 65536 * blue.
void SetColourRegister(int index, int32_t value);
// Reads register `index` into r, g, b (6-bit).
void ReadColourRegister(int index, uint8_t& r, uint8_t& g, uint8_t& b);
// Bulk read from register 0, the counterpart of WriteColourRegisters: `count`
// bytes r, g, b, r, g, b, ... (at most 768).
void ReadColourRegisters(uint8_t* rgb, size_t count);
// A 6-bit register level as an 8-bit one, 63 giving 255; shifting back
// right by 2 gives the register level again.
constexpr uint8_t ColourLevel8(uint8_t six) { return uint8_t((six << 2) | (six >> 4)); }

}  // namespace machine
