// Text at a cursor: cells of 8 x 8 pixels in the graphics modes, the
// terminal in the text mode.
#pragma once

#include <string>
#include <string_view>

namespace machine {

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

}  // namespace machine
