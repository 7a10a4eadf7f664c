// clipshow: the intro video player.
#include "machine.h"

int main() {
    machine::StartMachine("clipshow");
    machine::SetMode(machine::Mode::Vga256);
    machine::EndProgram(0);
}
