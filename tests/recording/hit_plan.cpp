/*
 * Plans key presses that put the centre of the view on a moving target, starting from a game
 * rebuilt out of recorded answers. Follow must run first: it fills the Follower with the world,
 * the game and the count of passes run, which both planners read. TargetsShown then forecasts the
 * targets from there on copies, indexed by pass number. PlanApproach uses the forecast to choose a
 * flight, while PlanHit tries counts of steps, turns and descents directly on the follower's
 * player and scale tables, and puts both back at the end. CentreSample and Crashes judge each
 * state tried there.
 */
#include "hit_plan.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "fixture.h"
#include "game.h"
#include "machine_testing.h"
#include "startup.h"
#include "targets.h"

namespace hitplan {
namespace {

constexpr int CentreColumn = 160, CentreRow = 100;
// The search tries steps from -12 to 12, turns from -30 to 29 and descents from 0 to 59, so at
// most 25 * 60 * 60 = 90000 key counts in one search.
constexpr int MostSteps = 12, MostTurns = 30, MostDescents = 59;
// A target's square reaches this far either way from its position.
constexpr int32_t TargetHalfSide = 300;

struct Point {
    bool found = false;
    int32_t x = 0, y = 0;
};

// The ground sample that the centre column draws at the centre row, by the
// view's plain rule: the ray of the centre column looks along the heading; a
// sample draws when its Top lies above every Top drawn before, and the first
// one drawn at or above the centre row covers it.
Point CentreSample(const world::World& w) {
    const world::Tables& t = w.tables;
    const world::Terrain& terrain = w.terrain;
    const int heading = play::WrapAngle(w.player.Heading);
    const int32_t dX = t.RaySin(heading), dY = t.RayCos(heading);
    int32_t X = w.player.PlayerX, Y = w.player.PlayerY;
    // Rows count downward, so a smaller top is higher in the picture; bottom is the lowest row
    // still undrawn.
    int bottom = t.ViewBottom[CentreColumn], top = 0;
    for (int n = 1;; ++n) {
        X -= dX;
        Y -= dY;
        const int32_t cx = X / world::CellSize, cy = Y / world::CellSize;
        const int code = terrain.Map(cx, cy);
        const int32_t s = t.DepthScale[size_t(n)];
        const int tx = int((X - t.CellOrigin[size_t(cx)]) / world::TexelSize);
        const int ty = int((Y - t.CellOrigin[size_t(cy)]) / world::TexelSize);
        if (code >= 1 && code <= 9) {
            int shade = 0;
            // Higher ground gives a smaller top: with s at 100, a height of 0 gives 100, 64 gives
            // 100 - 6400 / 127 = 50, and 127 gives 0.
            top = int16_t(s - (s * int16_t(fixture::SampleHeight(w, code, tx, ty, shade))) / 127);
        }
        top = std::max(top, 0);
        if (top <= bottom && top < t.ViewBottom[CentreColumn]) {
            if (top <= CentreRow) return {true, X, Y};
            // A sample drawn at row 150 leaves bottom at 149, so the next one draws only from a
            // top of 149 or less. A later cell with a code outside 1 to 9 keeps the old top and so
            // draws nothing.
            bottom = top - 1;
        }
        // The ray gives up near the edge of the map, when the column is full or after 131 samples;
        // the point is then not found and consider drops the plan.
        if (X > 720000 || X < 30000 || Y > 720000 || Y < 30000 || bottom <= 0 || n > 130) return {};
    }
}

// The ground probe's rule, one ray step ahead: a crash when the clearance
// and the altitude come to the margin or below; off the terrain the
// clearance is 0.
bool Crashes(const world::World& w) {
    const world::Tables& t = w.tables;
    const world::Terrain& terrain = w.terrain;
    const int heading = play::WrapAngle(w.player.Heading);
    const int32_t px = w.player.PlayerX - t.RaySin(heading), py = w.player.PlayerY - t.RayCos(heading);
    const int32_t cx = px / world::CellSize, cy = py / world::CellSize;
    int clearance = 0;
    if (cx >= 0 && cy >= 0 && cx < world::MapSide && cy < world::MapSide) {
        const int code = terrain.Map(cx, cy);
        const int u = int((px - t.CellOrigin[size_t(cx)]) / world::TexelSize);
        const int v = int((py - t.CellOrigin[size_t(cy)]) / world::TexelSize);
        if (code >= 1 && code <= 9 && u >= 0 && v >= 0 && u < world::TileSide && v < world::TileSide) {
            // Codes 6 to 9 share the tiles of other codes with the two axes exchanged: 7 reads
            // tile 4 at (v, u), and 9 reads tile 2 at (v, u).
            const int s = code <= 5   ? world::At(terrain.ShapeTile[size_t(code)], u, v)
                          : code <= 8 ? world::At(terrain.ShapeTile[size_t(code - 3)], v, u)
                                      : world::At(terrain.ShapeTile[2], v, u);
            const int32_t k = t.DepthScale[1];
            const int32_t height = t.ShapeHeight[size_t(std::clamp(s, 0, 127))];
            // At a height of 127 the two k terms cancel and the clearance is the altitude itself,
            // so the test below compares twice the altitude with the margin.
            clearance = int16_t(k + w.player.Altitude - (k * height) / 127);
        }
    }
    return clearance + w.player.Altitude <= play::CrashMargin;
}

// The bounds are strict: a point exactly 300 units from the target along either axis is not
// covered.
bool Covers(const world::Target& target, const Point& p) {
    return target.X - TargetHalfSide < p.x && p.x < target.X + TargetHalfSide && target.Y - TargetHalfSide < p.y &&
           p.y < target.Y + TargetHalfSide;
}

std::string Repeated(const char* key, int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += std::string(keys.empty() ? "" : " ") + key;
    return keys;
}

// Empty parts are left out, so a plan without turns has no double space between its steps and its
// descents.
std::string Joined(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& part : parts)
        if (!part.empty()) all += (all.empty() ? "" : " ") + part;
    return all;
}

// The reading is in seconds since midnight, rounded to hundredths: 3661.25 gives h = 366125 and s
// = 3661, hence "01:01:01.25".
std::string ClockOfReading(float reading) {
    const int64_t h = std::llround(double(reading) * 100), s = h / 100;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60),
                  int(h % 100));
    return text;
}

