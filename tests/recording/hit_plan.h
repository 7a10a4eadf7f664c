// A hit on a target planned for a live run, whose timing a driver from
// outside cannot make exact.  The game is followed in this process: its
// world rebuilt from the clock reading that seeded it, then every pass that
// its recording holds run with the mouse and key answers recorded for it.
// From the state so reached, a plan is a few key presses (whose count, not
// their timing, decides where the centre of the view looks) and the fire
// key held while a target stands at that point for several passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game.h"
#include "recording_format.h"

namespace hitplan {

// The game of a run, followed pass by pass.
struct Follower {
    std::unique_ptr<world::World> world;
    std::unique_ptr<play::Game> game;
    float seedReading = 0;
    int passes = 0;         // passes run
    float lastReading = 0;  // the clock reading of the last one
};

// Follows the game whose answers are `answers` (the first program of a run):
// the world of its first clock reading, then every whole pass recorded.
// False, with `why`, when the world cannot be rebuilt.
bool Follow(const machine::ProgramAnswers& answers, Follower& follower, std::string& why);

// The turns ('4' presses, or '6' when negative) that head the player
// nearest toward (x, y), and their keys for xdotool.
int TurnsToward(const world::Player& player, int32_t x, int32_t y);
std::string TurnKeys(int turns);

// A flight toward the target that comes nearest: `turns` presses of '4'
// (or '6' when negative) from pass `fromPass`, then forward for `passes`
// passes, to stop `stopShort` units before where it will be `lead` passes
// after: then it comes by while the keys that aim are pressed.
struct Approach {
    int turns = 0;
    int passes = 0;
    std::string Keys() const;  // the turns, as xdotool key names
};
Approach PlanApproach(const Follower& follower, int fromPass, int32_t stopShort = 25000, int lead = 200);

struct HitPlan {
    bool found = false;
    int steps = 0;     // '8' presses (one step forward each), or '2' when negative
    int turns = 0;     // '4' presses (a turn left each), or '6' when negative
    int descents = 0;  // '+' presses
    int readyPass = 0;                // the keys have all been taken by this pass
    int firstPass = 0, lastPass = 0;  // the passes whose picture shows the target at the centre
    std::string why;                  // when not found
    // xdotool key names, in the order the plan presses them.
    std::string Keys() const;
};

// The plan from the followed state, its keys pressed from pass `fromPass`
// on, one every `passesPerKey` passes at most, the target at the centre
// from `margin` passes after the keys until `untilPass` at the latest, for
// at least `passesShown` passes in a row (the fire key held repeats at a
// rate that fires at least once every three passes), two more if it can.
HitPlan PlanHit(Follower& follower, int fromPass, int untilPass, int passesPerKey = 2, int margin = 18,
                int passesShown = 4);

// The clock tick (18.2065 a second from midnight) at `micros` since
// midnight, the tick whose reading `reading` is, and the microseconds since
// midnight at which a tick begins.
int64_t TickOf(int64_t micros);
int64_t TickOfReading(float reading);
int64_t TickStartMicros(int64_t tick);

}  // namespace hitplan
