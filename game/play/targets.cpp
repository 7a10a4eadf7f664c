/*
 * Moves the targets and keeps their dots and the player's own dot on the mini-map. PlaceTargets
 * deals out random positions and speeds to the live slots; UpdateTargets then runs once per pass,
 * adds the speeds, turns back targets beyond the edges and redraws dots. Both rest on TargetState,
 * where LastTarget is the last live slot and the OwnMarker fields remember which dot to wipe.
 */
#include "targets.h"

#include "canvas.h"
#include "palette.h"
#include "rounding.h"

namespace play {
namespace {

constexpr int32_t MapOrigin = 60000;
constexpr int32_t UnitsPerDot = 14000;
constexpr int32_t BounceLow = 60000;
constexpr int32_t BounceHigh = 630000;

// At least 50 either way: a drawn speed that would nearly stand still goes
// to +50, whichever side it came from.
int32_t AwayFromStill(int32_t speed) { return speed > -50 && speed < 50 ? 50 : speed; }

int32_t BounceSpeed(machine::Random& random) {
    return int32_t(machine::RoundNearest(machine::Extended(random.Next()) * 150.0f + 50.0f));
}

}  // namespace

Dot MapDot(int32_t x, int32_t y) {
    // 630000 gives 273 + 570000 / 14000 = 313. A player just below 690000 gets 317, the last
    // column of the box.
    return Dot{int16_t(MapLeft + (x - MapOrigin) / UnitsPerDot), int16_t(MapTop + (y - MapOrigin) / UnitsPerDot)};
}

void PlaceTargets(world::TargetState& targets, machine::Random& random) {
    for (int i = 0; i <= targets.LastTarget && i < world::TargetSlots; ++i) {
        world::Target& t = targets.Targets[size_t(i)];
        // Gives 90000 to 600000, inside the bounce limits.
        t.X = int32_t(machine::RoundNearest(machine::Extended(random.Next()) * 510000.0 + 90000.0));
        t.Y = int32_t(machine::RoundNearest(machine::Extended(random.Next()) * 510000.0 + 90000.0));
        t.VX = int32_t(machine::RoundNearest(200.0f - machine::Extended(random.Next()) * 400.0f));
        t.VY = int32_t(machine::RoundNearest(200.0f - machine::Extended(random.Next()) * 400.0f));
        t.VX = AwayFromStill(t.VX);
        t.VY = AwayFromStill(t.VY);
    }
    draw::FillBoxWhole(MapLeft, MapTop, MapRight, MapBottom, view::MapBackColour);
}

void UpdateTargets(world::TargetState& targets, const world::Player& player, machine::Random& random) {
    const int last = targets.LastTarget < world::TargetSlots ? targets.LastTarget : world::TargetSlots - 1;
    for (int i = 0; i <= last; ++i) {
        world::Target& t = targets.Targets[size_t(i)];
        const Dot before = MapDot(t.X, t.Y);
        t.X += t.VX;
        t.Y += t.VY;
        const Dot after = MapDot(t.X, t.Y);
        // The new speed points inward instead of being the old one reversed: a target at 630150
        // with speed -50 is still outside after the next pass and must not turn outward again.
        if (t.X > BounceHigh) t.VX = -BounceSpeed(random);
        if (t.X < BounceLow) t.VX = BounceSpeed(random);
        if (t.Y > BounceHigh) t.VY = -BounceSpeed(random);
        if (t.Y < BounceLow) t.VY = BounceSpeed(random);
        if (!targets.MiniMapOn) continue;
        if (!(before == after)) {
            draw::SetPixel(before.x, before.y, view::MapBackColour);
            draw::SetPixel(after.x, after.y, view::TargetColour);
        }
        draw::SetPixel(targets.OwnMarkerX, targets.OwnMarkerY, view::MapBackColour);
        const Dot own = MapDot(player.PlayerX, player.PlayerY);
        targets.OwnMarkerX = own.x;
        targets.OwnMarkerY = own.y;
        // Set after this target's dot, so the own dot wins a shared pixel.
        draw::SetPixel(own.x, own.y, view::OwnDotColour);
    }
}

}  // namespace play
