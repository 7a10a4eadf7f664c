// The sound settings end to end: skyvox's --volume and --mute reach the
// music that tunegate plays, and --no-intro starts the game without it.
#include <gtest/gtest.h>

#include "headless_run.h"
#include "sound_fixture.h"

namespace {

using namespace music_test;

struct Played {
    testsupport::RunResult run;
    Wav wav;
};

// Each run gets a folder of its own and an empty config folder, so that neither the user's saved
// settings nor those of another run change the volume.
Played PlayIntro(const std::string& name, const std::vector<std::string>& args) {
    fs::path folder = GameFolder("sound-settings-" + name, {"skyvox", "tunegate", "clipshow"});
    fs::copy_file(testsupport::BinFolder() / "Test.avi", folder / "Test.avi");
    fs::create_directory(folder / "config");
    testsupport::RunOptions options;
    options.capture = false;
    // All runs share these key times, which is what lets their recordings be compared index by
    // index.
    options.script = "4 key ENTER\n6 key ESC\n";
    options.args = args;
    options.env = {{"SKYVOX_AUDIO", (folder / "out.wav").string()}, {"XDG_CONFIG_HOME", (folder / "config").string()}};
    Played played{testsupport::RunHeadless(folder, "skyvox", options), {}};
    // Without a file, `wav` keeps its defaults and `ok` stays false; the no-intro test takes that
    // as no music.
    if (fs::exists(folder / "out.wav")) played.wav = ReadWav(folder / "out.wav");
    return played;
}

TEST(SoundSettings, VolumeScalesEverySampleAndMuteSilencesThem) {
    Played full = PlayIntro("full", {});
    Played half = PlayIntro("half", {"--volume", "50"});
    Played muted = PlayIntro("muted", {"--mute"});
    ASSERT_TRUE(full.wav.ok) << full.run.err;
    ASSERT_TRUE(half.wav.ok) << half.run.err;
    ASSERT_TRUE(muted.wav.ok) << muted.run.err;
    // A silent intro would satisfy the loop below, since half of zero is zero, so loudness is
    // checked first.
    ASSERT_GT(Rms(full.wav.samples, 0, full.wav.samples.size()), 100.0) << "the intro plays music";
    // One index walks all three recordings, so their lengths must agree before the loop starts.
    ASSERT_EQ(half.wav.samples.size(), full.wav.samples.size());
    ASSERT_EQ(muted.wav.samples.size(), full.wav.samples.size());
    // Mismatches are counted, so a bad run gives one failure instead of thousands. The samples
    // widen to int before the product, so 32767 * 50 fits, and the division drops the fraction: -3
    // * 50 / 100 is -1, not -2.
    size_t wrong = 0, loud = 0;
    for (size_t i = 0; i < full.wav.samples.size(); ++i) {
        // Scaled toward zero, sample by sample.
        if (half.wav.samples[i] != full.wav.samples[i] * 50 / 100) ++wrong;
        if (muted.wav.samples[i] != 0) ++loud;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(loud, 0u);
}

// The transcript shows which program ran: tunegate's spaced title must be absent and the game's
// "ALT:" present.
TEST(SoundSettings, NoIntroStartsTheGameWithoutTunegate) {
    Played game = PlayIntro("no-intro", {"--no-intro"});
    EXPECT_EQ(game.run.status, 0) << game.run.err;
    EXPECT_EQ(game.run.transcript.find("P R E S E N T S"), std::string::npos) << game.run.transcript;
    EXPECT_NE(game.run.transcript.find("ALT:"), std::string::npos) << game.run.transcript;
    EXPECT_FALSE(game.wav.ok) << "no music was played";
}

}  // namespace
