// One game of skyvox: the state that the main loop, the targets, firing,
// the flight levels and the dialog share, in a few plain structs, and the
// procedures over it.  The world is read, never rebuilt: a new game keeps
// every tile and table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mouse.h"
#include "palette.h"
#include "renderer.h"
#include "targets.h"
#include "world.h"

namespace play {

constexpr float StepFactor = 0.2f;  // a movement step: a fifth of MoveSin, MoveCos
constexpr int32_t MoveLow = 60000;   // the player stays strictly inside
constexpr int32_t MoveHigh = 690000;
constexpr int16_t LowestLevel = -127;
constexpr int16_t HighestLevel = -7;
constexpr int CrashMargin = 15;
constexpr int16_t WarningPasses = 10;
constexpr const char* Escape = "\x1b";

struct Controls {
    int16_t DetailLevel = 0;
    int16_t FireCooldown = 0;
    std::string KeyPressed;
    int16_t TurnInput = 0;
    int16_t MoveInput = 0;
    int32_t CandidateX = 0;
    int32_t CandidateY = 0;
    world::MouseState mouse;
};

struct MessageLine {
    std::string MessageText;
    int16_t MessageTimer = 0;  // passes the line is still shown
};

struct Instruments {
    int16_t NeedleTailX = 0, NeedleTailY = 0;
    int16_t NeedleTipX = 0, NeedleTipY = 0;
    int16_t ReadoutCounter = 0;
    int16_t AltReadout = 0;
    int16_t Clearance = 0;
};

struct Mission {
    int16_t MissionComplete = 0;
    std::array<std::string, 3> DialogLines;
};

struct Game {
    explicit Game(world::World& w) : world(w) {}
    world::World& world;
    view::View view;
    view::ColourSchemes schemes;
    world::TargetState targets;
    Controls controls;
    MessageLine message;
    Instruments instruments;
    Mission mission;
};

// The main loop.
[[noreturn]] void RunGame(world::World& world);
void SetUpGame(Game& game);
// One pass, one frame; true when its key was Escape.
bool RunPass(Game& game);
void HandleKey(Game& game, const std::string& key);
// d = -1 forward, +1 back; refused silently when it would leave the square.
void MovementStep(Game& game, int direction);
void Farewell();

// Flight levels, the ground check and the crash.
void Descend(Game& game);
void Climb(Game& game);
void GroundProbe(Game& game);
void CrashSequence(Game& game);

// Firing and the end of a mission.
void DrawBeams(int colour);
void FireWeapon(Game& game);
void MissionCompleteSequence(Game& game);

// The end-of-game dialog and the restart.
void EndDialog(Game& game);
// How a crash and a mission end alike: the highest level and one step down,
// a frame, the dialog under `firstLine`, and three new targets.
void EndGame(Game& game, const char* firstLine);
void ResetPlayer(Game& game);

void ShowMessage(Game& game, const std::string& text, int16_t passes);
// A heading (or any angle) back into 0..1799.
int16_t WrapAngle(int angle);

}  // namespace play