// Where the targets stand in the picture of each pass from the followed one
// on: drawn, then moved.
std::vector<world::TargetState> TargetsShown(const Follower& f, int untilPass) {
    // Working on copies of the targets and of the random state keeps the follower's own sequence
    // unspent, so the same forecast can be made again.
    world::TargetState targets = f.game->targets;
    targets.MiniMapOn = 0;
    machine::Random random = f.world->random;
    // The index is the pass number itself; entries before f.passes stay as constructed and hold no
    // forecast.
    std::vector<world::TargetState> shown(size_t(std::max(untilPass + 1, 0)));
    for (int pass = f.passes; pass <= untilPass; ++pass) {
        shown[size_t(pass)] = targets;
        play::UpdateTargets(targets, f.world->player, random);
    }
    return shown;
}

}  // namespace

std::string HitPlan::Keys() const {
    // The order must be the one PlanHitShown simulates, since a step after a turn would go another
    // way. Steps -2, turns 1 and descents 1 give "2 2 4 plus".
    return Joined({Repeated(steps > 0 ? "8" : "2", std::abs(steps)), TurnKeys(turns), Repeated("plus", descents)});
}

std::string Approach::Keys() const { return TurnKeys(turns); }

int64_t TickOfReading(float reading) {
    const int64_t h = std::llround(double(reading) * 100);
    // The division can land one tick low because readings are cut to hundredths, so the loops
    // settle on the smallest tick whose start, in whole hundredths, reaches h. For 1.04, h = 104
    // gives 18, which starts at 98; tick 19 starts at 104 and is taken.
    int64_t tick = h * 182065 / 1000000;
    while (tick * 1000000 / 182065 < h) ++tick;
    while (tick > 0 && (tick - 1) * 1000000 / 182065 >= h) --tick;
    return tick;
}

int64_t TickOf(int64_t micros) { return micros * 182065 / 10000000000LL; }

// Rounds up so that TickOf gives the same tick back: tick 1 begins at 54925.4, and 54926 yields 1
// where 54925 would still yield 0.
int64_t TickStartMicros(int64_t tick) { return (tick * 10000000000LL + 182064) / 182065; }

