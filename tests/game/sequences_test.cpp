// Firing and the mission's end, the flight levels, the ground probe and the
// crash, and the end dialog with the restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "canvas.h"
#include "fixture.h"
#include "headless_run.h"
#include "machine_testing.h"
#include "mouse.h"

namespace hooks = machine::testing;

namespace {

using fixture::Pixel;
using testsupport::Count;

struct Sequence : ::testing::Test {
    std::unique_ptr<world::World> world;
    std::unique_ptr<play::Game> game;
    std::filesystem::path folder;
    void Start(int shape = 1) {
        world = fixture::FlatWorld(shape);
        game = fixture::SetUpGame(*world);
        folder = testsupport::FreshFolder("game-sequence");
        hooks::SetTranscriptPath((folder / "transcript.txt").string());
        hooks::SetCapturePath(folder.string());
    }
    void SetUp() override { Start(); }
    std::string Printed() const { return testsupport::ReadFile(folder / "transcript.txt"); }
    // Frames drawn since `before` (the pacing's own counter, below 101).
    int FramesSince(int before) const { return (game->view.pacing.FpsFrameCount - before + 101) % 101; }
    // The dialog's key, late enough that the sequence's frames are over.
    static void KeyLater(const char* key = "a") { hooks::SetScript(std::string("30 snap dialog\n40 key ") + key + "\n"); }
    // The positions and velocities all differ, so a value tells which slot it came from.
    // LastTarget is the highest slot in use: 2 means three targets.
    void ThreeTargets() {
        auto& t = game->targets.Targets;
        t[0] = {100000, 110000, 51, 52};
        t[1] = {200000, 210000, 61, 62};
        t[2] = {300000, 310000, 71, 72};
        game->targets.LastTarget = 2;
    }
};

TEST_F(Sequence, AMissCostsTheCooldownAndDrawsTheBeams) {
    ThreeTargets();
    // The colour at (160, 100) decides the shot: 255 is a target, the ground's 4 makes it a miss.
    draw::SetPixel(160, 100, 4);
    play::FireWeapon(*game);
    EXPECT_EQ(game->controls.FireCooldown, 2);
    EXPECT_EQ(game->targets.LastTarget, 2);
    EXPECT_EQ(Pixel(50, 155), 254);
    EXPECT_EQ(Pixel(158, 100), 254);
    EXPECT_EQ(Pixel(269, 155), 254);
    EXPECT_EQ(game->message.MessageTimer, 0);
}

TEST_F(Sequence, AHitRemovesTheSightedSlotByMovingPositionsDown) {
    struct Case {
        int sighted;
        std::array<int32_t, 3> xs;  // positions after, by the slot they came from
    };
    // Slots above the sighted one move down by one. The top slot is not wiped: a hit on 0 gives
    // 200000, 300000, 300000, and slot 2 merely falls outside LastTarget, now 1.
    const Case cases[] = {{0, {200000, 300000, 300000}}, {1, {100000, 300000, 300000}}, {2, {100000, 200000, 300000}}};
    for (Case c : cases) {
        Start();
        ThreeTargets();
        game->targets.MiniMapOn = 0;
        const play::Dot dot = play::MapDot(game->targets.Targets[size_t(c.sighted)].X, game->targets.Targets[size_t(c.sighted)].Y);
        draw::SetPixel(dot.x, dot.y, 255);
        draw::SetPixel(160, 100, 255);
        game->view.SightedTarget = int16_t(c.sighted);
        play::FireWeapon(*game);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(game->targets.Targets[size_t(i)].X, c.xs[size_t(i)]) << "hit " << c.sighted << " slot " << i;
            EXPECT_EQ(game->targets.Targets[size_t(i)].Y, c.xs[size_t(i)] + 10000);
            // A target that moves down a slot therefore goes on with the velocity of the slot it
            // enters.
            EXPECT_EQ(game->targets.Targets[size_t(i)].VX, 51 + 10 * i) << "velocities stay in their slots";
        }
        EXPECT_EQ(game->targets.LastTarget, 1);
        EXPECT_EQ(game->mission.MissionComplete, 0);
        EXPECT_EQ(game->message.MessageText, "Target terminated");
        EXPECT_EQ(game->message.MessageTimer, 10);
        EXPECT_EQ(Pixel(dot.x, dot.y), 1) << "the dot goes, map hidden or not";
        EXPECT_EQ(game->controls.FireCooldown, 2);
    }
}

