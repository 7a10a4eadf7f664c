// A whole run recorded headless (intro, flight, a crash, the dialog,
// Escape), replayed, and exported; the damaged recordings a replay refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_output.h"
#include "headless_run.h"
#include "byte_order.h"
#include "music_levels.h"
#include "recording_format.h"

namespace {

using namespace testsupport;

// The intro's first key starts the game; the crash script of the game's
// own tests follows, 20 s later.
const std::string Flight =
    "0.5 snap intro\n"
    "20 key ENTER\n"
    "21 snap first\n"
    "22 buttons 1 0\n"
    "26 buttons 0 0\n"
    "26.5 type 6666666666666\n"
    "28 mouse 320 0\n"
    "46 snap dialog\n"
    "47 key a\n"
    "49 snap again\n"
    "49.5 key ESC\n";
// These must match the names in the script's snap lines, as each names a PNG in the snaps folder.
const char* const Snaps[] = {"intro", "first", "dialog", "again"};

// Keeps the captures and drops the keys and the mouse, which a replay takes from the recording: of
// the flight's lines, the four snaps stay. The script must end in a newline, because each round
// moves to just after the one it found.
std::string SnapsOnly(const std::string& script) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        std::string line = script.substr(at, end - at + 1);
        if (line.find(" snap ") != std::string::npos) out += line;
        at = end + 1;
    }
    return out;
}

// The run's result is kept beside its files, so that a test can check the status before it relies
// on the recording.
struct Recorded {
    fs::path folder, file;
    RunResult run;
};

// The flight recorded once for all the tests of this file.
const Recorded& Flown() {
    // A function-local static runs its initialiser on the first call only, so whichever test comes
    // first pays for the run and the others share its folder. They may add files there, but must
    // leave the recording, the captures and the sound alone.
    static Recorded r = [] {
        Recorded made;
        made.folder = InstalledGameFolder("recorded-flight");
        made.file = made.folder / "flight.rec";
        made.run = RunHeadless(made.folder, "skyvox",
                               {.script = Flight,
                                .env = {{"SKYVOX_RECORD", made.file.string()},
                                        {"SKYVOX_AUDIO", (made.folder / "flight.wav").string()}}});
        return made;
    }();
    return r;
}

// Through the command line, as a player would.
RunResult Replay(const fs::path& folder, const fs::path& file) {
    return RunHeadless(folder, "skyvox", {.script = SnapsOnly(Flight), .args = {"--replay", file.string()}});
}

// Turns the file's characters into unsigned bytes, the form that ReadRecording and ReadAnswers
// take.
std::vector<uint8_t> Bytes(const fs::path& file) {
    std::string text = ReadFile(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Replay, AHeadlessReplayOfTheWholeRunKeepsEveryCheckValueAndCapture) {
    const Recorded& r = Flown();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    // Shows that the flight did reach the crash; without it the comparisons below could pass on a
    // run that missed the part of interest.
    EXPECT_NE(r.run.transcript.find("CRASH!"), std::string::npos) << r.run.transcript;
    machine::Recording recording;
    std::string error;
    std::vector<uint8_t> bytes = Bytes(r.file);
    ASSERT_TRUE(machine::ReadRecording(bytes.data(), bytes.size(), -1, recording, error)) << error;
    EXPECT_EQ(recording.programs.size(), 3u) << "skyvox, tunegate, clipshow";
    for (const machine::ProgramAnswers& p : recording.programs) EXPECT_TRUE(p.ended);
    // Bounds the file's size, so a recording that stops packing repeated answers well shows up
    // here even though it still replays.
    EXPECT_LT(bytes.size(), 64u * 1024) << "50 s of a run";

    fs::path folder = InstalledGameFolder("replayed-flight");
    RunResult replay = Replay(folder, r.file);
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    // The transcript and the PNG files are compared whole, so one differing character or pixel
    // fails the test.
    EXPECT_EQ(replay.transcript, r.run.transcript);
    for (const char* snap : Snaps) {
        std::string name = std::string(snap) + ".png";
        EXPECT_EQ(ReadFile(folder / "snaps" / name), ReadFile(r.folder / "snaps" / name)) << snap;
    }
}

// What the run recorded with settings of its own does, a replay does under a
// player's other settings: the intro skipped, the music's level.
TEST(Replay, TheRecordedSettingsRuleOverThePlayers) {
    struct Case {
        const char* what;
        std::vector<std::string> recorded;  // the recording run's options
        std::string players;                // the replaying player's settings file
    } cases[] = {
        {"no intro", {"--no-intro"}, "intro = yes\n"},
        {"the volume", {"--volume", "40"}, "volume = 100\nintro = yes\n"},
    };
    for (const Case& c : cases) {
        // Dropping the two dashes of the first option gives each case a folder of its own, such as
        // recorded-settings-no-intro.
        fs::path folder = InstalledGameFolder(std::string("recorded-settings-") + c.recorded[0].substr(2));
        fs::path config = folder / "config";
        fs::create_directories(config / "skyvox");
        WriteFile(config / "skyvox" / "skyvox.conf", c.players);
        fs::path file = folder / "run.rec";
        const std::string script = "1 snap early\n3 key ENTER\n5 key ESC\n6 key ESC\n7 key ESC\n";
        // The recording run's XDG_CONFIG_HOME points at a folder that is not created here, so the
        // player's file written above reaches the replay alone.
        RunResult recorded = RunHeadless(folder, "skyvox",
                                         {.script = script,
                                          .env = {{"SKYVOX_RECORD", file.string()},
                                                  {"SKYVOX_AUDIO", (folder / "recorded.wav").string()},
                                                  {"XDG_CONFIG_HOME", (folder / "none").string()}},
                                          .args = c.recorded});
        ASSERT_EQ(recorded.status, 0) << c.what << ": " << recorded.err;
        // Must be read before the replay, which runs in the same folder and writes its own
        // early.png over this one.
        std::string early = ReadFile(folder / "snaps" / "early.png");
        RunResult replay = RunHeadless(folder, "skyvox",
                                       {.script = "1 snap early\n",
                                        .env = {{"SKYVOX_AUDIO", (folder / "replayed.wav").string()},
                                                {"XDG_CONFIG_HOME", config.string()}},
                                        .args = {"--replay", file.string()}});
        EXPECT_EQ(replay.status, 0) << c.what << ": " << replay.err;
        EXPECT_EQ(replay.err, "") << c.what;
        EXPECT_EQ(replay.transcript, recorded.transcript) << c.what;
        EXPECT_TRUE(ReadFile(folder / "snaps" / "early.png") == early) << c.what;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole sound files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadFile(folder / "replayed.wav") == ReadFile(folder / "recorded.wav")) << c.what;
    }
}

