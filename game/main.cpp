// skyvox: the game.  It runs the intro first, then builds the world.
#include "machine.h"

int main() {
    machine::StartMachine("skyvox");
    machine::RunProgram("tunegate.exe");
    machine::SetMode(machine::Mode::Vga256);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
