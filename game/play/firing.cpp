// The fire key, the hit test at the centre of the view, and the closing
// sequence of a mission.
#include <algorithm>

#include "canvas.h"
#include "game.h"
#include "text.h"

namespace play {

void DrawBeams(int colour) {
    draw::DrawLine(50, 155, 158, 100, colour);
    draw::DrawLine(269, 155, 162, 100, colour);
}

void FireWeapon(Game& game) {
    world::TargetState& targets = game.targets;
    // The previous pass's picture: this pass has not drawn the view yet.
    if (draw::GetPixel(160, 100) == view::TargetColour) {
        // The target of the last red span drawn, not necessarily the one at
        // the centre.
        const int i = std::clamp<int>(game.view.SightedTarget, 0, world::TargetSlots - 1);
        auto& slots = targets.Targets;
        const Dot dot = MapDot(slots[size_t(i)].X, slots[size_t(i)].Y);
        draw::SetPixel(dot.x, dot.y, view::MapBackColour);
        ShowMessage(game, "Target terminated", WarningPasses);
        // Positions move down; velocities stay in their slots.
        for (int slot = i; slot < 2; ++slot) {
            slots[size_t(slot)].X = slots[size_t(slot + 1)].X;
            slots[size_t(slot)].Y = slots[size_t(slot + 1)].Y;
        }
        if (--targets.LastTarget < 0) {
            targets.LastTarget = 0;
            game.mission.MissionComplete = 1;
        }
    }
    game.controls.FireCooldown = 2;
    DrawBeams(view::BeamColour);
}

void MissionCompleteSequence(Game& game) {
    int16_t& altitude = game.world.player.Altitude;
    game.mission.MissionComplete = 0;
    ShowMessage(game, std::string(30, ' '), 1);
    machine::Locate(24, 2);
    machine::SetTextColour(view::BeamColour);
    machine::Print("                DONE!          ");
    machine::SetTextColour(15);
    // The level itself runs the loop: one more level between the steps of
    // two, so the fly-off may end one past the normal limits.
    const int16_t start = altitude;
    if (start < -50) {
        for (altitude = start; altitude <= HighestLevel; ++altitude) {
            view::DrawView(game.view, game.world, game.targets);
            Climb(game);
        }
    } else {
        for (altitude = start; altitude >= LowestLevel; --altitude) {
            view::DrawView(game.view, game.world, game.targets);
            Descend(game);
        }
    }
    EndGame(game, " Mission complete");
}

}  // namespace play
