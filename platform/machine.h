// The machine that skyvox, tunegate and clipshow share: one screen with its
// video memory and colour registers, text at a cursor, one keyboard buffer,
// one mouse driver, one clock, the beep, files and child programs.
//
// The first program of a run owns the machine; every program it starts
// (directly or through another) attaches to the same one, so a child's last
// picture stays on screen and a key typed during the intro reaches whichever
// program is running.  The calls read like the real hardware: video memory is
// written directly, colours go through the registers, input is polled.
//
// SKYVOX_VIDEO=headless gives the same machine without a window or sound,
// with a virtual clock and scripted input (see README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// ---------------------------------------------------------------- run control

// Attaches to the run's machine, or creates it when this program is the first.
// Call once, first thing in main.  `program` names the program in messages.
// When no display can be opened (and the run is not headless), or the display
// does not answer within a few seconds, this prints one line and ends the
// program with status 1.  From here on SIGTERM, SIGINT and SIGHUP are a close
// request (the run ends with 128 + the signal's number), SIGPIPE is ignored,
// and a child program dies with the program that started it.
void StartMachine(const char* program);

// The player's settings (settings.h) for a machine this program creates;
// call before StartMachine.  A program that attaches gets the owner's.
struct Settings;
void UseSettings(const Settings& settings);
const Settings& CurrentSettings();

// Ends this program with `status`, leaving the terminal usable.
[[noreturn]] void EndProgram(int status);

// Runs at program end (EndProgram, exit, a close of the window), before the
// machine lets go of the terminal: the music kit stops its sound here.
void AtProgramEnd(void (*hook)());

bool IsHeadless();

// ---------------------------------------------------------------- the screen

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
// A 6-bit register level as an 8-bit one, 63 giving 255; shifting back
// right by 2 gives the register level again.
constexpr uint8_t ColourLevel8(uint8_t six) { return uint8_t((six << 2) | (six >> 4)); }

// ---------------------------------------------------------------- text

// Rows and columns count from 1: 25 rows; 40 columns in Vga256, 80 otherwise.
void Locate(int row, int column);
int CursorRow();
int CursorColumn();
void SetTextColour(int colour);
int TextColour();
// Prints at the cursor, every cell drawn whole (glyph in the text colour, the
// rest in colour 0).  A line end moves to column 1 of the next row; printing
// past the last row scrolls the screen up.  In text mode the text goes to
// standard output (in colour when that is a terminal).
void Print(std::string_view text, bool lineEnd = false);
// A number as the system prints it: a blank or "-", the digits, one blank.
std::string FormatNumber(double value);
void PrintNumber(double value, bool lineEnd = false);
// Reads a typed line, echoing it at the cursor, up to Enter (which ends the
// line on screen).  Backspace takes back a character.
std::string ReadLine();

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

// ---------------------------------------------------------------- clock

// Seconds since midnight, made of hours, minutes, seconds and hundredths,
// advancing only at the clock tick (18.2065 a second), 0 again at midnight.
float Timer();
constexpr double TicksPerSecond = 18.2065;
// Waits `seconds` (a sleep on the real clock, an advance of the virtual one).
void Pause(double seconds);
// Microseconds of virtual time since the run began (headless), read without
// advancing it; on the real machine, microseconds since this program started.
int64_t ElapsedMicros();

// ---------------------------------------------------------------- beep

void Beep();
// How many beeps this run has sounded (for tests and scripted runs).
int64_t BeepCount();

// ---------------------------------------------------------------- files

// A file as the programs use it: opened for reading and writing, a missing
// file created empty.  When the file or its folder cannot be written the open
// falls back to reading; when even that fails the file reads as empty.
struct DosFile {
    int fd = -1;
    bool writable = false;
};
DosFile OpenFile(const std::string& name);
int64_t FileLength(const DosFile& file);
// Reads `count` bytes at `position`; bytes past the end read as 0.  Returns
// false only on a read error (the buffer is then zero-filled from there).
bool ReadAt(const DosFile& file, int64_t position, void* buffer, size_t count);
void CloseFile(DosFile& file);

// ---------------------------------------------------------------- programs

// Runs "name.exe" as the program `name` beside the running one, directly, and
// waits for it; how it ended is ignored.  When it cannot be started, prints
// "Bad command or file name" as a command interpreter would.
void RunProgram(std::string_view commandLine);

// ---------------------------------------------------------------- random

// One generator a program, seeded once from a clock reading: SplitMix64 with
// the reading's IEEE-754 bit pattern as its state, so a seed gives the same
// world on every machine.
struct Random {
    uint64_t state = 0;
    void Seed(float clockReading);
    double Next();  // in [0, 1)
};

}  // namespace machine
