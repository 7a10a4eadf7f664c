// The game set-up, one pass of the main loop with all controls, and the
// farewell.
#include <cmath>
#include <memory>

#include "canvas.h"
#include "cockpit.h"
#include "game.h"
#include "input.h"
#include "programs.h"
#include "rounding.h"
#include "screen.h"
#include "text.h"

namespace play {
namespace {

// The centre of the rings that CompassRing draws; the needle must move with them.
constexpr int CompassX = 25, CompassY = 156;
constexpr int ReadoutEvery = 50;

void Steer(Game& game) {
    Controls& c = game.controls;
    world::Player& player = game.world.player;
    // The offset in steps of 20: 29 to the right rounds to 1 and does nothing, 60 gives 3 and
    // lowers the heading by 3.
    c.TurnInput = int16_t(machine::RoundNearest(machine::Extended(c.mouse.MouseX - world::MouseNeutralX) / 20.0));
    // -1, 0 and 1 are the dead zone; left of centre raises the heading.
    if (c.TurnInput < -1 || c.TurnInput > 1) player.Heading = WrapAngle(player.Heading - c.TurnInput);
}

void Move(Game& game) {
    Controls& c = game.controls;
    c.MoveInput = int16_t(c.mouse.MouseY - world::MouseNeutralY);
    // The neutral band is lopsided: from -25 to 5 nothing moves. Beyond it the step has one size,
    // however far the mouse is off.
    if (c.MoveInput < -25) MovementStep(game, -1);
    if (c.MoveInput > 5) MovementStep(game, 1);
}

// FireWeapon sets 2 and runs earlier in the pass, so the count falls to 1 in the same pass and to
// 0 in the next. The pass after that may fire again.
void BeamTimer(Game& game) {
    Controls& c = game.controls;
    if (c.FireCooldown <= 0) return;
    // Only a stride above 1 leaves beam pixels in columns the view skips.
    if (--c.FireCooldown == 0 && game.view.ColumnStep > 1) DrawBeams(0);
}

void DrawNeedle(Game& game) {
    Instruments& in = game.instruments;
    const world::Tables& tables = game.world.tables;
    // Wipes the old needle at its remembered ends, so these must stay untouched between passes. At
    // first all are 0 and only the centre pixel is blackened.
    draw::DrawLine(CompassX + in.NeedleTailX, CompassY + in.NeedleTailY, CompassX + in.NeedleTipX,
                    CompassY + in.NeedleTipY, 0);
    const int heading = WrapAngle(game.world.player.Heading);
    // 900 is half a turn. The tail lies behind the player and the tip ahead, since forward is
    // minus RaySin and minus RayCos.
    const int ahead = WrapAngle(heading + 900);
    in.NeedleTailX = int16_t(tables.RaySin(heading) / 100);
    in.NeedleTailY = int16_t(tables.RayCos(heading) / 100);
    in.NeedleTipX = int16_t(tables.RaySin(ahead) / 100);
    in.NeedleTipY = int16_t(tables.RayCos(ahead) / 100);
    draw::DrawLine(CompassX + in.NeedleTailX, CompassY + in.NeedleTailY, CompassX + in.NeedleTipX,
                    CompassY + in.NeedleTipY, 150);
    draw::SetPixel(CompassX + in.NeedleTipX, CompassY + in.NeedleTipY, view::TargetColour);
}

void Readout(Game& game) {
    Instruments& in = game.instruments;
    if (++in.ReadoutCounter < ReadoutEvery) return;
    in.ReadoutCounter = 0;
    machine::Locate(24, 2);
    machine::SetTextColour(15);
    machine::Print("ALT:");
    machine::SetTextColour(30);
    machine::PrintNumber(in.AltReadout);
    machine::Locate(24, 30);
    machine::SetTextColour(15);
    machine::Print("FPS:");
    machine::SetTextColour(30);
    machine::PrintNumber(std::floor(game.view.pacing.FramesPerSecond));
    machine::Print(" ");
    machine::SetTextColour(15);
}

void MessageStep(Game& game) {
    MessageLine& m = game.message;
    if (m.MessageTimer <= 0) return;
    machine::Locate(24, 2);
    // A timer of 10 prints the text in nine passes and blanks it in the tenth. The 35 blanks from
    // column 2 also cover ALT and FPS, which return at the next readout.
    if (--m.MessageTimer == 0) {
        machine::Print(std::string(35, ' '));
        return;
    }
    machine::SetTextColour(255);
    machine::Print(m.MessageText);
    machine::SetTextColour(15);
}

void ClearView(const world::Tables& tables) {
    // Goes column by column down to ViewBottom, so the cockpit below stays.
    for (int x = 0; x < machine::ScreenWidth; ++x) draw::FillBoxWhole(x, 0, x, tables.ViewBottom[size_t(x)], 0);
}

}  // namespace

int16_t WrapAngle(int angle) {
    // The remainder of a negative angle is negative: -5 stays -5, and adding 1800 makes 1795. The
    // second remainder is for the others: 5 becomes 1805, then 5 again.
    return int16_t((angle % world::AngleTurn + world::AngleTurn) % world::AngleTurn);
}

void ShowMessage(Game& game, const std::string& text, int16_t passes) {
    game.message.MessageText = text;
    game.message.MessageTimer = passes;
}

void MovementStep(Game& game, int direction) {
    Controls& c = game.controls;
    world::Player& player = game.world.player;
    const int heading = WrapAngle(player.Heading);
    const machine::Extended d = direction;
    c.CandidateX = int32_t(machine::RoundNearest(player.PlayerX + d * game.world.tables.MoveSin(heading) * StepFactor));
    c.CandidateY = int32_t(machine::RoundNearest(player.PlayerY + d * game.world.tables.MoveCos(heading) * StepFactor));
    // Both coordinates must pass, so a step over one limit moves neither; there is no sliding
    // along the edge.
    if (c.CandidateX > MoveLow && c.CandidateX < MoveHigh && c.CandidateY > MoveLow && c.CandidateY < MoveHigh) {
        player.PlayerX = c.CandidateX;
        player.PlayerY = c.CandidateY;
    }
}

void HandleKey(Game& game, const std::string& key) {
    Controls& c = game.controls;
    world::Player& player = game.world.player;
    if (key.size() != 1) return;  // an extended key matches nothing
    static constexpr std::string_view DetailKeys = "xycvXYCV";
    const char k = key[0];
    if (const size_t level = DetailKeys.find(k); level != std::string_view::npos) {
        c.DetailLevel = int16_t(level + 1);
        draw::ClearScreen();
        return;
    }
    switch (k) {
        case 's':
            // Cleared because a wider stride skips columns that would keep their old pixels.
            ClearView(game.world.tables);
            if (++c.DetailLevel > 3) c.DetailLevel = 1;
            // Levels 1, 2 and 3 give strides 1, 2 and 4.
            game.view.ColumnStep = int16_t((1 << c.DetailLevel) / 2);
            break;
        case 'l': view::StepColourScheme(game.schemes); break;
        case 'm':
            game.targets.MiniMapOn ^= 1;
            // When the map comes back, the own dot returns in the same pass, but a target's dot
            // not before it changes pixel.
            draw::FillBoxWhole(MapLeft, MapTop, MapRight, MapBottom, game.targets.MiniMapOn ? view::MapBackColour : 0);
            break;
        case ' ':
            if (c.FireCooldown == 0) FireWeapon(game);
            break;
        case '+': Descend(game); break;
        case '-': Climb(game); break;
        case '4': player.Heading = WrapAngle(player.Heading + player.TurnStep); break;
        case '6': player.Heading = WrapAngle(player.Heading - player.TurnStep); break;
        case '8': MovementStep(game, -1); break;
        case '2': MovementStep(game, 1); break;
        default: break;
    }
}

void SetUpGame(Game& game) {
    // Has to come first: PlaceTargets fills slots 0 to LastTarget.
    game.targets.LastTarget = 2;
    PlaceTargets(game.targets, game.world.random);
    view::LoadColourScheme1();
    game.world.player.Altitude = HighestLevel;
    game.controls.DetailLevel = 1;
    game.view.ColumnStep = 1;
    // Goes from -7 to -9 and so builds the scale tables that the first view needs.
    Descend(game);
    view::DrawCockpit();
    game.targets.MiniMapOn = 1;
    draw::FillBoxWhole(MapLeft, MapTop, MapRight, MapBottom, view::MapBackColour);
}

// Keys come before DrawView because FireWeapon reads the previous picture. MessageStep comes last
// so that a message covers a readout just printed on the same row. Escape still lets the pass
// finish.
bool RunPass(Game& game) {
    Controls& c = game.controls;
    world::MouseRead(c.mouse);
    Steer(game);
    Move(game);
    c.KeyPressed = machine::Inkey();
    if (!c.KeyPressed.empty()) HandleKey(game, c.KeyPressed);
    if (c.mouse.MouseLeft) Descend(game);
    if (c.mouse.MouseRight) Climb(game);
    BeamTimer(game);
    if (game.mission.MissionComplete == 1) MissionCompleteSequence(game);
    view::DrawView(game.view, game.world, game.targets);
    UpdateTargets(game.targets, game.world.player, game.world.random);
    GroundProbe(game);
    DrawNeedle(game);
    Readout(game);
    MessageStep(game);
    return c.KeyPressed == Escape;
}

void Farewell() {
    machine::SetMode(machine::Mode::Text);
    machine::SetTextColour(7);
    machine::Print("Thanks for playing ");
    machine::SetTextColour(12);
    machine::Print("Vantorex", true);
    machine::SetTextColour(8);
    machine::Print("(Let me say that the pigs catched me today so: FTP forever.)", true);
    machine::SetTextColour(7);
}

void RunGame(world::World& world) {
    auto game = std::make_unique<Game>(world);
    SetUpGame(*game);
    while (!RunPass(*game)) {}
    Farewell();
    machine::EndProgram(0);
}

}  // namespace play