bool Follow(const machine::ProgramAnswers& answers, Follower& f, std::string& why) {
    std::vector<machine::Answer> all;
    // Runs are unrolled into single answers, at most four million in all, so that the passes can
    // be cut out by position.
    for (const machine::AnswerRun& run : answers.runs)
        for (uint64_t i = 0; i < run.count && all.size() < 4000000; ++i) all.push_back(run.answer);
    size_t at = 0;
    while (at < all.size() && all[at].kind != machine::AnswerKind::Clock) ++at;
    if (at == all.size()) {
        why = "the game has read no clock yet";
        return false;
    }
    f.seedReading = std::bit_cast<float>(uint32_t(all[at].a));
    f.passes = 0;
    f.lastReading = 0;
    machine::testing::ResetMachine(ClockOfReading(f.seedReading));
    f.world = std::make_unique<world::World>();
    // The seed went through text in hundredths, so it is compared exactly: a world seeded with any
    // other reading would drift from the recorded one.
    if (!world::StartUpAfterIntro(*f.world) || f.world->seedReading != f.seedReading) {
        why = "the world of that reading could not be built again";
        return false;
    }
    f.game = std::make_unique<play::Game>(*f.world);
    play::SetUpGame(*f.game);
    // A pass begins with its mouse read (function 3) and polls one key;
    // its last clock reading is its frame's.  One is run once the next has
    // begun: then all of its answers are in.
    struct Pass {
        machine::Answer mouse;
        std::string key;
        // Starts as the seed reading, which stands when the pass holds no clock answer; later
        // clock answers in the same pass replace earlier ones.
        float reading = 0;
    };
    std::vector<Pass> passes;
    // Starts after the seeding clock answer; whatever comes before the first function 3 mouse read
    // belongs to no pass and is skipped.
    for (++at; at < all.size(); ++at) {
        const machine::Answer& a = all[at];
        if (a.kind == machine::AnswerKind::Mouse && a.a == 3) passes.push_back({a, "", f.seedReading});
        else if (passes.empty()) continue;
        else if (a.kind == machine::AnswerKind::Key && !a.text.empty()) passes.back().key = a.text;
        else if (a.kind == machine::AnswerKind::Clock) passes.back().reading = std::bit_cast<float>(uint32_t(a.a));
    }
    // The last pass is left out because it may be cut short. With five begun, four are run and
    // f.passes ends at 4.
    for (size_t i = 0; i + 1 < passes.size(); ++i) {
        const Pass& pass = passes[i];
        machine::testing::SetMouse(pass.mouse.d, pass.mouse.e, pass.mouse.c & 1, pass.mouse.c & 2);
        // Input must be in place before RunPass polls it. A two-character answer is an extended
        // key, whose second character is the code; an empty one pushes nothing.
        if (pass.key.size() == 1) machine::testing::PushKeys(pass.key);
        else if (pass.key.size() == 2) machine::testing::PushExtendedKey(pass.key[1]);
        play::RunPass(*f.game);
        f.passes = int(i) + 1;
        f.lastReading = pass.reading;
    }
    return true;
}

int TurnsToward(const world::Player& p, int32_t x, int32_t y) {
    // Forward is along the view: minus the ray's step.
    const double bearing = std::atan2(-double(x - p.PlayerX), -double(y - p.PlayerY)) * (world::AngleTurn / 2) / std::numbers::pi;
    const int turnsRound = world::AngleTurn / p.TurnStep;
    // The remainder lies within one round either way, and the two corrections bring it to the
    // shorter way: if a round were 60 turns, 45 would become -15 and -45 would become 15.
    int turns = int(std::lround((bearing - p.Heading) / p.TurnStep)) % turnsRound;
    if (turns >= turnsRound / 2) turns -= turnsRound;
    if (turns < -turnsRound / 2) turns += turnsRound;
    return turns;
}

std::string TurnKeys(int turns) { return Repeated(turns > 0 ? "4" : "6", std::abs(turns)); }

// Returns the approach with the earliest estimated arrival, the lower index winning a tie; without
// targets it stays at no turns and no passes.
Approach PlanApproach(const Follower& f, int fromPass, int32_t stopShort, int lead) {
    const world::Player& p = f.world->player;
    const world::Tables& t = f.world->tables;
    const int lastPass = fromPass + 3000;
    std::vector<world::TargetState> shown = TargetsShown(f, lastPass);
    Approach best;
    int bestArrival = INT_MAX;
    for (int i = 0; i <= f.game->targets.LastTarget; ++i) {
        Approach a;
        int arrival = fromPass;
        // Where to aim depends on the arrival, and the arrival on the aim, so four rounds refine
        // one from the other.
        for (int round = 0; round < 4; ++round) {
            const world::Target& target = shown[size_t(std::min(arrival + lead, lastPass))].Targets[size_t(i)];
            const double dx = target.X - p.PlayerX, dy = target.Y - p.PlayerY;
            a.turns = TurnsToward(p, target.X, target.Y);
            const int heading = play::WrapAngle(p.Heading + a.turns * p.TurnStep);
            const double step = std::hypot(double(t.RaySin(heading)), double(t.RayCos(heading)));
            // A player already within stopShort of the target gets 0 passes rather than a negative
            // count.
            a.passes = std::max(0, int((std::hypot(dx, dy) - stopShort) / step));
            // Allows two passes for each turn key and 20 to spare: from pass 100, 5 turns and 300
            // passes of flight arrive at 100 + 10 + 20 + 300 = 430.
            arrival = fromPass + 2 * std::abs(a.turns) + 20 + a.passes;
        }
        if (arrival < bestArrival) bestArrival = arrival, best = a;
    }
    return best;
}

