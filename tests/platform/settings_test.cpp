// The settings: the file's lines, the command line over the file, and what
// the settings change in the picture's placement and the sound.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "headless_run.h"
#include "settings.h"
#include "settings_hooks.h"
#include "state.h"
#include "volume_keys.h"

using namespace testsupport;
using machine::Scale;
using machine::Settings;

namespace {

struct FileCase {
    std::string text;
    int warningLine;  // 0: no warning
    const char* expected;  // `SettingsText` after reading; nullptr: the defaults
};

TEST(Settings, FileLinesGoodAndBad) {
    const std::string defaults = machine::SettingsText(Settings{});
    // The later of two lines for one key wins: "fullscreen = yes" and then "auto" is back at the
    // defaults. A bad line costs only itself, so "volume = 30" holds although "bogus = 1" follows
    // it. The value "4O" ends in a letter, not a zero. A recordings path of 301 characters is
    // refused with a warning, not cut short.
    const FileCase cases[] = {
        {"", 0, nullptr},
        {"# only a comment\n\n   \n", 0, nullptr},
        {"volume = 40\n", 0, "volume = 40"},
        {"  volume=40  # quieter\r\n", 0, "volume = 40"},
        {"size = 800x600\nscale = pixel\n", 0, "size = 800x600"},
        {"scale = smooth", 0, "scale = smooth"},
        {"fullscreen = yes\n", 0, "fullscreen = yes"},
        {"fullscreen = no\n", 0, "fullscreen = no"},
        {"fullscreen = yes\nfullscreen = auto\n", 0, nullptr},
        {"intro = off\nmute = true\nmouse-speed = 250\n", 0, "mouse-speed = 250"},
        {"size = auto\n", 0, nullptr},
        {"volume = 101\n", 1, nullptr},
        {"volume = -1\n", 1, nullptr},
        {"volume = 4O\n", 1, nullptr},
        {"volume =\n", 1, nullptr},
        {"# fine\nsize = 100x100\n", 2, nullptr},
        {"size = 800x\n", 1, nullptr},
        {"size = 99999999x600\n", 1, nullptr},
        {"scale = blurry\n", 1, nullptr},
        {"fullscreen = maybe\n", 1, nullptr},
        {"colour = red\n", 1, nullptr},
        {"just words\n", 1, nullptr},
        {"= 3\n", 1, nullptr},
        {"mouse-speed = 5\n", 1, nullptr},
        {"volume = 30\nbogus = 1\n", 2, "volume = 30"},
        {"recordings = /home/p/runs\n", 0, "recordings = /home/p/runs"},
        {"recordings = /home/p/runs\nrecordings = auto\n", 0, nullptr},
        {"recordings = runs\n", 1, nullptr},
        {"recordings = /" + std::string(300, 'a') + "\n", 1, nullptr},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.text);
        Settings settings;
        std::vector<std::string> warnings = machine::ParseSettingsText(c.text, "my.conf", settings);
        if (c.warningLine) {
            // This has to stop the test when it fails, since the checks below index the first
            // warning.
            ASSERT_EQ(warnings.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(warnings[0].rfind("skyvox: my.conf:" + std::to_string(c.warningLine) + ": ", 0), 0u) << warnings[0];
            EXPECT_EQ(warnings[0].find('\n'), std::string::npos);
        } else {
            // The message after << is evaluated only when the check fails, so an empty list is not
            // indexed.
            EXPECT_TRUE(warnings.empty()) << warnings[0];
        }
        std::string text = machine::SettingsText(settings);
        if (c.expected) {
            // The added line end keeps "volume = 40" from matching a longer number such as 400.
            EXPECT_NE(text.find(std::string(c.expected) + "\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, defaults);
        }
    }
}

// Goes up the order of precedence: the data folder variable, then .local/share under HOME once
// that variable is gone, then the setting, which wins although HOME is still set.
TEST(Settings, TheRecordingsFolderIsTheSettingElseUnderTheDataFolder) {
    Settings settings;
    const char* home = std::getenv("HOME");
    // The text is copied because setenv may invalidate the pointer that getenv gave; after that
    // the pointer only tells whether HOME was set at all.
    const std::string kept = home ? home : "";
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(machine::RecordingsFolder(settings), "/data/skyvox/recordings/");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(machine::RecordingsFolder(settings), "/home/p/.local/share/skyvox/recordings/");
    std::snprintf(settings.recordings, sizeof settings.recordings, "/srv/runs");
    EXPECT_EQ(machine::RecordingsFolder(settings), "/srv/runs/");
    if (home) setenv("HOME", kept.c_str(), 1);
    else unsetenv("HOME");
}

// Writing and parsing must agree on each key and on the form of its value. The comparison is
// between printed texts, so it sees only what SettingsText prints, and a new setting needs a value
// here to be tried with something other than its default.
TEST(Settings, PrintedSettingsReadBackTheSame) {
    Settings settings;
    settings.fullscreen = 1;
    settings.width = 1024, settings.height = 768;
    settings.scale = Scale::Smooth;
    settings.intro = 0;
    settings.volume = 35;
    settings.mute = 1;
    settings.mouseSpeed = 150;
    std::snprintf(settings.recordings, sizeof settings.recordings, "/srv/recordings");
    Settings read;
    EXPECT_TRUE(machine::ParseSettingsText(machine::SettingsText(settings), "x", read).empty());
    EXPECT_EQ(machine::SettingsText(read), machine::SettingsText(settings));
}

// One Settings object goes through all three reads, so the comparison at the end shows that none
// of them changed it. A missing file is an ordinary case and gives no warning.
TEST(Settings, AFileThatCannotBeReadAsSettings) {
    fs::path folder = FreshFolder("settings-files");
    Settings settings;
    EXPECT_TRUE(machine::ReadSettingsFile((folder / "missing.conf").string(), settings).empty());
    // A folder or a pipe where the file belongs: one warning, never a hang.
    fs::create_directory(folder / "dir.conf");
    EXPECT_EQ(machine::ReadSettingsFile((folder / "dir.conf").string(), settings).size(), 1u);
    // Nobody writes to this pipe. A plain blocking open for reading would wait for a writer and
    // hang the test.
    ASSERT_EQ(mkfifo((folder / "pipe.conf").c_str(), 0644), 0);
    EXPECT_EQ(machine::ReadSettingsFile((folder / "pipe.conf").string(), settings).size(), 1u);
    EXPECT_EQ(machine::SettingsText(settings), machine::SettingsText(Settings{}));
}

// skyvox's command line, run as the program: the status, the lines on
// standard error, and the settings in force as --print-config shows them.
struct LineCase {
    std::vector<std::string> args;
    int status;
    // Line ends counted on standard error, warnings about the settings file included.
    int errorLines;
    std::string shown;  // a line of what is printed; empty: nothing
};

TEST(Settings, CommandLineOverTheFile) {
    fs::path folder = FreshFolder("settings-line");
    CopyPrograms(folder, {"skyvox"});
    fs::create_directories(folder / "config" / "skyvox");
    // The third line is bad on purpose: a run that reads this file prints one warning, which is
    // the 1 in the cases with status 0.
    WriteFile(folder / "config" / "skyvox" / "skyvox.conf", "volume = 40\nscale = pixel\nwrong\n");
    // This file has no bad line, so the cases with --config expect no error lines: the named file
    // is read instead of the usual one, not on top of it.
    WriteFile(folder / "other.conf", "volume = 10\n");
    const std::string other = (folder / "other.conf").string();
    // A refused command line ends with status 2. An unknown option, a missing value or a leftover
    // word gives one line; a bad value such as "--volume loud" gives two, the file's warning and
    // its own. Of --fullscreen and --window the later one wins, and options may stand before or
    // after --print-config.
    const LineCase cases[] = {
        {{"--print-config"}, 0, 1, "volume = 40"},
        {{"--print-config"}, 0, 1, "scale = pixel"},
        {{"--print-config", "--volume", "70"}, 0, 1, "volume = 70"},
        {{"--volume=70", "--print-config"}, 0, 1, "volume = 70"},
        {{"--print-config", "--scale", "smooth", "--size", "640x480"}, 0, 1, "size = 640x480"},
        {{"--print-config", "--fullscreen", "--window"}, 0, 1, "fullscreen = no"},
        {{"-f", "--print-config"}, 0, 1, "fullscreen = yes"},
        {{"--print-config", "--no-intro", "--mute"}, 0, 1, "intro = no"},
        {{"--print-config", "--mouse-speed", "300"}, 0, 1, "mouse-speed = 300"},
        {{"--print-config", "--recordings", "/srv/runs"}, 0, 1, "recordings = /srv/runs"},
        {{"--print-config", "--config", other}, 0, 0, "volume = 10"},
        {{"--print-config", "--config", other}, 0, 0, "# settings file: " + other},
        {{"--help"}, 0, 0, "--no-intro"},
        {{"--version"}, 0, 0, "skyvox "},
        {{"--help"}, 0, 0, "--replay FILE"},
        {{"--video", "run.mp4"}, 2, 1, ""},
        {{"--bogus"}, 2, 1, ""},
        {{"-q"}, 2, 1, ""},
        {{"--volume"}, 2, 1, ""},
        {{"--volume", "loud"}, 2, 2, ""},
        {{"--size", "12x12"}, 2, 2, ""},
        {{"--scale", "blur"}, 2, 2, ""},
        {{"leftover"}, 2, 1, ""},
    };
    for (const LineCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        RunOptions options;
        options.capture = false;
        options.args = c.args;
        // The configuration folder is the test's own, so the settings of whoever runs the tests
        // play no part.
        options.env = {{"XDG_CONFIG_HOME", (folder / "config").string()}, {"SKYVOX_VIDEO", ""}, {"DISPLAY", ""}};
        RunResult run = RunHeadless(folder, "skyvox", options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The file's bad line warns (when the file is read), a bad option once more.
        EXPECT_EQ(Count(run.err, "\n"), c.errorLines) << run.err;
        if (!c.shown.empty()) {
            EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.transcript, "") << "the machine never started";
    }
}

TEST(Settings, PixelScaleKeepsWholeFactorsAndTheRestFillsTheWindow) {
    struct Case {
        Scale scale;
        int w, h;
        machine::Viewport expected;
    };
    // The picture is 320 x 200 shown at 4:3, so rows grow 1.2 times as much as columns. For 1920 x
    // 1080, 6 columns need 7 rows (1400) and 5 need 6 (1200), both too high; 4 need 5, which is
    // 1280 x 1000, centred at 320, 40. Sharp fills the height of 1000 x 700: 700 * 4 / 3 is 933,
    // and half of the 67 left over is 33.
    const Case cases[] = {
        // Columns 3 would take rows 4 (3.6 rounded): 800 > 720.
        {Scale::Pixel, 960, 720, {160, 160, 640, 400}},
        {Scale::Pixel, 1000, 700, {180, 150, 640, 400}},
        {Scale::Pixel, 1920, 1080, {320, 40, 1280, 1000}},  // columns 4, rows 5 (4.8)
        {Scale::Pixel, 1600, 1200, {0, 0, 1600, 1200}},  // columns 5, rows 6: exactly 4:3
        {Scale::Pixel, 320, 240, {0, 20, 320, 200}},
        {Scale::Sharp, 1000, 700, {33, 0, 933, 700}},
        {Scale::Smooth, 800, 800, {0, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        machine::Viewport v = machine::ViewportFor(c.scale, c.w, c.h);
        // Only the pixel scale promises whole multiples of the picture; the sharp 933 is not one.
        if (c.scale == Scale::Pixel) {
            EXPECT_EQ(v.w % 320, 0);
            EXPECT_EQ(v.h % 200, 0);
        }
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.w, c.expected.w);
        EXPECT_EQ(v.h, c.expected.h);
    }
}

TEST(Settings, SmoothScaleIsPlainLinear) {
    // Doubling: output pixel o lies at (o + 0.5) / 2 - 0.5 on the source.
    machine::ScaleAxis axis = machine::AxisFor(Scale::Smooth, 4, 8);
    // Weights are 256ths of the second pixel. Output 1 lies at 0.25, so pixel 0 with weight 64;
    // output 2 at 0.75, weight 192. Output 0 lies at -0.25 and output 7 at 3.25, both beyond the
    // outer pixel centres, so they are held to pixels 0 and 3 with weight 0.
    const int first[] = {0, 0, 0, 1, 1, 2, 2, 3};
    const uint32_t weight[] = {0, 64, 192, 64, 192, 64, 192, 0};
    for (int o = 0; o < 8; ++o) {
        EXPECT_EQ(axis.first[size_t(o)], first[o]) << o;
        EXPECT_EQ(axis.weight[size_t(o)], weight[o]) << o;
    }
    // The sharp axis at a whole factor blends nothing.
    machine::ScaleAxis sharp = machine::AxisFor(Scale::Sharp, 4, 8);
    for (uint32_t w : sharp.weight) EXPECT_EQ(w, 0u);
}

// The volume keys of the window and of the page: a step down or up stays
// in 0 to 100 and unmutes; mute toggles and keeps the volume.
TEST(Settings, VolumeKeysStepAndMute) {
    using machine::VolumeChange;
    struct Case {
        int32_t volume, mute;
        VolumeChange change;
        int32_t volumeAfter, muteAfter;
        const char* note;
    };
    // A step is 10 and stops at the ends: 5 goes down to 0 and 95 up to 100. A step while muted
    // both moves the volume and unmutes, so 30 muted becomes 20 with sound.
    const Case cases[] = {
        {50, 0, VolumeChange::Down, 40, 0, "volume 40%"}, {5, 0, VolumeChange::Down, 0, 0, "volume 0%"},
        {30, 1, VolumeChange::Down, 20, 0, "volume 20%"}, {95, 1, VolumeChange::Up, 100, 0, "volume 100%"},
        {30, 0, VolumeChange::Mute, 30, 1, "muted"},      {30, 1, VolumeChange::Mute, 30, 0, "volume 30%"},
    };
    auto state = std::make_unique<machine::SharedState>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.mute) + " " + std::to_string(int(c.change)));
        // Both fields are set anew for each case, so the shared state carries nothing from one
        // case to the next.
        state->settings.volume = c.volume;
        state->settings.mute = c.mute;
        EXPECT_STREQ(machine::ChangeVolume(c.change, *state), c.note);
        EXPECT_EQ(state->settings.volume, c.volumeAfter);
        EXPECT_EQ(state->settings.mute, c.muteAfter);
    }
}

}  // namespace

namespace {

TEST(WindowState, TheSettingsOverWhatTheLastRunLeft) {
    const machine::WindowState remembered{40, 30, 800, 600, 1};
    const machine::WindowState none{};
    struct Case {
        const char* settings;  // a settings file's text
        const machine::WindowState* last;
        machine::WindowPlace expected;
    };
    // A size in the settings drops the remembered position but not the remembered fullscreen. The
    // 960 x 720 handed to PlaceWindow serves when neither the settings nor the last run give a
    // size.
    const Case cases[] = {
        {"", &none, {0, 0, 960, 720, false, false}},
        {"", &remembered, {40, 30, 800, 600, true, true}},
        {"fullscreen = no\n", &remembered, {40, 30, 800, 600, true, false}},
        {"size = 1024x768\n", &remembered, {40, 30, 1024, 768, false, true}},
        {"size = 1024x768\nfullscreen = yes\n", &none, {0, 0, 1024, 768, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Settings settings;
        ASSERT_TRUE(machine::ParseSettingsText(c.settings, "x", settings).empty());
        machine::WindowPlace place = machine::PlaceWindow(settings, *c.last, 960, 720);
        EXPECT_EQ(place.placed, c.expected.placed);
        // The position means something only for a placed window; the 40, 30 in the case of "size =
        // 1024x768" alone is therefore not compared.
        if (place.placed) {
            EXPECT_EQ(place.x, c.expected.x);
            EXPECT_EQ(place.y, c.expected.y);
        }
        EXPECT_EQ(place.width, c.expected.width);
        EXPECT_EQ(place.height, c.expected.height);
        EXPECT_EQ(place.fullscreen, c.expected.fullscreen);
    }
}

TEST(WindowState, WrittenReadBackAndNeverThroughALink) {
    fs::path folder = FreshFolder("window-state");
    const std::string path = (folder / "state" / "skyvox" / "window").string();
    // The test does not make the folders state/skyvox itself; the write has to. The negative x
    // must survive, as a window can lie partly off the screen's left edge.
    ASSERT_TRUE(machine::WriteWindowState(path, {-20, 15, 1280, 960, 0}));
    machine::WindowState read = machine::ReadWindowState(path);
    EXPECT_EQ(read.x, -20);
    EXPECT_EQ(read.y, 15);
    EXPECT_EQ(read.width, 1280);
    EXPECT_EQ(read.height, 960);
    // A width of 0 is how the reader says there is no usable state. It answers so for an empty
    // file, too few numbers, a size too small (10 x 10) or too large (99999), and words instead of
    // numbers.
    for (const char* bad : {"", "1 2 3", "0 0 10 10 0\n", "0 0 99999 600 0\n", "a b c d e\n"}) {
        WriteFile(path, bad);
        EXPECT_EQ(machine::ReadWindowState(path).width, 0) << bad;
    }
    // A link where the file belongs is replaced, its target untouched.
    WriteFile(folder / "target", "mine");
    // The name must be free first, because create_symlink fails on one that exists.
    fs::remove(path);
    fs::create_symlink(folder / "target", path);
    ASSERT_TRUE(machine::WriteWindowState(path, {0, 0, 640, 480, 1}));
    EXPECT_EQ(ReadFile(folder / "target"), "mine");
    EXPECT_FALSE(fs::is_symlink(path));
    // The state written earlier had fullscreen 0, so a 1 here comes from the new file.
    EXPECT_EQ(machine::ReadWindowState(path).fullscreen, 1);
}

}  // namespace
