#include "world.h"

#include "canvas.h"
#include "clock.h"
#include "screen.h"

namespace world {

void SetStartPosition(Player& player) {
    player.PlayerX = 150000;
    player.PlayerY = 150000;
    player.Heading = 850;
    player.TurnStep = 30;
}

void BuildWorld(World& world) {
    // Start-up has entered the 256-colour mode before this; a caller that
    // has not (a tool, a test) gets that entry here, before the palette goes
    // black, so the later entries keep the registers black.
    if (machine::CurrentMode() != machine::Mode::Vga256) machine::SetMode(machine::Mode::Vga256);
    Tables& tables = world.tables;
    Terrain& terrain = world.terrain;
    world.seedReading = machine::Timer();
    world.random.Seed(world.seedReading);
    draw::BlackPalette();
    FillScreenRowOffset(tables);
    FillShapeHeight(tables, 0);
    machine::SetMode(machine::Mode::Vga256);
    BuildViewBottom(tables);
    FillDepthScale(tables, 0);
    FillCellOrigin(tables);
    SetStartPosition(world.player);
    world.player.Altitude = 0;
    FillTileMap(terrain);
    FillAngleTables(tables);
    machine::SetMode(machine::Mode::Vga256);
    BuildShapeTiles(terrain);
    BuildGroundAndTown(terrain, world.random);
    draw::ClearScreen();
}

}  // namespace world
