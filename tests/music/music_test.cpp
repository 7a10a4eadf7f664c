// The music around the child program, headless: the WAV file that follows
// virtual time, against the kit's own mixing of the module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "audio.h"
#include "rounding.h"
#include "song_module.h"
#include "sound_fixture.h"

namespace {

using namespace music_test;

constexpr int32_t Rate = 44100, Block = 1024;
// The length of the fade at a stop is asked of the machine, for the same rate, channels and block
// as the runs, so the tail left out of the comparison follows the player's own figure.
const int32_t Fade = machine::AudioFadeFrames({Rate, 2, Block});

// Everything before the fade must match the kit's mixing sample for sample, so a block dropped,
// repeated or shifted shows up. A failed ASSERT leaves only this function; the calling test goes
// on to its own checks.
void ExpectTheKitsMusic(const Wav& wav) {
    ASSERT_TRUE(wav.ok);
    ASSERT_EQ(wav.rate, Rate);
    ASSERT_EQ(wav.channels, 2);
    // More than Fade frames are needed, so that the subtraction below stays above zero and at
    // least one frame is compared.
    ASSERT_GT(wav.Frames(), Fade);
    std::vector<int16_t> expected = KitMix(wav.Frames());
    // Two samples to a frame: with a fade of 1024 frames, a file of 50000 would be compared over
    // 48976 * 2 = 97952 samples.
    size_t unfaded = size_t(wav.Frames() - Fade) * 2;
    EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.begin() + long(unfaded), expected.begin()));
    EXPECT_GT(Rms(wav.samples, 0, wav.samples.size()), 1000) << "far from silent";
    // The stop fades out instead of cutting off: the last frame is silent.
    EXPECT_EQ(wav.samples[wav.samples.size() - 1], 0);
    EXPECT_EQ(wav.samples[wav.samples.size() - 2], 0);
}

// With `sound` false the variable is not set here, which gives the same run without a sound file
// to compare against.
testsupport::RunResult RunWithSound(const fs::path& folder, const std::string& program, const std::string& script,
                                    bool sound = true) {
    testsupport::RunOptions options;
    options.script = script;
    if (sound) options.env["SKYVOX_AUDIO"] = (folder / "music.wav").string();
    return testsupport::RunHeadless(folder, program, options);
}

// tunegate starts its child by the name "clipshow", so the probe takes that name. The folder must
// not hold a clipshow yet, because copy_file throws when the target exists.
void UseProbeAsClipshow(const fs::path& folder) {
    fs::copy_file(testsupport::BinFolder() / "probe_child", folder / "clipshow");
}

// Turns the probe's virtual microseconds into frames, rounding once at the end: 1750000 become
// 44100 * 1.75 = 77175. If probe.txt is missing, `start` keeps its -1 and the check fails.
int64_t FramesOfProbe(const fs::path& folder) {
    std::ifstream probe(folder / "probe.txt");
    int64_t start = -1, end = -1;
    probe >> start >> end;
    EXPECT_GE(start, 0);
    return machine::RoundNearest(machine::Extended(Rate) * (end - start) / 1e6);
}

TEST(Music, PlaysWhileClipshowRunsAndStopsWhenItReturns) {
    fs::path folder = GameFolder("music-clipshow", {"tunegate", "clipshow"});
    fs::copy_file(testsupport::BinFolder() / "Test.avi", folder / "Test.avi");
    const std::string script = "1.2 snap during\n2.0 key a\n";
    testsupport::RunResult run = RunWithSound(folder, "tunegate", script);
    EXPECT_EQ(run.status, 0) << run.err;
    Wav wav = ReadWav(folder / "music.wav");
    ExpectTheKitsMusic(wav);
    // The key came at 2 s; clipshow then fades out and returns.
    EXPECT_GE(wav.Frames(), 2 * Rate);
    EXPECT_LE(wav.Frames(), 12 * Rate);
    // The same script, the same bytes.
    std::string first = testsupport::ReadFile(folder / "music.wav");
    std::string snap = testsupport::ReadFile(folder / "snaps" / "during.png");
    ASSERT_FALSE(snap.empty());
    RunWithSound(folder, "tunegate", script);
    EXPECT_EQ(testsupport::ReadFile(folder / "music.wav"), first);
    // The music reads the clock without moving it: the run looks the same
    // without a sound file.
    fs::remove_all(folder / "snaps");
    // The snaps were just removed, so the during.png compared below can only come from this silent
    // run.
    testsupport::RunResult silent = RunWithSound(folder, "tunegate", script, false);
    EXPECT_EQ(silent.transcript, run.transcript);
    EXPECT_EQ(testsupport::ReadFile(folder / "snaps" / "during.png"), snap);
}

TEST(Music, EndsExactlyWhenTheChildReturnsWhileTheGameGoesOn) {
    fs::path folder = GameFolder("music-game", {"skyvox", "tunegate"});
    UseProbeAsClipshow(folder);
    // The key at 1.5 s releases the probe, which pauses a quarter second more and returns; ESC at
    // 4 s is for the game. Music that played on into the game would therefore make the file longer
    // than the probe's own span.
    testsupport::RunResult run = RunWithSound(folder, "skyvox", "1.5 key a\n4.0 key ESC\n");
    EXPECT_EQ(run.status, 0) << run.err;
    Wav wav = ReadWav(folder / "music.wav");
    ExpectTheKitsMusic(wav);
    // No tolerance: both times come from the one virtual clock, so a single frame too many is a
    // failure.
    EXPECT_EQ(wav.Frames(), FramesOfProbe(folder));
}

TEST(Music, RunsThatEndAbruptlyLeaveAPlayableFile) {
    struct Case {
        const char* name;
        const char* script;
        double seconds;  // about when the run ended
    };
    // The second script holds no key, so the probe would wait for ever; the run is cut off 60
    // seconds after the last script line, 1.0 + 60 = 61.0.
    const Case cases[] = {{"WindowClosed", "2.5 close\n", 2.5}, {"SixtySecondRule", "1.0 snap x\n", 61.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = GameFolder(std::string("music-") + c.name, {"tunegate"});
        UseProbeAsClipshow(folder);
        RunWithSound(folder, "tunegate", c.script);
        Wav wav = ReadWav(folder / "music.wav");
        ExpectTheKitsMusic(wav);
        // 0.05 seconds are 2205 frames, a little over two blocks of 1024.
        EXPECT_NEAR(double(wav.Frames()) / Rate, c.seconds, 0.05);
    }
}

// No clipshow is put into the folder. Both checks on the WAV are needed: Frames() is also 0 for a
// file that could not be read, and only `ok` tells that a complete header with no samples was
// written.
TEST(Music, AClipshowThatCannotStartStopsTheMusicAtOnce) {
    fs::path folder = GameFolder("music-nochild", {"tunegate"});
    testsupport::RunResult run = RunWithSound(folder, "tunegate", "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.transcript, "Bad command or file name\n");
    Wav wav = ReadWav(folder / "music.wav");
    EXPECT_TRUE(wav.ok);
    EXPECT_EQ(wav.Frames(), 0);
}

}  // namespace