// The colour at the centre says whether the shot hits, SightedTarget says which slot it takes.
// Columns are painted from left to right, so a target further right overrides the one under the
// sight.
TEST_F(Sequence, TheShotTakesTheLastTargetSpanNotTheOneAtTheCentre) {
    ThreeTargets();
    world->player.Altitude = -9;
    // Slot 0 straight ahead, slot 1 to the right of it, both on view.
    auto at = [&](int column, int step) {
        const int a = world->player.Heading + 140 - (column - 20);
        return world::Target{150000 - step * world->tables.RaySin(a), 150000 - step * world->tables.RayCos(a), 0, 0};
    };
    // The step whose span covers the centre row over level land.
    int step = 1;
    // Step n fills the rows from top(n) to just above top(n - 1), so the loop below finds the
    // first step with top(n) <= 100 < top(n - 1), the one that shows at row 100.
    auto top = [&](int n) {
        const int s = world->tables.DepthScale[size_t(n)];
        return s - s * (4 + world->tables.ShapeHeight[1]) / 127;
    };
    while (!(top(step) <= 100 && top(step - 1) > 100)) ++step;
    game->targets.Targets[0] = at(160, step);
    game->targets.Targets[1] = at(220, step);
    game->targets.Targets[2] = {10000, 10000, 0, 0};
    const world::Target centre = game->targets.Targets[0], right = game->targets.Targets[1];
    view::RenderView(game->view, *world, game->targets);
    ASSERT_EQ(Pixel(160, 100), 255) << "a target at the centre";
    ASSERT_EQ(game->view.SightedTarget, 1) << "the one further right was painted last";
    play::FireWeapon(*game);
    EXPECT_EQ(game->targets.Targets[0].X, centre.X) << "the target at the centre stays";
    EXPECT_EQ(game->targets.Targets[1].X, 10000) << "slot 1 took slot 2's position";
    EXPECT_NE(game->targets.Targets[1].X, right.X);
}

// LastTarget does not go below 0, so MissionComplete is what tells the end from one target left.
TEST_F(Sequence, TheLastHitCompletesTheMissionAndStaysAtSlot0) {
    ThreeTargets();
    game->targets.LastTarget = 0;
    draw::SetPixel(160, 100, 255);
    game->view.SightedTarget = 0;
    play::FireWeapon(*game);
    EXPECT_EQ(game->targets.LastTarget, 0);
    EXPECT_EQ(game->mission.MissionComplete, 1);
    EXPECT_EQ(game->targets.Targets[0].X, 200000) << "slot 0 got slot 1's position: still painted in the fly-off";
}

// FireWeapon sets the cooldown to 2 and the same pass takes 1 off, so a shot leaves 1. A second
// shot on pass 2 would show 1 again; the 0 proves it was held back, and pass 3 fires.
TEST_F(Sequence, ASecondShotWaitsForTheCooldown) {
    std::vector<int> cooldowns;
    for (int pass = 0; pass < 4; ++pass) {
        hooks::PushKeys(" ");
        play::RunPass(*game);
        cooldowns.push_back(game->controls.FireCooldown);
    }
    EXPECT_EQ(cooldowns, (std::vector<int>{1, 0, 1, 0}));
}

// The level moves 3 a frame, 2 by Descend or Climb and 1 by the loop. Starts of -50 and higher fly
// down towards -127, the others up towards -7. From -13 the 114 units are 38 x 3, so frame 39
// stands exactly on -127, where Descend is refused and warns; from -9 frame 40 stands on -126 and
// does not warn. From -127 frame 41 stands on -7 and warns of radar.
TEST_F(Sequence, FlyOffRunsTheLevelAsItsLoopVariable) {
    struct Case {
        int16_t start;
        int frames;  // of the fly-off, then one after it
        const char* warning;
    };
    const Case cases[] = {{-9, 40, ""}, {-13, 39, "Warning: Ground Contact"}, {-55, 17, "Warning: Radar Detection"},
                          {-127, 41, "Warning: Radar Detection"}, {-51, 15, ""}, {-50, 26, ""}};
    for (Case c : cases) {
        Start();
        world->player.Altitude = c.start;
        world::BuildScaleTables(world->tables, c.start);
        game->targets.LastTarget = 0;
        game->mission.MissionComplete = 1;
        const world::Target before = game->targets.Targets[0];
        // The script counts in seconds of the virtual clock. Even 42 frames at about 18 a second
        // end within 3 seconds, so the key at 40 finds the dialog open.
        KeyLater();
        const int frames = game->view.pacing.FpsFrameCount;
        play::MissionCompleteSequence(*game);
        // The frame counter returns to 0 on every 101st frame, which FramesSince allows for: from
        // 95 to 10 is (10 - 95 + 101) % 101 = 16.
        EXPECT_EQ(FramesSince(frames), c.frames + 1) << c.start;
        EXPECT_EQ(game->mission.MissionComplete, 0);
        EXPECT_EQ(world->player.Altitude, -7) << "the restart's level";
        EXPECT_EQ(world->tables.DepthScale[1], 8000 - 360) << "tables of the level after the final Descend";
        EXPECT_EQ(game->targets.LastTarget, 2);
        EXPECT_NE(game->targets.Targets[0].X, before.X) << "new targets";
        EXPECT_EQ(game->mission.DialogLines[0], " Mission complete");
        // A refused step during the flight leaves its warning in place across the restart; without
        // one the text is blank and the timer is 1, so the next pass clears the line.
        if (*c.warning) {
            EXPECT_EQ(game->message.MessageText, c.warning) << c.start;
            EXPECT_EQ(game->message.MessageTimer, 10);
        } else {
            EXPECT_EQ(game->message.MessageText, std::string(30, ' '));
            EXPECT_EQ(game->message.MessageTimer, 1);
        }
        EXPECT_EQ(Count(Printed(), "                DONE!          "), 1);
    }
}

