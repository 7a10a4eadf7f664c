// The 80 x 25 text mode is the terminal: text goes to standard output, in the
// 16 text colours when that is a terminal.
#pragma once

#include <string_view>

namespace machine {

void WriteTerminal(std::string_view text, int colour);
// Leaves the terminal in its own colours at program end.
void RestoreTerminal();

}  // namespace machine
