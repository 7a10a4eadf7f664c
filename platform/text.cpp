// Text at the cursor: cells of 8 x 8 pixels in the graphics modes, the
// terminal in the text mode.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend.h"
#include "terminal.h"

namespace machine {
namespace {

// Cursor rows and columns count from 1, so 25 rows of 8 lines fill 200 lines of the picture.
constexpr int Rows = 25;

int Columns(Mode mode) { return mode == Mode::Vga256 ? 40 : 80; }
// The text mode's screen, when it is shown in the window, is 80 cells of 8.
int Width(Mode mode) { return mode == Mode::Vga256 ? 320 : 640; }

// Row and column must already lie inside the screen, as nothing is checked here. At width 320, row
// 2 and column 3 start at byte 1 * 8 * 320 + 2 * 8 = 2576.
void DrawCell(SharedState& state, Mode mode, int row, int column, unsigned char c) {
    int width = Width(mode);
    int colour = mode == Mode::Cga2 ? (state.textColour ? 1 : 0) : mode == Mode::Text ? state.textColour & 15 : state.textColour & 255;
    uint8_t* cell = state.video + (row - 1) * 8 * width + (column - 1) * 8;
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = Font8x8[c][y];
        // The top bit is the leftmost pixel. Clear bits write 0 rather than leave the pixel, so a
        // space wipes a cell, which ReadLine's backspace needs.
        for (int x = 0; x < 8; ++x) cell[y * width + x] = (bits & (0x80 >> x)) ? uint8_t(colour) : 0;
    }
}

void ScrollUp(SharedState& state, Mode mode) {
    int width = Width(mode);
    size_t rowBytes = size_t(width) * 8;
    // The two ranges overlap, so this has to be memmove and not memcpy.
    std::memmove(state.video, state.video + rowBytes, rowBytes * (Rows - 1));
    std::memset(state.video + rowBytes * (Rows - 1), 0, rowBytes);
}

void NewLine(SharedState& state, Mode mode) {
    state.cursorColumn = 1;
    if (state.cursorRow < Rows) {
        state.cursorRow++;
    } else {
        ScrollUp(state, mode);
    }
}

void PrintGraphics(SharedState& state, Mode mode, std::string_view text, bool lineEnd) {
    for (char c : text) {
        // The wrap waits for the next character: after column 40 of 40 the cursor stands at 41. A
        // full line with a line end thus moves down one row, not two, and a full bottom row does
        // not scroll early.
        if (state.cursorColumn > Columns(mode)) NewLine(state, mode);
        DrawCell(state, mode, state.cursorRow, state.cursorColumn, static_cast<unsigned char>(c));
        state.cursorColumn++;
    }
    if (lineEnd) NewLine(state, mode);
}

}  // namespace

void Locate(int row, int column) {
    SharedState& state = State();
    Mode mode = CurrentMode();
    if (row < 1) row = 1;
    if (row > Rows) row = Rows;
    if (column < 1) column = 1;
    if (column > Columns(mode)) column = Columns(mode);
    state.cursorRow = row;
    state.cursorColumn = column;
}

int CursorRow() { return State().cursorRow; }
int CursorColumn() { return State().cursorColumn; }
void SetTextColour(int colour) { State().textColour = colour & 255; }
int TextColour() { return State().textColour; }

void Print(std::string_view text, bool lineEnd) {
    CheckRunEnd();
    SharedState& state = State();
    Mode mode = CurrentMode();
    AppendTranscript(text);
    if (lineEnd) AppendTranscript("\n");
    // In the text mode the stored cursor moves only when the text is drawn in the window as well.
    if (mode == Mode::Text) {
        WriteTerminal(text, state.textColour);
        if (lineEnd) WriteTerminal("\n", state.textColour);
        if (state.textInWindow) {
            PrintGraphics(state, mode, text, lineEnd);
            state.displayWanted = 1;
        }
        return;
    }
    PrintGraphics(state, mode, text, lineEnd);
}

// The sign's place is a space for numbers that are not negative, and a space follows: 3 gives " 3
// " and -0.25 gives "-.25 ".
std::string FormatNumber(double value) {
    std::string digits;
    double magnitude = std::fabs(value);
    // Whole numbers below 1e9 keep all their digits; the other branch would turn 12345678 into
    // 1.234568E+07.
    if (magnitude == std::floor(magnitude) && magnitude < 1e9) {
        digits = std::to_string(int64_t(magnitude));
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.7G", magnitude);
        digits = buffer;
        if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);  // BASIC prints .5, not 0.5
    }
    return (value < 0 ? "-" : " ") + digits + " ";
}

void PrintNumber(double value, bool lineEnd) { Print(FormatNumber(value), lineEnd); }

std::string ReadLine() {
    SharedState& state = State();
    ProgramState& program = ThisProgram();
    std::string line;
    if (CurrentMode() == Mode::Text && program.backend->readTerminalLine(program, line)) return line;
    for (;;) {
        std::string key = Inkey();
        if (key.empty()) {
            program.backend->awaitTypedKey(program);
            continue;
        }
        // Only keys of a single byte can be typed into the line; longer ones are dropped.
        if (key.size() != 1) continue;
        char c = key[0];
        if (c == 13) break;
        if (c == 8) {
            // Erasing steps back, prints a space over the cell, which advances the cursor, and
            // steps back again. It stops at column 1, so it does not climb back to the row above
            // after a wrap.
            if (!line.empty() && CurrentMode() != Mode::Text && state.cursorColumn > 1) {
                line.pop_back();
                state.cursorColumn--;
                Print(" ");
                state.cursorColumn--;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 32) continue;
        line.push_back(c);
        Print(std::string_view(&c, 1));
    }
    Print("", true);
    return line;
}

// ---------------------------------------------------------------- terminal

void WriteTerminal(std::string_view text, int colour) {
    // Colours here number blue 1 and red 4, and ANSI the other way round. Colour 12 becomes 90 +
    // ansi[4] = 91, bright red.
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out;
    // Output sent to a file or a pipe gets no escape codes, and usedColour then stays unset, so
    // RestoreTerminal writes none either.
    if (isatty(STDOUT_FILENO)) {
        int c = colour & 15;
        out = "\x1b[" + std::to_string((c >= 8 ? 90 : 30) + ansi[c & 7]) + "m";
        ThisProgram().usedColour = true;
    }
    out.append(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void RestoreTerminal() {
    if (ThisProgram().usedColour) {
        std::fputs("\x1b[0m", stdout);
        ThisProgram().usedColour = false;
    }
    std::fflush(stdout);
}

}  // namespace machine