TEST_F(Sequence, LevelsStopAtTheirLimitsWithAWarning) {
    ASSERT_EQ(world->player.Altitude, -9);
    // 59 steps of 2 take -9 to -127. Arriving there gives no warning; the 60th step, refused,
    // does. On the way up 60 steps reach -7 and the 61st is refused.
    for (int i = 0; i < 59; ++i) play::Descend(*game);
    EXPECT_EQ(world->player.Altitude, -127);
    EXPECT_EQ(world->tables.DepthScale[1], 8000 - 40 * 127);
    EXPECT_EQ(game->message.MessageTimer, 0);
    play::Descend(*game);
    EXPECT_EQ(world->player.Altitude, -127);
    EXPECT_EQ(game->message.MessageText, "Warning: Ground Contact");
    for (int i = 0; i < 61; ++i) play::Climb(*game);
    EXPECT_EQ(world->player.Altitude, -7);
    EXPECT_EQ(game->message.MessageText, "Warning: Radar Detection");
    EXPECT_EQ(world->tables.DepthScale[1], 8000 - 280);
}

// Clearance is the first depth scale plus the level, less scale x height / 127 in whole numbers.
// Shape 76: 7640 - 9 - 7640 x 125 / 127 = 7631 - 7519 = 112. Shape 77 has height 127, which takes
// the whole 7640 and leaves -9, a crash.
TEST_F(Sequence, GroundProbeClearanceAndCrash) {
    struct Case {
        const char* what;
        int shape;
        bool town;
        int clearance;
        bool crash;
    };
    // Level -9: DepthScale(1) 7640, ShapeHeight(76) 125, (77) 127.
    const Case cases[] = {{"shape 76", 76, false, 112, false},
                          {"shape 77", 77, false, -9, true},
                          {"a town of tall buildings reads the low hill", 77, true, 7640 - 9 - 7640 * 21 / 127, false}};
    for (const Case& c : cases) {
        Start(c.shape);
        // Every cell with a nonzero code becomes a town. The probe must use the low 13 of
        // ShapeTile[2], not the 149: 7640 x 21 / 127 = 1263, leaving 6368.
        if (c.town) {
            world->terrain.ShapeTile[2].fill(13);
            world->terrain.TownTile.fill(149);
            for (auto& code : world->terrain.TileMap)
                if (code) code = 9;
        }
        KeyLater();
        const int frames = game->view.pacing.FpsFrameCount;
        world->player.Heading = 1000;
        play::GroundProbe(*game);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(game->instruments.AltReadout, c.clearance);
        EXPECT_EQ(FramesSince(frames), c.crash ? 20 : 0) << "19 spinning frames and one after";
        EXPECT_EQ(Count(Printed(), "                CRASH!          "), c.crash ? 1 : 0);
        EXPECT_EQ(world->player.Heading, c.crash ? 850 : 1000);
        if (c.crash) {
            EXPECT_EQ(game->mission.DialogLines[0], " Engine destroyed");
            EXPECT_EQ(world->player.Altitude, -7);
            EXPECT_EQ(world->tables.DepthScale[1], 7640);
            EXPECT_EQ(game->message.MessageTimer, 1);
        }
    }
}