// Changes of the music's level in the intro, as the window's volume keys
// leave them in the stream of the program answering then: the replay's
// sound takes each level from its place on, by the run's time, against the
// same replay without them.
TEST(Replay, TheSoundFollowsTheRecordedChangesOfTheLevelFromTheirPlace) {
    const Recorded& r = Flown();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    std::vector<Answers> programs = ReadAnswers(Bytes(r.file));
    ASSERT_EQ(programs.size(), 3u);
    const Answers& clipshow = programs[2];
    ASSERT_EQ(clipshow.front().text, "clipshow");
    // The span is measured before the changes go in, and each change's time is a fraction of it:
    // with a span of 10 s, 0.3 falls 3 s after clipshow's start.
    const int64_t from = clipshow.front().micros, span = clipshow.back().micros - from;
    struct Change {
        double at;  // of clipshow's time
        std::vector<std::string> settings;
    } changes[] = {
        {0.3, {"volume = 50", "mute = no"}},
        {0.4, {"volume = 25"}},
        {0.5, {"mute = yes"}},
        {0.6, {"volume = 60", "mute = no"}},
    };
    std::vector<int64_t> times;
    for (const Change& c : changes) {
        times.push_back(from + int64_t(c.at * double(span)));
        // InsertInTime puts an answer after those of equal time, so two settings of one change
        // keep the order in which they are listed.
        for (const std::string& setting : c.settings) InsertInTime(programs[2], SettingAt(times.back(), setting));
    }
    fs::path folder = InstalledGameFolder("replayed-levels");
    std::vector<uint8_t> changed = WriteAnswers(programs);
    WriteFile(folder / "levels.rec", std::string(changed.begin(), changed.end()));
    RunResult replay = RunHeadless(folder, "skyvox",
                                   {.env = {{"SKYVOX_AUDIO", (folder / "levels.wav").string()}},
                                    .args = {"--replay", (folder / "levels.rec").string()}});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    EXPECT_EQ(replay.transcript, r.run.transcript) << "the changes change nothing else";

    Wav heard = ReadWav(folder / "levels.wav"), plain = ReadWav(r.folder / "flight.wav");
    // ReadWav leaves the rate and the channels at 0 for a file it cannot take; stopping here keeps
    // the divisions below from meeting a zero.
    ASSERT_GT(plain.rate, 0);
    ASSERT_EQ(heard.samples.size(), plain.samples.size());
    // The levels are the starting 100 followed by one for each change, with the mute as 0. Four
    // changes must therefore give four starts.
    LevelSteps steps = FollowLevels(heard, plain, {100, 50, 25, 0, 60});
    EXPECT_EQ(steps.misfit, -1) << "at frame " << steps.misfit / plain.channels;
    ASSERT_EQ(steps.starts.size(), 4u);
    // Near silence fits any level within the rounding, so each stretch must hold more than 1000
    // loud samples for its match to mean anything.
    for (size_t i = 0; i < steps.audible.size(); ++i) EXPECT_GT(steps.audible[i], 1000) << "stretch " << i;
    // Each level starts where the recording has it, a few frames later at
    // most where the music is too quiet to tell levels apart.
    for (size_t i = 1; i < times.size(); ++i) {
        // Measuring from the first change cancels the offset between the run's clock and the start
        // of the sound file. With a span of 10 s, change 1 is due 1 s after change 0, within 2 ms.
        double gap = double(steps.starts[i] - steps.starts[0]) / plain.rate;
        EXPECT_NEAR(gap, double(times[i] - times[0]) / 1e6, 0.002) << "change " << i;
    }
}

