// skyvox alone in a folder (no intro): the missing-mouse path end to end.
#include <gtest/gtest.h>

#include "headless_run.h"

using namespace testsupport;

namespace {

// Runs skyvox from a fresh folder that holds no other program, with the mouse driver switched off
// through the environment. The name keeps the folders of the tests apart.
RunResult RunWithoutMouse(const std::string& name, const std::string& script) {
    fs::path folder = FreshFolder("skyvox_" + name);
    CopyPrograms(folder, {"skyvox"});
    RunOptions options;
    options.script = script;
    options.env = {{"SKYVOX_MOUSE", "none"}};
    return RunHeadless(folder, "skyvox", options);
}

TEST(SkyvoxStart, MissingMouseAsksInTheDefaultColoursAndEndsOnEnter) {
    // The snap at 0.5 comes before the typing at 0.6, so the picture shows the prompt without an
    // answer. Enter at 1.5 completes the line and lets the run end.
    RunResult run = RunWithoutMouse("nomouse", "0.5 snap prompt\n0.6 type whatever\n1.5 key ENTER\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t message = run.transcript.find("Mouse not found\n");
    ASSERT_NE(message, std::string::npos) << run.transcript;
    // The message is 15 characters and a newline, so message + 16 is the first character of the
    // next line.
    EXPECT_EQ(run.transcript.find("? ", message), message + 16) << "the prompt follows on the next line";
    EXPECT_NE(run.transcript.find("Bad command or file name"), std::string::npos) << "no intro beside it";

    Capture snap = ReadCapture(run.folder / "snaps" / "prompt.png");
    ASSERT_TRUE(snap.ok);
    int lit = 0;
    // The 15 characters of the message, each 8 by 8 pixels, cover columns 0 to 119 of the top 8
    // rows.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 15 * 8; ++x) lit += snap.At(x, y) == 15;
    EXPECT_GT(lit, 0) << "the message in text colour 15 on row 1";
    // The mode's default colours: nothing has blackened them.
    EXPECT_EQ(snap.registers[15 * 3], 63);
    EXPECT_EQ(snap.registers[15 * 3 + 1], 63);
    EXPECT_EQ(snap.registers[15 * 3 + 2], 63);
    EXPECT_EQ(snap.registers[1 * 3 + 2], 42) << "register 1 is the default blue";
}

TEST(SkyvoxStart, AScriptThatEndsAtThePromptEndsTheRun) {
    // Without an Enter the prompt is still waiting when the script runs out, which gives status 3,
    // not 0.
    RunResult run = RunWithoutMouse("noanswer", "0.1 type abc\n");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.transcript.find("Mouse not found"), std::string::npos);
}

}  // namespace
