// skyvox: the game.  Start-up runs the intro and builds the world.
#include <memory>

#include "game.h"
#include "programs.h"
#include "settings.h"
#include "startup.h"

int main(int argc, char** argv) {
    // Answered before the machine starts: no window opens for --help.
    machine::CommandLine line = machine::ReadCommandLine(argc, argv);
    if (line.status >= 0) return line.status;
    machine::UseSettings(line.settings);
    machine::StartMachine("skyvox");
    auto world = std::make_unique<world::World>();
    if (!world::StartUp(*world)) machine::EndProgram(0);
    play::RunGame(*world);
}