// The recording with one check value changed, written back whole.
std::vector<uint8_t> WithCheckAltered(const std::vector<uint8_t>& bytes, int program, uint64_t nth) {
    std::vector<Answers> programs = ReadAnswers(bytes);
    uint64_t checks = 0;
    for (machine::Answer& answer : programs[size_t(program)])
        if (answer.kind == machine::AnswerKind::Check && checks++ == nth) answer.a ^= 1;
    return WriteAnswers(programs);
}

TEST(Replay, AReplayThatLeavesTheCheckValuesSaysWhereAndEndsNonZero) {
    const Recorded& r = Flown();
    std::vector<uint8_t> bytes = Bytes(r.file);
    fs::path folder = InstalledGameFolder("replay-departs");
    fs::path altered = folder / "altered.rec";
    std::vector<uint8_t> changed = WithCheckAltered(bytes, 0, 40);
    WriteFile(altered, std::string(changed.begin(), changed.end()));
    RunResult replay = Replay(folder, altered);
    EXPECT_EQ(replay.status, 5);
    // rfind with position 0 tests for a prefix. The place named must be that of the altered value,
    // program 0 and frame 40, while the call number after it is left open.
    EXPECT_EQ(replay.err.rfind("skyvox: replay departs at skyvox (program 0), frame 40, call ", 0), 0u) << replay.err;
    EXPECT_NE(replay.err.find(": the screen's check value is "), std::string::npos) << replay.err;
    // One newline means the departure is reported once and the replay stops there, instead of
    // complaining again at each later frame.
    EXPECT_EQ(Count(replay.err, "\n"), 1) << replay.err;
}

// The recording with `setting` changed in the flight, where no change of
// that setting can be.
std::vector<uint8_t> WithChange(const std::vector<uint8_t>& bytes, const std::string& setting) {
    std::vector<Answers> programs = ReadAnswers(bytes);
    // 25 s lies between the ENTER at 20 s and the turns typed at 26.5 s, when program 0 is flying.
    InsertInTime(programs[0], SettingAt(25'000'000, setting));
    return WriteAnswers(programs);
}

TEST(Replay, ADamagedRecordingIsOneLineAndStatus2AndACutOneReplaysToItsEnd) {
    const Recorded& r = Flown();
    std::vector<uint8_t> bytes = Bytes(r.file);
    fs::path folder = InstalledGameFolder("replay-damaged");
    std::vector<uint8_t> newer = bytes;
    // Byte 8 of the file holds the version, as the message expected for newer.rec shows.
    newer[8] = 9;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    } cases[] = {
        {"cut.rec", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), "truncated in block 0"},
        {"newer.rec", newer, "recording version 9; this build reads versions 1 to 3"},
        {"foreign.rec", Bytes(folder / "vx.gdm"), "not a recording"},
        {"loud.rec", WithChange(bytes, "volume = 400"), "a bad setting in the recording: volume = 400"},
        {"intro.rec", WithChange(bytes, "intro = no"), "a bad setting in the recording: intro = no"},
    };
    for (const Case& c : cases) {
        WriteFile(folder / c.name, std::string(c.bytes.begin(), c.bytes.end()));
        RunResult replay = Replay(folder, folder / c.name);
        EXPECT_EQ(replay.status, 2) << c.name;
        // The whole of the error output is compared, so a second line or a missing path fails too.
        EXPECT_EQ(replay.err, "skyvox: cannot replay " + (folder / c.name).string() + ": " + c.why + "\n") << c.name;
    }
    // What a crash leaves: the blocks written before it, here all but the
    // last three.
    std::vector<size_t> ends;
    // Each block is a fixed header, whose bytes 8 to 11 give the length of what follows, and then
    // that many bytes. Adding both leads to the next block, so ends lists where each block stops.
    for (size_t at = machine::RecordingHeaderBytes; at < bytes.size();) {
        at += machine::RecordingBlockHeaderBytes + machine::ReadLe32(bytes.data() + at + 8);
        ends.push_back(at);
    }
    ASSERT_GT(ends.size(), 4u);
    // Of ten blocks, ends[6] closes the seventh, so the last three are gone. The check above keeps
    // the index from wrapping below zero and leaves at least two blocks.
    size_t kept = ends[ends.size() - 4];
    WriteFile(folder / "crashed.rec", std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept)));
    RunResult replay = Replay(folder, folder / "crashed.rec");
    // A file cut between blocks counts as a run that stopped early: the status is 0 and a message
    // says where, unlike cut.rec, which breaks inside a block and is refused.
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err.rfind("skyvox: the recording stops at ", 0), 0u) << replay.err;
}