namespace {

HitPlan PlanHitShown(Follower& f, int fromPass, int untilPass, int passesPerKey, int margin, int passesShown) {
    HitPlan best;
    world::World& w = *f.world;
    const std::vector<world::TargetState> shown = TargetsShown(f, untilPass);
    const world::Player start = w.player;
    best.why = "no target crosses a point the keys can aim at";
    // Where each target goes meanwhile: an aim outside all of it is none.
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (int pass = fromPass; pass <= untilPass; ++pass)
        for (int i = 0; i <= shown[size_t(pass)].LastTarget; ++i) {
            const world::Target& t = shown[size_t(pass)].Targets[size_t(i)];
            left = std::min(left, t.X - TargetHalfSide), right = std::max(right, t.X + TargetHalfSide);
            top = std::min(top, t.Y - TargetHalfSide), bottom = std::max(bottom, t.Y + TargetHalfSide);
        }
    auto covered = [&](int pass, const Point& aim) {
        for (int i = 0; i <= shown[size_t(pass)].LastTarget; ++i)
            if (Covers(shown[size_t(pass)].Targets[size_t(i)], aim)) return true;
        return false;
    };
    auto consider = [&](int steps, int turns, int descents) {
        const int presses = std::abs(steps) + std::abs(turns) + descents;
        // From pass 100, 12 presses at 2 passes each are ready at 126; with a margin of 18 the
        // search begins at 144.
        const int ready = fromPass + presses * passesPerKey + 2;
        const Point aim = CentreSample(w);
        if (!aim.found || aim.x <= left || aim.x >= right || aim.y <= top || aim.y >= bottom) return;
        int run = 0;
        // Here pass - run is where the current stretch began, so the search stops once it can no
        // longer start before the best plan; on a tie the plan found first stays.
        for (int pass = ready + margin; pass <= untilPass && (!best.found || pass - run < best.firstPass); ++pass) {
            run = covered(pass, aim) ? run + 1 : 0;
            if (run < passesShown) continue;
            int last = pass;
            while (last + 1 <= untilPass && covered(last + 1, aim)) ++last;
            // With six passes wanted and the aim covered from 150 to 157, the count is reached at
            // 155, firstPass is 155 - 6 + 1 = 150 and lastPass is 157.
            best = {true, steps, turns, descents, ready, pass - run + 1, last, ""};
            return;
        }
    };
    // In the order the keys go: the steps at the start heading and level,
    // the turns there, then the descents; a plan that crashes on the way is
    // no plan.
    for (int steps = -MostSteps; steps <= MostSteps; ++steps) {
        w.player = start;
        world::BuildScaleTables(w.tables, start.Altitude);
        bool safe = true;
        for (int i = 0; i < std::abs(steps) && safe; ++i) {
            play::MovementStep(*f.game, steps > 0 ? -1 : 1);
            safe = !Crashes(w);
        }
        if (!safe) continue;
        const world::Player stepped = w.player;
        for (int turns = -MostTurns; turns < MostTurns; ++turns) {
            w.player = stepped;
            // The descents tried for the previous heading left the tables at a lower altitude;
            // without this, the turns would be judged with the wrong scale.
            world::BuildScaleTables(w.tables, start.Altitude);
            bool turned = true;
            for (int i = 0; i < std::abs(turns) && turned; ++i) {
                w.player.Heading = play::WrapAngle(w.player.Heading + (turns > 0 ? 1 : -1) * w.player.TurnStep);
                turned = !Crashes(w);
            }
            for (int descents = 0; descents <= MostDescents && turned; ++descents) {
                if (descents > 0) {
                    if (w.player.Altitude <= play::LowestLevel) break;
                    w.player.Altitude = int16_t(w.player.Altitude - 2);
                    world::BuildScaleTables(w.tables, w.player.Altitude);
                    // Deeper descents pass through this same altitude, so none of them is tried
                    // either.
                    if (Crashes(w)) break;
                }
                consider(steps, turns, descents);
            }
        }
    }
    // PlanHit may search a second time from this follower, so the player and the tables must be as
    // they were at the start.
    w.player = start;
    world::BuildScaleTables(w.tables, start.Altitude);
    return best;
}

}  // namespace

HitPlan PlanHit(Follower& f, int fromPass, int untilPass, int passesPerKey, int margin, int passesShown) {
    // A target shown longer is hit with more shots to spare.
    HitPlan plan = PlanHitShown(f, fromPass, untilPass, passesPerKey, margin, passesShown + 2);
    // The longer showing wins even when a shorter one would come sooner; the second search runs
    // only if the first finds nothing.
    return plan.found ? plan : PlanHitShown(f, fromPass, untilPass, passesPerKey, margin, passesShown);
}

}  // namespace hitplan
