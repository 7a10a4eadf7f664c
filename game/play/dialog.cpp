// The end-of-game dialog with its bevel and fade, the wait for a key, and
// the restart of the player.
#include "canvas.h"
#include "game.h"
#include "input.h"
#include "screen.h"
#include "text.h"

namespace play {
namespace {

constexpr int BoxLeft = 60, BoxTop = 90, BoxRight = 259, BoxBottom = 159;

void Bevel() {
    for (int i = 0; i <= 4; ++i) {
        const int light = 180 - 10 * i;
        draw::DrawLine(BoxLeft + i, BoxTop + i, BoxLeft + i, BoxBottom - i, light);
        draw::DrawLine(BoxLeft + i, BoxTop + i, BoxRight - i, BoxTop + i, light);
    }
    // Drawn second, the dark edges win at the corners where they meet.
    for (int i = 0; i <= 4; ++i) {
        const int dark = 130 + 10 * i;
        draw::DrawLine(BoxLeft + i, BoxBottom - i, BoxRight - i, BoxBottom - i, dark);
        draw::DrawLine(BoxRight - i, BoxTop + i, BoxRight - i, BoxBottom - i, dark);
    }
}

// Each pixel averaged with its right neighbour and moved into the upper half
// of the palette; only the low byte is kept, so bright sums wrap.
void Fade() {
    uint8_t* video = machine::VideoMemory();
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 100; y <= 150; ++y)
            for (int x = 70; x <= 240; ++x) {
                uint8_t* p = video + y * machine::ScreenWidth + x;
                *p = uint8_t((p[0] + p[1]) / 2 + 128);
            }
}

void WaitForNewKey() {
    while (!machine::Inkey().empty()) {}
    while (machine::Inkey().empty()) {}
}

}  // namespace

void EndDialog(Game& game) {
    draw::FillBoxWhole(BoxLeft, BoxTop, BoxRight, BoxBottom, 0);
    Bevel();
    machine::SetTextColour(120);
    for (int line = 0; line < 3; ++line) {
        machine::Locate(15 + line, 12);
        machine::Print(game.mission.DialogLines[size_t(line)], true);
    }
    Fade();
    // The last column averaged with a neighbour that was never faded.
    draw::FillBoxWhole(236, 100, 248, 150, view::PlazaColour);
    WaitForNewKey();
    ResetPlayer(game);
}

void EndGame(Game& game, const char* firstLine) {
    game.world.player.Altitude = HighestLevel;
    Descend(game);
    view::DrawView(game.view, game.world, game.targets);
    game.mission.DialogLines = {firstLine, "  Press any  Key", "to start  new Game"};
    EndDialog(game);
    PlaceTargets(game.targets, game.world.random);
}

void ResetPlayer(Game& game) {
    world::Player& player = game.world.player;
    world::SetStartPosition(player);
    // The tables keep the level the sequence left them at until the next
    // climb or descent.
    player.Altitude = HighestLevel;
    game.targets.LastTarget = 2;
    draw::FillBoxWhole(BoxLeft, BoxTop, BoxRight, BoxBottom, 0);
    DrawBeams(0);
    world::MouseSetPosition(world::MouseNeutralX, world::MouseNeutralY);
}

}  // namespace play