// Four bytes from at on must lie within the string; nothing here checks that, so the caller looks
// at the size first.
uint32_t Le32(const std::string& s, size_t at) { return machine::ReadLe32(s.data() + at); }

TEST(Export, ALosslessExportDecodesToTheCapturesAndTheRunsSound) {
    const Recorded& r = Flown();
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    fs::path video = r.folder / "flight.mkv";
    std::string said = CommandOutput("cd " + r.folder.string() + " && ./skyvox-export --size 320x200 " +
                                     r.file.string() + " " + video.string() + " 2>&1");
    size_t from = said.find("the sound starts at sample ");
    ASSERT_NE(from, std::string::npos) << said;
    // 27 is the length of the text searched for, so the number is read from just behind it.
    long long start = std::atoll(said.c_str() + from + 27);
    // Each capture is the frame of its time: 60 frames a second.
    struct Shot {
        const char* snap;
        // The frame is the snap's time in the script times 60: 0.5 s gives 30, 21 s gives 1260, 46
        // s gives 2760 and 49 s gives 2940. Moving a snap in the script means changing its number
        // here.
        int frame;
    } shots[] = {{"intro", 30}, {"first", 1260}, {"dialog", 2760}, {"again", 2940}};
    for (const Shot& s : shots) {
        // The backslash keeps ffmpeg from taking the comma inside eq() as the end of the filter.
        std::string frame = CommandOutput("ffmpeg -v error -i " + video.string() + " -vf 'select=eq(n\\," +
                                          std::to_string(s.frame) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        std::string capture = CommandOutput("ffmpeg -v error -i " + (r.folder / "snaps" / s.snap).string() +
                                            ".png -f rawvideo -pix_fmt rgb24 -");
        // Both commands could fail and return nothing, and two empty strings are equal; the exact
        // size of 320 * 200 pixels at three bytes rules that out.
        ASSERT_EQ(capture.size(), 320u * 200 * 3) << s.snap;
        EXPECT_TRUE(frame == capture) << s.snap;
    }
    std::string wav = ReadFile(r.folder / "flight.wav");
    std::string pcm = CommandOutput("ffmpeg -v error -i " + video.string() + " -f s16le -");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_GE(start, 0);
    // The data's length stands at byte 40 of the 44-byte header, and the samples follow it.
    std::string samples = wav.substr(44, Le32(wav, 40));
    ASSERT_GE(pcm.size(), size_t(start) * 4 + samples.size());
    // A sample frame takes four bytes, two channels of 16 bits, so a start of 1000 means byte
    // 4000. The export may run on after the run's sound, hence the comparison over samples.size()
    // alone.
    EXPECT_TRUE(pcm.compare(size_t(start) * 4, samples.size(), samples) == 0);
    // If the first non-zero byte is the same whether sought from the beginning or from the start
    // of the sound, everything before that start is zero.
    EXPECT_EQ(pcm.find_first_not_of('\0'), pcm.find_first_not_of('\0', size_t(start) * 4)) << "silence before";
}

TEST(Export, TheSharedKindsHaveTheirStreamsSizeAndTheRunsLength) {
    const Recorded& r = Flown();
    for (const char* name : {"flight.mp4", "flight.webm"}) {
        fs::path video = r.folder / name;
        std::string said = CommandOutput("cd " + r.folder.string() + " && ./skyvox-export --size 480x360 --fps 30 " +
                                         r.file.string() + " " + video.string() + " 2>&1");
        std::string streams = CommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                            video.string());
        // ffprobe prints a line per stream, the picture's first; a sound stream has no width or
        // height, so its codec stands alone.
        EXPECT_EQ(streams, std::string(name).ends_with("mp4") ? "h264,480,360\naac\n" : "vp9,480,360\nopus\n") << said;
        double seconds =
            std::atof(CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + video.string()).c_str());
        // The run ends with the ESC at 49.5 s; the allowance covers what the container and the
        // sound's coding add or cut at the ends.
        EXPECT_NEAR(seconds, 49.5, 0.6) << name;
    }
}

}  // namespace
