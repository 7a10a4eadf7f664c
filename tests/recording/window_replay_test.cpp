// A live run in a window on Xvfb, driven by xdotool through the intro into
// the game, a flight into the ground, the crash's dialog, a new game and out
// with Escape, is recorded; the recording replays headless
// and in the window with every check value equal, the window's replay at
// the original pace, and Escape ends a window's replay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "run_group.h"
#include "virtual_display.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

std::string VisibleWindow() {
    std::string id = CommandOutput("xdotool search --onlyvisible --name '^skyvox$' 2>/dev/null | head -n 1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

void Keys(const std::string& window, const std::string& keys) {
    std::system(("xdotool windowfocus --sync " + window + " key --delay 100 " + keys + " 2>/dev/null").c_str());
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

class WindowRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        setenv("DISPLAY", server.Name().c_str(), 1);  // for xdotool
    }
    WatchedRun Start(const fs::path& folder, const std::string& variable, const fs::path& file) {
        return StartGame(folder,
                         {{"DISPLAY", server.Name()},
                          {"SDL_VIDEODRIVER", "x11"},
                          {"WAYLAND_DISPLAY", ""},
                          {variable, file.string()},
                          {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" +
                                               (SourceFolder() / "tests/music/lsan.supp").string()}},
                         "");
    }
    std::string WindowOf(const WatchedRun& run) {
        std::string window;
        WaitUntil(
            [&] {
                window = VisibleWindow();
                return !window.empty() && FindInGroup(run.group.pid, "clipshow") != 0;
            },
            30);
        return window;
    }
    VirtualDisplay server;
};

void Xdo(const std::string& commands) { std::system(("xdotool " + commands + " 2>/dev/null").c_str()); }

// The intro ends at a key only after its fade; the game's keys go to the
// game once the intro's programs are gone.
void WaitForTheGame(const WatchedRun& run) {
    WaitUntil([&] { return FindInGroup(run.group.pid, "clipshow") == 0 && FindInGroup(run.group.pid, "tunegate") == 0; },
              30);
    Pause(1);
}

TEST_F(WindowRecording, ALiveRunIsRecordedAndReplaysHeadlessAndInTheWindow) {
    fs::path folder = InstalledGameFolder("window-recorded");
    fs::path file = folder / "live.rec";
    Clock::time_point begun = Clock::now();
    WatchedRun live = Start(folder, "SKYVOX_RECORD", file);
    std::string window = WindowOf(live);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    Pause(1);
    Keys(window, "Return");  // the intro ends
    WaitForTheGame(live);
    window = VisibleWindow();
    // Climb with the button held (the click captures the mouse), turn, then
    // push the nose down into the ground: the crash and its dialog, a key
    // for a new game, and Escape.
    Xdo("mousemove --window " + window + " 400 300 click 1");
    Pause(0.5);
    Xdo("mousedown 1");
    Pause(4);
    Xdo("mouseup 1");
    Keys(window, "6 6 6 6 6 6 6 6 6 6 6 6 6 space");
    Xdo("mousemove_relative -- 0 -300");
    Pause(20);
    Keys(window, "a");
    Pause(2);
    Keys(window, "Escape");
    ExpectCleanEnd(live, 10, 0, 0, "", {"live.rec"});
    double seconds = std::chrono::duration<double>(Clock::now() - begun).count();

    RunResult headless = RunHeadless(folder, "skyvox", {.env = {{"SKYVOX_REPLAY", file.string()}}});
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    for (const char* shown : {"P R E S E N T S", "ALT:", "CRASH!", "Engine destroyed", "Press any",
                              "new Game", "Thanks for playing"})
        EXPECT_NE(headless.transcript.find(shown), std::string::npos) << shown << " in\n" << headless.transcript;
    EXPECT_LT(headless.transcript.find("CRASH!"), headless.transcript.rfind("ALT:")) << "a new game after the dialog";

    begun = Clock::now();
    WatchedRun shown = Start(folder, "SKYVOX_REPLAY", file);
    ExpectCleanEnd(shown, seconds + 10, 0, 0, "", {"live.rec", "input.txt"});
    double replayed = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_GT(replayed, seconds - 3) << "at the original pace";
}

// Ctrl+F12 twice in a live run that names no file: the run from its start
// with the two marks is saved as a new file named by the date and time in
// the recordings folder, the name printed; it replays headless, and the
// private recording it came from is gone.  A private recording left over
// from a run killed outright is removed at the start; one that a live run
// holds, a recent one and a symlink under such a name are not.
TEST_F(WindowRecording, TheRecordingKeySavesTheRunAsANewFileInTheRecordingsFolder) {
    fs::path folder = InstalledGameFolder("window-recording-key");
    fs::path home = FreshFolder("window-recording-key-home");
    fs::path runtime = home / "runtime", data = home / "data";
    fs::create_directories(runtime);
    auto leave = [&](const char* name, bool old) {
        std::ofstream(runtime / name) << "SKYVOXRC";
        if (old) fs::last_write_time(runtime / name, fs::last_write_time(runtime / name) - std::chrono::hours(1));
    };
    leave("skyvox-run-killed", true);
    leave("skyvox-run-held", true);
    leave("skyvox-run-recent", false);
    std::ofstream(home / "outside") << "SKYVOXRC";
    fs::create_symlink(home / "outside", runtime / "skyvox-run-link");
    int held = open((runtime / "skyvox-run-held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::set<std::string> kept{"skyvox-run-held", "skyvox-run-link", "skyvox-run-recent"};
    auto names = [&runtime] {  // the names themselves, links not followed
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(runtime)) found.insert(entry.path().filename().string());
        return found;
    };
    WatchedRun live = StartGame(folder,
                                {{"DISPLAY", server.Name()},
                                 {"SDL_VIDEODRIVER", "x11"},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"XDG_RUNTIME_DIR", runtime.string()},
                                 {"XDG_DATA_HOME", data.string()},
                                 {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" +
                                                      (SourceFolder() / "tests/music/lsan.supp").string()}},
                                "");
    std::string window = WindowOf(live);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    std::set<std::string> running = names();
    EXPECT_EQ(running.count("skyvox-run-killed"), 0u) << "a dead run's recording is removed";
    for (const std::string& name : kept) EXPECT_EQ(running.count(name), 1u) << name;
    EXPECT_EQ(running.size(), kept.size() + 1) << "the run is recorded from its start";
    Pause(3);
    Keys(window, "ctrl+F12");
    Pause(2);
    Keys(window, "ctrl+F12");
    Pause(1);
    Keys(window, "Return");
    WaitForTheGame(live);
    Keys(VisibleWindow(), "Escape");
    ExpectCleanEnd(live, 10, 0, 0, "");
    EXPECT_EQ(names(), kept) << "the private recording is removed";
    EXPECT_TRUE(fs::exists(home / "outside"));
    close(held);
    std::set<std::string> saved = FilesIn(data / "skyvox" / "recordings");
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = *saved.begin();
    EXPECT_EQ(name.rfind("skyvox-20", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("skyvox-YYYY-MM-DD-HHMMSS.rec").size()) << name;
    fs::path file = data / "skyvox" / "recordings" / name;
    EXPECT_NE(ReadFile(folder / "stdout.txt").find("Recording saved as " + file.string() + "\n"), std::string::npos)
        << ReadFile(folder / "stdout.txt");
    RunResult headless = RunHeadless(folder, "skyvox", {.env = {{"SKYVOX_REPLAY", file.string()}}});
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_NE(headless.transcript.find("P R E S E N T S"), std::string::npos) << headless.transcript;
    // The video starts at the start mark: the 2 s between the presses, not
    // the 3 s and more of the run before them.
    fs::path video = home / "marked.mkv";
    std::string said = CommandOutput("cd " + folder.string() + " && ./skyvox-export " + file.string() + " " +
                                     video.string() + " 2>&1");
    double seconds =
        std::atof(CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + video.string()).c_str());
    EXPECT_GT(seconds, 1.5) << said;
    EXPECT_LT(seconds, 3.5) << said;
}

TEST_F(WindowRecording, EscapeEndsAReplayInTheWindow) {
    fs::path folder = InstalledGameFolder("window-replay-escape");
    fs::path file = folder / "long.rec";
    RunResult recorded = RunHeadless(folder, "skyvox", {.script = "30 key ENTER\n60 key ESC\n",
                                                        .env = {{"SKYVOX_RECORD", file.string()}}});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    Clock::time_point begun = Clock::now();
    WatchedRun shown = Start(folder, "SKYVOX_REPLAY", file);
    std::string window = WindowOf(shown);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    Keys(window, "Escape");
    ExpectCleanEnd(shown, 5, 0, 0, "", {"long.rec", "snaps", "transcript.txt"});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begun).count(), 30) << "before the recording's end";
}

}  // namespace
