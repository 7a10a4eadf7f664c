// End to end on the headless machine: skyvox starts tunegate, which starts
// clipshow, all on one machine; runs repeat exactly; a run never hangs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_run.h"

using namespace testsupport;

namespace {

// Three programs share one screen and one script here, so both the order of their texts and a
// picture taken during the intro are checked.
TEST(Chain, TheWholeChainRunsAndEnds) {
    // The first key ends the intro and is consumed there; the second ends the game.
    fs::path folder = InstalledGameFolder("chain-whole");
    RunResult run = RunHeadless(folder, "skyvox", {.script = "2 snap card\n40 key ENTER\n50 key ESC\n"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The transcript grows as the programs print, so rising positions show that the intro card,
    // the game and the farewell came in turn.
    size_t card = run.transcript.find(" Q U I L L M E R E");
    size_t game = run.transcript.find("ALT:");
    size_t farewell = run.transcript.find("Thanks for playing");
    EXPECT_NE(card, std::string::npos) << run.transcript;
    EXPECT_LT(card, game);
    EXPECT_LT(game, farewell);
    EXPECT_EQ(run.transcript.find("Bad command or file name"), std::string::npos) << run.transcript;
    Capture shot = ReadCapture(folder / "snaps" / "card.png");
    // The picture must have been read before its width means anything, so this check stops the
    // test.
    ASSERT_TRUE(shot.ok) << "clipshow draws into the screen that skyvox opened";
    EXPECT_EQ(shot.width, 320);
}

TEST(Chain, SameScriptSameTranscriptAndCaptures) {
    std::string script = "0.5 snap early\n3 snap later\n40 key x\n44 snap game\n45 key ESC\n";
    // Each run has a folder of its own, so nothing the first leaves behind can shape the second.
    RunResult first = RunHeadless(InstalledGameFolder("chain-a"), "skyvox", {.script = script});
    RunResult second = RunHeadless(InstalledGameFolder("chain-b"), "skyvox", {.script = script});
    EXPECT_EQ(first.status, second.status);
    EXPECT_EQ(first.transcript, second.transcript);
    // Whether a capture exists is compared as well as its bytes, so a picture that only one run
    // took is reported as such. The three are spread over the run: two before the key at 40 s and
    // one after it.
    for (const char* snap : {"early", "later", "game"}) {
        fs::path a = first.folder / "snaps" / (std::string(snap) + ".png");
        fs::path b = second.folder / "snaps" / (std::string(snap) + ".png");
        EXPECT_EQ(fs::exists(a), fs::exists(b)) << snap;
        EXPECT_EQ(ReadFile(a), ReadFile(b)) << snap;
    }
}

TEST(Chain, AMissingChildIsABadCommandAndTheGameGoesOn) {
    fs::path folder = FreshFolder("chain-lone");
    CopyPrograms(folder, {"skyvox"});
    // No intro is there to consume a key, so a single ESC ends the game, where the whole chain
    // needs two keys.
    RunResult game = RunHeadless(folder, "skyvox", {.script = "3 key ESC\n"});
    EXPECT_EQ(game.status, 0) << game.err;
    // Searching backwards from position 0 can match only at the very start, so the message must
    // come before anything the game prints.
    EXPECT_EQ(game.transcript.rfind("Bad command or file name\n", 0), 0u) << game.transcript;
    EXPECT_NE(game.transcript.find("Thanks for playing"), std::string::npos) << game.transcript;
}

TEST(Chain, WithoutADisplayEachProgramSaysSoInOneLine) {
    fs::path folder = FreshFolder("chain-no-display");
    CopyPrograms(folder, {"skyvox", "tunegate", "clipshow"});
    for (const char* program : {"skyvox", "clipshow"}) {
        // Empty values replace whatever the surrounding session has set, so the result does not
        // depend on a desktop being present where the tests run.
        RunResult run = RunHeadless(folder, program,
                                    {.env = {{"SKYVOX_VIDEO", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}});
        EXPECT_NE(run.status, 0) << program;
        // Exactly one newline: the message ends its line and no second line follows.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("SKYVOX_VIDEO=headless"), std::string::npos) << run.err;
        EXPECT_EQ(run.transcript, "");
    }
}

TEST(Chain, AMalformedScriptIsRefusedClearly) {
    fs::path folder = FreshFolder("chain-bad-script");
    CopyPrograms(folder, {"clipshow"});
    // One fault a script: an unknown action, times that run backwards (2, then 1), a snap name
    // that leads out of its folder, and a time that is not a number.
    for (const char* script : {"1 jump\n", "2 key ESC\n1 key ESC\n", "1 snap ../../etc/x\n", "x key A\n"}) {
        RunResult run = RunHeadless(folder, "clipshow", {.script = script});
        // The status must be 2 itself, not just any failure, and the message has to name the
        // script file.
        EXPECT_EQ(run.status, 2) << script;
        EXPECT_NE(run.err.find("input.txt"), std::string::npos) << run.err;
    }
}

}  // namespace
