// How a run ends when something outside it intervenes: a signal to any of
// its programs, a program killed, a lock holder killed, a display server
// that never answers, an output that nobody reads.  Each time the run ends
// within two seconds, with the status a shell expects and at most one line,
// and nothing of it is left: no process of its group, no file of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "headless_run.h"
#include "machine_testing.h"
#include "run_group.h"

using namespace testsupport;

namespace {

enum class Phase { Intro, Play };

WatchedRun StartHeadless(const std::string& name, const std::string& script) {
    return StartGame(InstalledGameFolder(name), {{"SKYVOX_VIDEO", "headless"}}, script);
}

// The intro, with clipshow on screen and its parents waiting for it; play,
// with skyvox alone.  The scripts' last event lies far ahead, so that the
// run goes on until something ends it.
bool ReachPhase(WatchedRun& run, Phase phase) {
    pid_t group = run.group.pid;
    if (phase == Phase::Intro) return WaitUntil([&] { return FindInGroup(group, "clipshow") != 0; }, 20);
    return WaitUntil([&] {
        return FindInGroup(group, "tunegate") == 0 &&
               ReadFile(run.folder / "transcript.txt").find("ALT:") != std::string::npos;
    }, 30);
}

std::string ScriptFor(Phase phase) { return phase == Phase::Intro ? "100000 close\n" : "40 key ENTER\n100000 close\n"; }

struct SignalCase {
    int signal;
    const char* target;
    Phase phase;
};

class RunEndSignal : public ::testing::TestWithParam<SignalCase> {};

// A signal to any program of the run is a close request: every program
// ends through its end hooks, and the run's status is the signal's.
TEST_P(RunEndSignal, EndsTheWholeRunWithTheSignalsStatus) {
    const SignalCase& c = GetParam();
    WatchedRun run = StartHeadless(std::string("signal-") + std::to_string(c.signal) + c.target +
                                (c.phase == Phase::Intro ? "-intro" : "-play"),
                            ScriptFor(c.phase));
    ASSERT_GT(run.group.pid, 0);
    ASSERT_TRUE(ReachPhase(run, c.phase)) << ReadFile(run.folder / "stderr.txt");
    pid_t target = FindInGroup(run.group.pid, c.target);
    ASSERT_GT(target, 0) << c.target;
    ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(target, c.signal); }, EndSeconds));
    kill(target, c.signal);
    ExpectCleanEnd(run, EndSeconds, 128 + c.signal, 1, std::string(c.target) + ": SIG");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEndSignal,
    ::testing::Values(SignalCase{SIGTERM, "skyvox", Phase::Intro}, SignalCase{SIGINT, "skyvox", Phase::Intro},
                      SignalCase{SIGHUP, "skyvox", Phase::Intro}, SignalCase{SIGTERM, "tunegate", Phase::Intro},
                      SignalCase{SIGHUP, "tunegate", Phase::Intro}, SignalCase{SIGINT, "clipshow", Phase::Intro},
                      SignalCase{SIGTERM, "clipshow", Phase::Intro}, SignalCase{SIGTERM, "skyvox", Phase::Play},
                      SignalCase{SIGINT, "skyvox", Phase::Play}, SignalCase{SIGHUP, "skyvox", Phase::Play}),
    [](const ::testing::TestParamInfo<SignalCase>& info) {
        return std::string(sigabbrev_np(info.param.signal)) + "_to_" + info.param.target +
               (info.param.phase == Phase::Intro ? "_in_the_intro" : "_in_play");
    });

// A program of the run killed outright takes the run down: its parent says
// so and ends with the kill's status; its own child does not live on.
TEST(RunEnd, AKilledChildEndsTheRun) {
    for (const char* victim : {"tunegate", "clipshow"}) {
        SCOPED_TRACE(victim);
        WatchedRun run = StartHeadless(std::string("killed-") + victim, ScriptFor(Phase::Intro));
        ASSERT_TRUE(ReachPhase(run, Phase::Intro));
        kill(FindInGroup(run.group.pid, victim), SIGKILL);
        ExpectCleanEnd(run, EndSeconds, 128 + SIGKILL, 1, std::string(victim) + " was killed by SIGKILL");
    }
}

// The first program killed outright: its children die with it (they hear
// of it by the parent-death signal) and end quietly.
TEST(RunEnd, ChildrenDieWithTheFirstProgram) {
    WatchedRun run = StartHeadless("killed-first", ScriptFor(Phase::Intro));
    ASSERT_TRUE(ReachPhase(run, Phase::Intro));
    kill(run.group.pid, SIGKILL);
    ASSERT_TRUE(WaitForEnd(run.group, EndSeconds));
    bool empty = WaitUntil([&] { return LiveInGroup(run.group.pid).empty(); }, EndSeconds);
    KillGroup(run.group);
    EXPECT_TRUE(empty) << "the intro's programs live on without the game";
    EXPECT_EQ(ReadFile(run.folder / "stderr.txt"), "");
}

// A headless farewell into a pipe that nobody reads is dropped, not a death
// by SIGPIPE.
TEST(RunEnd, AnOutputThatNobodyReadsEndsNothing) {
    fs::path folder = InstalledGameFolder("unread-stdout");
    WatchedRun run = StartGame(folder, {{"SKYVOX_VIDEO", "headless"}}, "40 key ENTER\n45 key ESC\n", true);
    ExpectCleanEnd(run, 60, 0, 0, "");
    EXPECT_NE(ReadFile(folder / "transcript.txt").find("Thanks for playing"), std::string::npos);
}

// A display server that takes the connection and never answers: the start
// gives up after its deadline with the one line that says there is no
// display, and the display process it started goes too.
TEST(RunEnd, ADisplayThatNeverAnswersEndsTheStart) {
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    fs::create_directories("/tmp/.X11-unix");
    int number = 0;
    std::string path;
    for (int n = 600 + getpid() % 300; n < 1000 && number == 0; ++n) {
        path = "/tmp/.X11-unix/X" + std::to_string(n);
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = n;
    }
    ASSERT_NE(number, 0);
    ASSERT_EQ(listen(server, 8), 0);
    fs::path folder = InstalledGameFolder("silent-display");
    char display[16];
    std::snprintf(display, sizeof display, ":%d", number);
    WatchedRun run =
        StartGame(folder, {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}}, "");
    ExpectCleanEnd(run, 5 + EndSeconds, 1, 1, "SKYVOX_VIDEO=headless");
    close(server);
    fs::remove(path);
}

// A program that dies holding the run's lock stops no other: the next one
// to take it finds it repaired.
TEST(RunEnd, AProgramKilledHoldingTheLockStopsNoOther) {
    machine::testing::ResetMachine();
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) machine::testing::DieHoldingTheLock();
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // In a process of its own, so that a lock that stays taken fails the
    // test instead of hanging it.
    pid_t taker = fork();
    ASSERT_GE(taker, 0);
    if (taker == 0) {
        alarm(2);
        machine::testing::PushKeys("a");
        _exit(machine::testing::KeysWaiting() == 1 ? 0 : 1);
    }
    waitpid(taker, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the lock stayed taken";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    machine::testing::PushKeys("b");
    EXPECT_EQ(machine::testing::KeysWaiting(), 2);
}

}  // namespace
