// The window's volume keys in a recorded live run on Xvfb: F9 twice in the
// intro turns the music down two steps, and the recording keeps each step at
// its place, so that a headless replay's sound and a window replay's steps
// down where the player's did, measured against the same replays without the
// steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "music_levels.h"
#include "run_group.h"
#include "virtual_display.h"

using namespace testsupport;

namespace {

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::vector<uint8_t> Bytes(const fs::path& file) {
    std::string text = ReadFile(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The root mean square of samples [from, to) of the sound.
double Level(const Wav& wav, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, wav.samples.size());
    for (size_t i = from; i < to; ++i) sum += double(wav.samples[i]) * wav.samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// The first clearly audible sample.
size_t MusicBegins(const Wav& wav) {
    size_t at = 0;
    while (at < wav.samples.size() && std::abs(wav.samples[at]) < 500) ++at;
    return at;
}

class VolumeRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        setenv("DISPLAY", server.Name().c_str(), 1);  // for xdotool
    }
    // The game in the window, at the default level whatever this machine's
    // settings say.
    WatchedRun Start(const fs::path& folder, std::map<std::string, std::string> env) {
        env.insert({{"DISPLAY", server.Name()},
                    {"SDL_VIDEODRIVER", "x11"},
                    {"WAYLAND_DISPLAY", ""},
                    {"XDG_CONFIG_HOME", (folder / "no-config").string()},
                    {"LSAN_OPTIONS",
                     "print_suppressions=0:suppressions=" + (SourceFolder() / "tests/music/lsan.supp").string()}});
        return StartGame(folder, env, "");
    }
    // A window replay of `file` with SDL's disk driver: the sound as played.
    Wav PlayedInTheWindow(const fs::path& folder, const fs::path& file, const std::string& name) {
        fs::path raw = folder / (name + ".raw");
        WatchedRun shown = Start(folder, {{"SKYVOX_REPLAY", file.string()},
                                          {"SDL_AUDIODRIVER", "disk"},
                                          {"SDL_DISKAUDIOFILE", raw.string()}});
        ExpectCleanEnd(shown, 60, 0, 2, "You are using the SDL disk i/o audio driver", {name + ".raw"});
        Wav wav;
        std::string bytes = ReadFile(raw);
        wav.samples.resize(bytes.size() / 2);
        std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
        return wav;
    }
    VirtualDisplay server;
};

TEST_F(VolumeRecording, TheVolumeKeysAreRecordedAtTheirPlaceAndReplayed) {
    fs::path folder = InstalledGameFolder("window-volume");
    fs::path file = folder / "live.rec";
    WatchedRun live = Start(folder, {{"SKYVOX_RECORD", file.string()}});
    std::string window = IntroWindow(live);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    Pause(2);
    Keys(window, "F9");
    Pause(1.5);
    Keys(window, "F9");
    Pause(1.5);
    Keys(window, "Return");  // the intro ends
    WaitUntil([&] { return FindInGroup(live.group.pid, "tunegate") == 0; }, 30);
    Pause(1);
    Keys(VisibleWindow(), "Escape");
    ExpectCleanEnd(live, 10, 0, 0, "", {"live.rec"});

    // The two steps in the stream of the program that answered then, and
    // the recording without them.
    std::vector<Answers> programs = ReadAnswers(Bytes(file));
    std::vector<std::pair<int64_t, std::string>> changes;
    for (size_t p = 0; p < programs.size(); ++p) {
        Answers kept;
        bool runSettings = p == 0;  // the run's settings follow the first program's start
        for (const machine::Answer& answer : programs[p]) {
            bool setting = answer.kind == machine::AnswerKind::Setting;
            runSettings &= setting || answer.kind == machine::AnswerKind::Start;
            if (setting && !runSettings) changes.emplace_back(answer.micros, answer.text);
            else kept.push_back(answer);
        }
        programs[p] = kept;
    }
    std::sort(changes.begin(), changes.end());
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].second, "volume = 90");
    EXPECT_EQ(changes[2].second, "volume = 80");
    const double apart = double(changes[2].first - changes[0].first) / 1e6;
    EXPECT_NEAR(apart, 1.6, 0.5) << "the presses' time apart";
    std::vector<uint8_t> plain = WriteAnswers(programs);
    WriteFile(folder / "plain.rec", std::string(plain.begin(), plain.end()));

    // Headless: each sample after a step is the plain replay's at the lower
    // level, the steps as far apart as the presses.
    for (const char* name : {"live", "plain"}) {
        RunResult replay = RunHeadless(folder, "skyvox",
                                       {.env = {{"SKYVOX_REPLAY", (folder / (std::string(name) + ".rec")).string()},
                                                {"SKYVOX_AUDIO", (folder / (std::string(name) + ".wav")).string()},
                                                {"XDG_CONFIG_HOME", (folder / "no-config").string()}}});
        ASSERT_EQ(replay.status, 0) << name << ": " << replay.err;
    }
    Wav heard = ReadWav(folder / "live.wav"), unchanged = ReadWav(folder / "plain.wav");
    ASSERT_GT(unchanged.rate, 0);
    LevelSteps steps = FollowLevels(heard, unchanged, {100, 90, 80});
    EXPECT_EQ(steps.misfit, -1) << "at frame " << steps.misfit / unchanged.channels;
    ASSERT_EQ(steps.starts.size(), 2u);
    for (size_t i = 0; i < steps.audible.size(); ++i) EXPECT_GT(steps.audible[i], 1000) << "stretch " << i;
    EXPECT_NEAR(double(steps.starts[1] - steps.starts[0]) / unchanged.rate, apart, 0.002);

    // In the window, at the original pace: well after the second step the
    // music is at 80 % of the plain replay's, well before the first at its
    // level (the two replays keep time to a few hundredths).
    Wav shown = PlayedInTheWindow(folder, file, "heard"), shownPlain = PlayedInTheWindow(folder, folder / "plain.rec", "plain");
    const size_t perSecond = size_t(unchanged.rate) * size_t(unchanged.channels);
    // Where the plain replay's music begins, and the steps' places from there
    // (the headless sound's first frame is the music's start too).
    size_t begins = MusicBegins(shownPlain), beginsHeadless = MusicBegins(unchanged);
    ASSERT_LT(begins, shownPlain.samples.size()) << "the window replay played the music";
    ASSERT_LT(beginsHeadless, size_t(steps.starts[0]) * size_t(unchanged.channels));
    size_t first = begins + size_t(steps.starts[0]) * size_t(unchanged.channels) - beginsHeadless;
    size_t second = first + size_t(steps.starts[1] - steps.starts[0]) * size_t(unchanged.channels);
    ASSERT_GT(first, begins + perSecond / 2);
    double before = Level(shown, begins, first - perSecond / 4) / Level(shownPlain, begins, first - perSecond / 4);
    double after = Level(shown, second + perSecond / 4, second + perSecond) /
                   Level(shownPlain, second + perSecond / 4, second + perSecond);
    EXPECT_NEAR(before, 1.0, 0.05);
    EXPECT_NEAR(after, 0.8, 0.05);
}

}  // namespace
