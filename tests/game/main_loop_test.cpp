// One pass of the main loop against level land: the mouse as a joystick,
// the key table, the movement square, the needle, the read-out, the message
// line and the beams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "clock.h"
#include "fixture.h"
#include "headless_run.h"
#include "machine_testing.h"
#include "screen.h"
#include "text.h"

namespace hooks = machine::testing;

namespace {

using fixture::Pixel;
using testsupport::Count;

int CountColour(int colour) {
    int n = 0;
    for (uint8_t p : fixture::Screen()) n += p == colour;
    return n;
}

// World is declared before game so that it is destroyed after it: the game is built on a reference
// to it. Looping tests replace game but keep this world.
struct Play : ::testing::Test {
    std::unique_ptr<world::World> world = fixture::FlatWorld();
    std::unique_ptr<play::Game> game;
    std::filesystem::path transcript;
    void SetUp() override {
        game = fixture::SetUpGame(*world);
        transcript = testsupport::FreshFolder("game-loop") / "transcript.txt";
        hooks::SetTranscriptPath(transcript.string());
    }
    world::Player& player() { return world->player; }
    bool Pass() { return play::RunPass(*game); }
    void Passes(int n) {
        for (int i = 0; i < n; ++i) Pass();
    }
    std::string Printed() const { return testsupport::ReadFile(transcript); }
};

// The pointer's distance from (320, 100) sets the motion. Sideways, 29 pixels do nothing, 30 turn
// by 2, and the turn holds at 16 for x 630 and 900 alike. Vertically the dead zone is lopsided, 75
// to 105, and outside it the step has one size: y 74 and y 0 move equally far.
TEST_F(Play, MouseTurnsAndMovesAsAJoystick) {
    struct Case {
        int x, y;
        int turn;      // heading change
        int move;      // -1 forward, +1 back, 0 none
    };
    const Case cases[] = {
        {320, 100, 0, 0}, {290, 100, 2, 0},  {291, 100, 0, 0},  {310, 100, 0, 0},  {349, 100, 0, 0},
        {350, 100, -2, 0}, {630, 100, -16, 0}, {900, 100, -16, 0}, {0, 100, 16, 0},
        {320, 75, 0, 0},  {320, 74, 0, -1},  {320, 105, 0, 0},  {320, 106, 0, 1},  {320, 0, 0, -1}, {320, 250, 0, 1},
    };
    for (Case c : cases) {
        game = fixture::SetUpGame(*world);
        world::SetStartPosition(player());
        hooks::SetMouse(c.x, c.y, false, false);
        Pass();
        EXPECT_EQ(player().Heading, play::WrapAngle(850 + c.turn)) << c.x << "," << c.y;
        // Heading 850 after the turn (none where it moves): a fifth of
        // MoveSin 521 and MoveCos -2954, rounded.
        EXPECT_EQ(player().PlayerX, 150000 + c.move * 104) << c.x << "," << c.y;
        // Forward is move -1, so X falls by 104 to 149896 and Y rises by 591 to 150591; the signs
        // differ because MoveSin is positive and MoveCos negative at this heading.
        EXPECT_EQ(player().PlayerY, 150000 - c.move * 591) << c.x << "," << c.y;
    }
    hooks::SetMouse(300, 80, false, false);
    game = fixture::SetUpGame(*world);
    world::SetStartPosition(player());
    // The resting pointer lies 70 left of the centre, worth 4 a pass, so three passes give 862.
    // Reading only movement since the last pass would turn once at most.
    hooks::SetMouse(250, 100, false, false);
    Passes(3);
    EXPECT_EQ(player().Heading, 850 + 3 * 4) << "an offset acts on every pass while the pointer rests";
}

// The limits 60000 and 690000 are themselves out of bounds. From 689399 a step of 600 lands on
// 689999 and is taken; from 689400 it would reach 690000, so the player stays put and is not
// clamped to the edge.
TEST_F(Play, MovementStaysStrictlyInsideItsSquare) {
    struct Case {
        int32_t x, y;
        int16_t heading;
        int direction;
        int32_t expectedX, expectedY;
    };
    // Heading 1350: MoveSin -3000, MoveCos 0, so forward adds 600 to X.
    const Case cases[] = {
        {689500, 300000, 1350, -1, 689500, 300000}, {689400, 300000, 1350, -1, 689400, 300000},
        {689399, 300000, 1350, -1, 689999, 300000}, {689500, 300000, 1350, 1, 688900, 300000},
        {60600, 300000, 1350, 1, 60600, 300000},    {60601, 300000, 1350, 1, 60001, 300000},
        {300000, 60500, 0, -1, 300000, 60500},      {300000, 689999, 900, -1, 300000, 689999},
    };
    for (Case c : cases) {
        player().PlayerX = c.x;
        player().PlayerY = c.y;
        player().Heading = c.heading;
        play::MovementStep(*game, c.direction);
        EXPECT_EQ(player().PlayerX, c.expectedX) << c.x << "," << c.y << " heading " << c.heading;
        EXPECT_EQ(player().PlayerY, c.expectedY) << c.x << "," << c.y << " heading " << c.heading;
    }
}

// Each key goes through a whole pass, so the checks also see what that pass redrew. The turn keys
// move 30 units on a circle of 1800: 1799 + 30 = 1829 wraps to 29, and 10 - 30 = -20 to 1780.
TEST_F(Play, KeyTable) {
    struct Case {
        const char* what;
        std::string keys;  // each run on a pass of its own
        std::function<void(play::Game&)> before;
        std::function<void(play::Game&)> check;
    };
    auto nothing = [](play::Game&) {};
    const Case cases[] = {
        {"x clears the screen, stride kept", "sx", nothing,
         [](play::Game& g) {
             EXPECT_EQ(g.controls.DetailLevel, 1);
             EXPECT_EQ(g.view.ColumnStep, 2);
             EXPECT_EQ(Pixel(271, 131), 0) << "the cockpit is gone";
             EXPECT_EQ(Pixel(300, 150), 0) << "so is the map box";
             EXPECT_EQ(Pixel(160, 30), 85) << "the view is back on the same pass";
         }},
        {"V is detail 8", "V", nothing, [](play::Game& g) { EXPECT_EQ(g.controls.DetailLevel, 8); }},
        {"C is detail 7", "C", nothing, [](play::Game& g) { EXPECT_EQ(g.controls.DetailLevel, 7); }},
        {"s three times: 2, 4, 1", "sss", nothing,
         [](play::Game& g) {
             EXPECT_EQ(g.view.ColumnStep, 1);
             EXPECT_EQ(g.controls.DetailLevel, 1);
             EXPECT_EQ(Pixel(271, 131), 170) << "s keeps the cockpit";
         }},
        {"s twice", "ss", nothing, [](play::Game& g) { EXPECT_EQ(g.view.ColumnStep, 4); }},
        {"V then s", "Vs", nothing,
         [](play::Game& g) {
             // From detail 8 the s only returns to detail 1 at stride 1; it does not go on to
             // stride 2 as an s from the start does.
             EXPECT_EQ(g.controls.DetailLevel, 1);
             EXPECT_EQ(g.view.ColumnStep, 1);
         }},
        {"l twice: scheme 1 again, then 2", "ll", nothing,
         [](play::Game& g) {
             // The index starts at 0, so the first l selects 1 and the second 2. Register 85 holds
             // the sky's colour, in 6-bit parts with 63 as full strength.
             EXPECT_EQ(g.schemes.SchemeIndex, 2);
             uint8_t r, gr, b;
             machine::ReadColourRegister(85, r, gr, b);
             EXPECT_EQ((std::array<int, 3>{r, gr, b}), (std::array<int, 3>{34, 39, 63}));
         }},
        {"m hides the map", "m", nothing,
         [](play::Game& g) {
             EXPECT_EQ(g.targets.MiniMapOn, 0);
             EXPECT_EQ(Pixel(273, 133), 0);
             EXPECT_EQ(Pixel(317, 177), 0);
         }},
        {"m twice shows it", "mm", nothing,
         [](play::Game& g) {
             EXPECT_EQ(g.targets.MiniMapOn, 1);
             EXPECT_EQ(Pixel(317, 177), 1);
         }},
        {"+ descends", "+", nothing, [](play::Game& g) { EXPECT_EQ(g.world.player.Altitude, -11); }},
        {"- climbs, then warns", "--", nothing,
         [](play::Game& g) {
             // The first press climbs from -9 to -7, the highest level; the second is refused and
             // warns. The first depth scale is 8000 less 40 per unit below zero, here 40 x 7 =
             // 280.
             EXPECT_EQ(g.world.player.Altitude, -7);
             EXPECT_EQ(g.message.MessageText, "Warning: Radar Detection");
             EXPECT_EQ(g.world.tables.DepthScale[1], 8000 - 280);
         }},
        {"4 wraps past 1799", "4", [](play::Game& g) { g.world.player.Heading = 1799; },
         [](play::Game& g) { EXPECT_EQ(g.world.player.Heading, 29); }},
        {"6 wraps below 0", "6", [](play::Game& g) { g.world.player.Heading = 10; },
         [](play::Game& g) { EXPECT_EQ(g.world.player.Heading, 1780); }},
        {"8 steps forward", "8", nothing,
         [](play::Game& g) { EXPECT_EQ(g.world.player.PlayerY, 150000 + 591); }},
        {"2 steps back", "2", nothing, [](play::Game& g) { EXPECT_EQ(g.world.player.PlayerY, 150000 - 591); }},
    };
    for (const Case& c : cases) {
        game = fixture::SetUpGame(*world);
        world::SetStartPosition(player());
        c.before(*game);
        for (char k : c.keys) {
            hooks::PushKeys(std::string(1, k));
            Pass();
        }
        SCOPED_TRACE(c.what);
        c.check(*game);
    }
}

// An extended key arrives as a zero byte followed by its scan code, so the table must compare the
// whole string: the last byte alone would take F9 for C and set detail 7.
TEST_F(Play, KeysOutsideTheTableChangeNothing) {
    struct Case {
        const char* what;
        std::string key;
    };
    const Case cases[] = {{"S", "S"}, {"L", "L"}, {"M", "M"}, {"q", "q"}, {"Enter", "\r"},
                          {"F9, whose scan code is C", std::string("\0C", 2)},
                          {"extended x", std::string("\0x", 2)}, {"Up", std::string("\0H", 2)}};
    for (const Case& c : cases) {
        game = fixture::SetUpGame(*world);
        world::SetStartPosition(player());
        const int64_t beeps = machine::BeepCount();
        if (c.key.size() == 2) {
            hooks::PushExtendedKey(c.key[1]);
        } else {
            hooks::PushKeys(c.key);
        }
        Pass();
        // Proves that the pass did read the key; without this the checks below would also hold if
        // the key had never arrived.
        EXPECT_EQ(game->controls.KeyPressed, c.key) << c.what;
        EXPECT_EQ(game->controls.DetailLevel, 1) << c.what;
        EXPECT_EQ(game->view.ColumnStep, 1) << c.what;
        EXPECT_EQ(game->schemes.SchemeIndex, 0) << c.what;
        EXPECT_EQ(game->targets.MiniMapOn, 1) << c.what;
        EXPECT_EQ(player().Altitude, -9) << c.what;
        EXPECT_EQ(player().Heading, 850) << c.what;
        EXPECT_EQ(player().PlayerY, 150000) << c.what;
        EXPECT_EQ(Pixel(271, 131), 170) << c.what << ": the cockpit stays";
        EXPECT_EQ(game->message.MessageTimer, 0) << c.what;
        EXPECT_EQ(machine::BeepCount(), beeps) << c.what;
    }
}

// The needle turns about (25, 156), the midpoint of tail and tip. At heading 850 the tail lies at
// (+1, -5) from it and the tip at (-1, +5); heading 400 is 450 units away, a quarter circle, and
// gives (+5, +1) and (-5, -1).
TEST_F(Play, NeedleFollowsTheHeading) {
    Pass();
    EXPECT_EQ(Pixel(26, 151), 150) << "tail at heading 850";
    EXPECT_EQ(Pixel(24, 161), 255) << "tip";
    player().Heading = 400;
    Pass();
    EXPECT_EQ(Pixel(24, 161), 0) << "the old needle erased";
    EXPECT_EQ(Pixel(30, 157), 150);
    EXPECT_EQ(Pixel(20, 155), 255);
}

TEST_F(Play, ReadoutEvery50thPassAndMessagesForTheirPasses) {
    Passes(49);
    EXPECT_EQ(Count(Printed(), "ALT:"), 0);
    Pass();
    EXPECT_EQ(Count(Printed(), "ALT:"), 1);
    std::ostringstream readout;
    // FPS is still 0 because the pacing has no rate before its 101st frame, and this is pass 50.
    readout << "ALT:" << machine::FormatNumber(game->instruments.AltReadout) << "FPS: 0  ";
    EXPECT_NE(Printed().find(readout.str()), std::string::npos) << Printed();
    EXPECT_GT(game->instruments.AltReadout, 7000) << "level land far below";
    Passes(50);
    EXPECT_EQ(Count(Printed(), "ALT:"), 2);

    // The left button held at the lowest level warns on every pass; after
    // the release the line stays 8 more passes and is blanked on the 9th.
    player().Altitude = -127;
    world::BuildScaleTables(world->tables, -127);
    hooks::SetMouse(320, 100, true, false);
    Passes(3);
    hooks::SetMouse(320, 100, false, false);
    Passes(8);
    EXPECT_EQ(Count(Printed(), "Warning: Ground Contact"), 11);
    const std::string blanks(35, ' ');
    // The count covers the whole transcript, so it also shows that passes without a message print
    // no blank line.
    EXPECT_EQ(Count(Printed(), blanks), 0);
    Pass();
    EXPECT_EQ(Count(Printed(), blanks), 1);
    EXPECT_EQ(Count(Printed(), "Warning: Ground Contact"), 11);
}

// Descend runs before Climb. From -9 the level goes to -11 and back; at -127 the Descend is
// refused and the Climb lifts to -125. The other order would end at -127 without a warning.
TEST_F(Play, BothButtonsDescendThenClimbEveryPass) {
    hooks::SetMouse(320, 100, true, true);
    Passes(3);
    EXPECT_EQ(player().Altitude, -9);
    EXPECT_EQ(game->message.MessageTimer, 0);
    player().Altitude = -127;
    Pass();
    EXPECT_EQ(player().Altitude, -125) << "Descend refused, then Climb";
    EXPECT_EQ(game->message.MessageText, "Warning: Ground Contact");
}

// The view paints over beams only in the columns it draws. Stride 1 covers them all on the firing
// pass; at strides 2 and 4 pixels survive in the skipped columns until the cooldown runs out and
// the beams are erased separately.
TEST_F(Play, BeamsOutsideTheDrawnColumnsAreErasedWhenTheCooldownEnds) {
    struct Case {
        const char* what;
        std::string keys;
    };
    // "x" keeps stride 2 at detail 1: the beams must still go.
    for (Case c : {Case{"stride 1", ""}, Case{"stride 2", "s"}, Case{"stride 4, detail 1", "ssx"}}) {
        game = fixture::SetUpGame(*world);
        for (char k : c.keys) {
            hooks::PushKeys(std::string(1, k));
            Pass();
        }
        hooks::PushKeys(" ");
        Pass();
        // The view paints over the beams in the columns it draws.
        EXPECT_EQ(CountColour(254) > 0, !c.keys.empty()) << c.what;
        Passes(2);
        EXPECT_EQ(CountColour(254), 0) << c.what;
    }
}

TEST_F(Play, EscapeEndsOnlyAfterTheWholePass) {
    // VX is added once per pass: the plain pass and the Escape pass together make 2 x 100 = 200.
    // Ending before the targets moved would leave x + 100.
    game->targets.Targets[0].VX = 100;
    const int32_t x = game->targets.Targets[0].X;
    EXPECT_FALSE(Pass());
    hooks::PushKeys("\x1b");
    EXPECT_TRUE(Pass());
    EXPECT_EQ(game->targets.Targets[0].X, x + 200) << "the targets moved on the Escape pass too";
    EXPECT_EQ(game->instruments.ReadoutCounter, 2);
}

}  // namespace
