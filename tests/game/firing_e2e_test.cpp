// A whole mission, end to end: a pilot in this process flies the game as
// skyvox runs it (same clock, same start-up, so the same world and
// targets), steering at the nearest target and firing whenever the last
// frame shows red at the centre; every input becomes a script event at the
// virtual time of its pass.  Then skyvox itself flies the script.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <numbers>
#include <sstream>

#include "fixture.h"
#include "headless_run.h"
#include "machine_testing.h"
#include "screen.h"
#include "startup.h"

namespace hooks = machine::testing;
namespace ts = testsupport;

namespace {

using testsupport::Count;

struct Pilot {
    int mouseX = 320, mouseY = 100;
    // Turn toward the target and hold it at a distance that sweeps slowly
    // through where row 100 of the centre column tends to look, so that
    // hills in between do not hide it for good.
    void Steer(const world::Player& p, const world::Target& t, int pass) {
        const double dx = t.X - p.PlayerX, dy = t.Y - p.PlayerY;
        const double bearing = std::atan2(-dx, -dy) * 900 / std::numbers::pi;
        int diff = int(std::lround(bearing - p.Heading)) % 1800;
        if (diff >= 900) diff -= 1800;
        if (diff < -900) diff += 1800;
        const int turn = std::clamp(diff, -16, 16);
        mouseX = std::abs(turn) < 2 ? 320 : 320 - 20 * turn;
        const double distance = std::hypot(dx, dy);
        const double goal = 42000 + 18000 * std::sin(pass * 0.015);
        mouseY = distance > goal + 2500 ? 0 : distance < goal - 2500 ? 199 : 100;
    }
};

std::string Seconds(int64_t micros) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(6) << double(micros) / 1e6;
    return s.str();
}

TEST(SkyvoxMission, ThreeHitsCompleteTheMissionAndANewGameBegins) {
    const auto folder = ts::FreshFolder("skyvox-mission");
    hooks::ResetMachine("12:00:00.00");
    hooks::SetTranscriptPath((folder / "planned.txt").string());
    auto w = std::make_unique<world::World>();
    ASSERT_TRUE(world::StartUpAfterIntro(*w));
    auto game = std::make_unique<play::Game>(*w);
    play::SetUpGame(*game);

    std::ostringstream script;
    Pilot pilot;
    int hits = 0;
    bool complete = false;
    int64_t dialogKey = 0;
    for (int pass = 0; pass < 6000 && !complete; ++pass) {
        const world::TargetState before = game->targets;
        int nearest = 0;
        for (int i = 1; i <= before.LastTarget; ++i) {
            auto d = [&](int k) {
                return std::hypot(double(before.Targets[size_t(k)].X - w->player.PlayerX),
                                  double(before.Targets[size_t(k)].Y - w->player.PlayerY));
            };
            if (d(i) < d(nearest)) nearest = i;
        }
        pilot.Steer(w->player, before.Targets[size_t(nearest)], pass);
        const int64_t now = hooks::VirtualMicros();
        hooks::SetMouse(pilot.mouseX, pilot.mouseY, false, false);
        script << Seconds(now) << " mouse " << pilot.mouseX << " " << pilot.mouseY << "\n";
        const bool fire = machine::VideoMemory()[100 * 320 + 160] == 255 && game->controls.FireCooldown == 0;
        if (fire) {
            hooks::PushKeys(" ");
            script << Seconds(now) << " key SPACE\n";
            if (before.LastTarget == 0) {
                // The last hit: the fly-off and the dialog run in this pass.
                hooks::SetScript("30 snap dialog\n31 key a\n");
                dialogKey = now + 31'000'000;
                script << Seconds(now + 30'000'000) << " snap dialog\n" << Seconds(dialogKey) << " key a\n";
            }
        }
        const play::Dot dot = fire ? play::MapDot(before.Targets[size_t(game->view.SightedTarget)].X,
                                                  before.Targets[size_t(game->view.SightedTarget)].Y)
                                   : play::Dot{};
        const int16_t sighted = game->view.SightedTarget;
        play::RunPass(*game);
        if (!fire) continue;
        ++hits;
        if (before.LastTarget == 0) {
            complete = true;
            break;
        }
        // Slots after the hit one moved down, each still with its own speed.
        EXPECT_EQ(game->targets.LastTarget, before.LastTarget - 1) << "hit " << hits;
        for (int i = sighted; i < 2; ++i) {
            const bool live = i <= game->targets.LastTarget;
            EXPECT_EQ(game->targets.Targets[size_t(i)].X,
                      before.Targets[size_t(i + 1)].X + (live ? before.Targets[size_t(i)].VX : 0))
                << "hit " << hits << " slot " << i;
        }
        bool dotTaken = false;
        for (int i = 0; i <= game->targets.LastTarget; ++i)
            dotTaken |= play::MapDot(game->targets.Targets[size_t(i)].X, game->targets.Targets[size_t(i)].Y) == dot;
        if (!dotTaken) {
            EXPECT_NE(machine::VideoMemory()[dot.y * 320 + dot.x], 255) << "the hit target's dot is gone";
        }
    }
    ASSERT_TRUE(complete) << "the pilot hit " << hits << " targets; at " << w->player.PlayerX << ","
                          << w->player.PlayerY << " heading " << w->player.Heading << ", target at "
                          << game->targets.Targets[0].X << "," << game->targets.Targets[0].Y;
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(game->targets.LastTarget, 2) << "three new targets";
    for (int i = 0; i <= 2; ++i) {
        EXPECT_GE(game->targets.Targets[size_t(i)].X, 90000 - 200);
        EXPECT_LE(game->targets.Targets[size_t(i)].X, 600000 + 200);
    }
    EXPECT_EQ(w->player.Heading, 850);
    script << Seconds(dialogKey + 2'000'000) << " key ESC\n";
    const std::string planned = ts::ReadFile(folder / "planned.txt");
    hooks::ResetMachine();

    ts::CopyPrograms(folder, {"skyvox"});
    ts::RunOptions options;
    options.script = script.str();
    options.clock = "12:00:00.00";
    const ts::RunResult run = ts::RunHeadless(folder, "skyvox", options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& t = run.transcript;
    EXPECT_EQ(Count(t, "Target terminated"), Count(planned, "Target terminated"));
    EXPECT_GE(Count(t, "Target terminated"), 3);
    const size_t done = t.find("                DONE!          "), over = t.find(" Mission complete");
    ASSERT_NE(done, std::string::npos);
    ASSERT_NE(over, std::string::npos);
    EXPECT_LT(done, over);
    EXPECT_NE(t.find(planned), std::string::npos) << "skyvox flew exactly as planned";
    const ts::Capture dialog = ts::ReadCapture(folder / "snaps" / "dialog.png");
    ASSERT_TRUE(dialog.ok);
    EXPECT_EQ(dialog.At(60, 90), 180);
    EXPECT_EQ(dialog.At(100, 145), 128);
}

}  // namespace
