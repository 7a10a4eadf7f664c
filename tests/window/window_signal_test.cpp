// How a run in a real window on Xvfb ends when something outside it
// intervenes: F12 into an output that nobody reads ends nothing, SIGTERM
// ends the run as a close does, and a killed display takes the run down.
#include <gtest/gtest.h>

#include <cstdio>

#include "run_group.h"
#include "virtual_display.h"

using namespace testsupport;

namespace {

// The display process: the first program's fork, of the same name.
pid_t DisplayOf(const GroupRun& run) {
    for (const RunProcess& process : LiveInGroup(run.pid))
        if (process.name == "skyvox" && process.parent == run.pid) return process.pid;
    return 0;
}

// The intro in the window: clipshow running and the window shown.
std::string ReachIntro(const WatchedRun& run) {
    std::string window;
    WaitUntil([&] {
        if (FindInGroup(run.group.pid, "clipshow") == 0) return false;
        window = VisibleWindow();
        return !window.empty();
    }, 30);
    return window;
}

class WindowRunEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        setenv("DISPLAY", server.Name().c_str(), 1);  // for xdotool
    }
    WatchedRun Start(const std::string& name, bool stdoutUnread) {
        return StartGame(InstalledGameFolder(name),
                         {{"DISPLAY", server.Name()},
                          {"HOME", ""},  // no home: screenshots go to the current folder
                          {"SDL_VIDEODRIVER", "x11"},
                          {"WAYLAND_DISPLAY", ""},
                          // SDL's libdbus keeps its allocations to the end (sanitizer builds).
                          {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" +
                                               (SourceFolder() / "tests/music/lsan.supp").string()}},
                         "", stdoutUnread);
    }
    VirtualDisplay server;
};

TEST_F(WindowRunEnd, F12IntoAnUnreadOutputEndsNothingAndSigtermEndsTheRun) {
    WatchedRun run = Start("window-sigterm", true);
    std::string window = ReachIntro(run);
    ASSERT_FALSE(window.empty()) << ReadFile(run.folder / "stderr.txt");
    pid_t display = DisplayOf(run.group);
    ASSERT_GT(display, 0);
    std::system(("xdotool windowfocus --sync " + window + " key F12 2>/dev/null").c_str());
    bool shot = WaitUntil([&] { return fs::exists(run.folder / "skyvox0001.png"); }, 5);
    EXPECT_TRUE(shot) << "F12 saves a screenshot";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DisplayOf(run.group), display) << "the display lives on after its line went nowhere";
    kill(run.group.pid, SIGTERM);
    ExpectCleanEnd(run, EndSeconds, 128 + SIGTERM, 1, "skyvox: SIGTERM", {"skyvox0001.png"});
}

TEST_F(WindowRunEnd, AKilledDisplayEndsTheRun) {
    WatchedRun run = Start("window-display-killed", false);
    ASSERT_FALSE(ReachIntro(run).empty()) << ReadFile(run.folder / "stderr.txt");
    pid_t display = DisplayOf(run.group);
    ASSERT_GT(display, 0);
    kill(display, SIGKILL);
    ExpectCleanEnd(run, EndSeconds, 1, 1, "the display ended");
}

}  // namespace
