// skyvox: the game.  Start-up runs the intro and builds the world.
#include <memory>

#include "game.h"
#include "programs.h"
#include "startup.h"

int main() {
    machine::StartMachine("skyvox");
    auto world = std::make_unique<world::World>();
    if (!world::StartUp(*world)) machine::EndProgram(0);
    play::RunGame(*world);
}