// The crash, the dialog and the restart all happen inside one RunPass, which then goes on to its
// message line.
TEST_F(Sequence, ACrashWithTargetsGoneStartsWithThreeNewOnes) {
    Start(77);
    game->targets.LastTarget = 0;
    KeyLater();
    play::RunPass(*game);
    EXPECT_EQ(game->targets.LastTarget, 2);
    for (int i = 0; i <= 2; ++i) EXPECT_GE(game->targets.Targets[size_t(i)].X, 90000);
    EXPECT_EQ(Count(Printed(), " Engine destroyed"), 1);
    EXPECT_EQ(Count(Printed(), std::string(35, ' ')), 1) << "the message line cleared on the same pass";
}

TEST_F(Sequence, DialogBevelFadeAndTheWaitForANewKey) {
    view::RenderView(game->view, *world, game->targets);
    play::DrawBeams(254);
    game->mission.DialogLines = {" Engine destroyed", "  Press any  Key", "to start  new Game"};
    // Each field differs from its restart value, as do LastTarget and the pointer below, so the
    // checks at the end cannot pass by accident.
    world->player = {400000, 300000, 17, 5, -51};
    game->targets.LastTarget = 0;
    hooks::SetMouse(100, 20, false, false);
    hooks::PushKeys("abc");  // typed ahead: emptied, not taken
    hooks::SetScript("1 snap dialog\n2 key ESC\n");
    const int64_t start = hooks::VirtualMicros();
    play::EndDialog(*game);
    EXPECT_GE(hooks::VirtualMicros() - start, 2'000'000) << "only the later key closes it";

    const testsupport::Capture shot = testsupport::ReadCapture(folder / "dialog.png");
    ASSERT_TRUE(shot.ok);
    struct Case {
        int x, y, colour;
        const char* what;
    };
    // The box spans columns 60 to 259 and rows 90 to 159, with an outer edge 4 pixels wide and the
    // inner edge starting at the fifth. The fade adds 128, so background 0 becomes 128 and strokes
    // of 120 become 248.
    const Case cases[] = {
        {60, 120, 180, "outer light edge"}, {64, 120, 140, "inner light edge"}, {120, 90, 180, "top edge"},
        {120, 94, 140, "inner top edge"},   {120, 159, 130, "outer dark edge"}, {120, 155, 170, "inner dark edge"},
        {259, 120, 130, "right edge"},      {255, 120, 170, "inner right edge"}, {60, 159, 130, "dark wins bottom left"},
        {259, 90, 130, "dark wins top right"}, {100, 140, 128, "faded background"}, {240, 140, 128, "patch"},
        {236, 100, 128, "patch corner"},    {249, 140, 0, "past the patch"},     {69, 120, 0, "left of the fade"},
    };
    for (const Case& c : cases) EXPECT_EQ(shot.At(c.x, c.y), c.colour) << c.what;
    int strokes = 0;
    for (int y = 112; y < 136; ++y)
        for (int x = 88; x < 236; ++x) strokes += shot.At(x, y) == 248;
    EXPECT_GT(strokes, 50) << "thick strokes of 120 fade to 248";

    // The restart, with the dialog gone.
    EXPECT_EQ(world->player.PlayerX, 150000);
    EXPECT_EQ(world->player.PlayerY, 150000);
    EXPECT_EQ(world->player.Heading, 850);
    EXPECT_EQ(world->player.TurnStep, 30);
    EXPECT_EQ(world->player.Altitude, -7);
    EXPECT_EQ(world->tables.DepthScale[1], 7640) << "not rebuilt";
    EXPECT_EQ(game->targets.LastTarget, 2);
    for (int y = 90; y <= 159; ++y)
        for (int x = 60; x <= 259; ++x) ASSERT_EQ(Pixel(x, y), 0) << x << "," << y;
    EXPECT_EQ(Pixel(50, 155), 0) << "beams erased";
    EXPECT_EQ(Pixel(269, 155), 0);
    // A new MouseState is read, so this checks that the restart moved the pointer itself. At the
    // centre it neither turns nor moves the player.
    world::MouseState mouse;
    world::MouseRead(mouse);
    EXPECT_EQ(mouse.MouseX, 320);
    EXPECT_EQ(mouse.MouseY, 100);
    EXPECT_EQ(Count(Printed(), "  Press any  Key"), 1);

    play::Climb(*game);
    EXPECT_EQ(game->message.MessageText, "Warning: Radar Detection") << "the first climb after a restart";
}

}  // namespace
