// A live run in a window on Xvfb, driven by xdotool through the intro into
// the game, a hit on a target, a flight into the ground, the crash's dialog,
// a new game and out with Escape, is recorded; the recording replays headless
// and in the window with every check value equal, the window's replay at
// the original pace, and Escape ends a window's replay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "hit_plan.h"
#include "real_clock.h"
#include "recording_format.h"
#include "run_group.h"
#include "virtual_display.h"

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

class WindowRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        setenv("DISPLAY", server.Name().c_str(), 1);  // for xdotool
    }
    WatchedRun Start(const fs::path& folder, const std::string& variable, const fs::path& file,
                     const std::map<std::string, std::string>& more = {}) {
        std::map<std::string, std::string> env = {
            {"DISPLAY", server.Name()},
            {"SDL_VIDEODRIVER", "x11"},
            {"WAYLAND_DISPLAY", ""},
            {variable, file.string()},
            {"LSAN_OPTIONS",
             "print_suppressions=0:suppressions=" + (SourceFolder() / "tests/music/lsan.supp").string()}};
        for (const auto& [key, value] : more) env[key] = value;
        return StartGame(folder, env, "");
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

// The game of a run followed from its recording as it is written.
bool FollowRecording(const fs::path& file, hitplan::Follower& follower, std::string& why) {
    return WaitUntil(
        [&] {
            const std::string bytes = ReadFile(file);
            machine::Recording recording;
            return machine::ReadRecording(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, recording,
                                          why) &&
                   !recording.programs.empty() && hitplan::Follow(recording.programs[0], follower, why);
        },
        10);
}

constexpr int64_t MicrosPerDay = 86'400'000'000LL;

std::string Describe(const hitplan::Follower& f) {
    std::ostringstream text;
    const world::Player& p = f.world->player;
    text << "the world of " << f.seedReading << " after " << f.passes << " passes: at " << p.PlayerX << "," << p.PlayerY
         << " heading " << p.Heading << " level " << p.Altitude;
    for (int i = 0; i <= f.game->targets.LastTarget; ++i) {
        const world::Target& t = f.game->targets.Targets[size_t(i)];
        text << ", a target at " << t.X << "," << t.Y << " moving " << t.VX << "," << t.VY;
    }
    return text.str();
}

// The live game's passes on its clock (this process's, `offset` later):
// its loop draws one frame a tick, and a pass takes its inputs during the
// frame before its own.
struct LivePasses {
    int64_t offset = 0, tickOfPassZero = 0;
    LivePasses(const hitplan::Follower& f, int64_t clockOffset)
        : offset(clockOffset),
          tickOfPassZero(hitplan::TickOfReading(f.passes > 0 ? f.lastReading : f.seedReading) -
                         std::max(f.passes - 1, 0)) {}
    int64_t ClockMicros() const {
        return ((machine::RealMicrosSinceMidnight() + offset) % MicrosPerDay + MicrosPerDay) % MicrosPerDay;
    }
    int Now() const { return int(hitplan::TickOf(ClockMicros()) - tickOfPassZero) + 1; }
    void WaitFor(int pass) const {
        const int64_t due = hitplan::TickStartMicros(tickOfPassZero + pass - 1) - ClockMicros();
        if (due > 0) Pause(double(due) / 1e6);
    }
};

// The live run's clock pinned from outside (Debian's libfaketime): its time
// of day is `clockMicros` since midnight when it starts, so that the intro,
// whose steps wait for clock ticks from a whole second on, ends at the same
// tick every time and the world comes from one of a few seed readings,
// whatever the time the test runs at.  The monotonic clock stays the real
// one.  From 12:00:29.80 the intro ends at 12:00:35.17 and the seed reading
// comes a few ticks later, 12:00:35.32, .38 or .43 as fast as the programs
// end: worlds with a target within a few seconds' flight.
constexpr int64_t PinnedStart = (12 * 3600 + 29) * 1'000'000LL + 800'000;
constexpr const char* FakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::map<std::string, std::string> PinnedClock(int64_t clockMicros, int64_t& offset) {
    offset = clockMicros - machine::RealMicrosSinceMidnight();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%+.6f", double(offset) / 1e6);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer's runtime would refuse to come after a preloaded library.
    return {{"LD_PRELOAD", FakeTimeLibrary},
            {"FAKETIME", seconds},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
}

// Whatever ends the test, nothing of the live run stays: its processes, and
// the shared memory that libfaketime names by its first program and removes
// when that one ends by itself.
struct LiveRunGuard {
    WatchedRun& run;
    ~LiveRunGuard() {
        if (!run.group.ended) KillGroup(run.group);
        std::error_code ignored;
        for (const std::string name : {"faketime_shm_", "sem.faketime_sem_"})
            fs::remove(fs::path("/dev/shm") / (name + std::to_string(run.group.pid)), ignored);
    }
};

// A headless script's events for a plan at its passes, every one `shift`
// seconds late: a headless game's passes count ticks from its start.
double PassSeconds(int pass, double shift = 0) { return double(hitplan::TickStartMicros(pass - 1)) / 1e6 + shift; }

std::string PlannedScript(const hitplan::HitPlan& plan, int fromPass, double shift) {
    std::ostringstream script;
    script.setf(std::ios::fixed);
    script.precision(4);
    std::istringstream keys(plan.Keys());
    std::string key;
    for (int i = 0; keys >> key; ++i)
        script << PassSeconds(fromPass + 2 * i, shift) << " key " << (key == "plus" ? "+" : key) << "\n";
    for (double t = PassSeconds(plan.readyPass, shift); t < PassSeconds(plan.lastPass + 10, shift); t += 1 / 10.9)
        script << t << " key SPACE\n";
    return script.str();
}

// The follower and the planner against the game: in the worlds of the live
// run's pinned clock, a flight toward a target (the mouse forward), the game
// followed from its recording, then the plan's keys at its passes and the
// fire key held meanwhile, all of it up to 300 ms early or late, hit in a
// headless run.
TEST(HitPlan, AFollowedFlightAndItsPlannedHitHitHeadless) {
    fs::path folder = InstalledGameFolder("hit-plan");
    fs::path file = folder / "run.rec";
    auto follow = [&](const std::string& script, const std::string& clock, hitplan::Follower& f) {
        RunResult run = RunHeadless(folder, "skyvox",
                                    {.script = script, .clock = clock, .env = {{"SKYVOX_RECORD", file.string()}},
                                     .capture = false, .args = {"--no-intro"}});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string why;
        EXPECT_TRUE(FollowRecording(file, f, why)) << why;
    };
    for (const char* clock : {"12:00:35.32", "12:00:35.38", "12:00:35.43"}) {
        hitplan::Follower start;
        follow("0.5 key ESC\n", clock, start);
        const int from = 20;
        const hitplan::Approach approach = hitplan::PlanApproach(start, from);
        std::ostringstream flight;
        flight.setf(std::ios::fixed);
        flight.precision(4);
        for (int i = 0; i < std::abs(approach.turns); ++i)
            flight << PassSeconds(from + 2 * i) << " key " << (approach.turns > 0 ? "4" : "6") << "\n";
        const int forward = from + 2 * std::abs(approach.turns) + 4;
        flight << PassSeconds(forward) << " mouse 320 0\n" << PassSeconds(forward + approach.passes) << " mouse 320 100\n";
        hitplan::Follower f;
        follow(flight.str() + std::to_string(PassSeconds(forward + approach.passes + 20)) + " key ESC\n", clock, f);
        const int fromPass = f.passes + 20;
        hitplan::HitPlan plan = hitplan::PlanHit(f, fromPass, fromPass + 330);
        ASSERT_TRUE(plan.found) << clock << ": " << plan.why;
        for (double shift : {-0.3, 0.0, 0.3}) {
            const std::string script = flight.str() + PlannedScript(plan, fromPass, shift) +
                                       std::to_string(PassSeconds(plan.lastPass + 40)) + " key ESC\n";
            RunResult run = RunHeadless(folder, "skyvox", {.script = script, .clock = clock, .capture = false,
                                                           .args = {"--no-intro"}});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.transcript.find("Target terminated"), std::string::npos)
                << clock << " shifted " << shift << " s, keys " << plan.Keys() << ", passes " << plan.firstPass
                << ".." << plan.lastPass;
        }
    }
}

TEST_F(WindowRecording, ALiveRunIsRecordedAndReplaysHeadlessAndInTheWindow) {
    fs::path folder = InstalledGameFolder("window-recorded");
    fs::path file = folder / "live.rec";
    ASSERT_TRUE(fs::exists(FakeTimeLibrary)) << "Debian's libfaketime must be installed";
    int64_t offset = 0;
    const auto pinned = PinnedClock(PinnedStart, offset);
    Clock::time_point begun = Clock::now();
    WatchedRun live = Start(folder, "SKYVOX_RECORD", file, pinned);
    const LiveRunGuard guard{live};
    std::string window = IntroWindow(live);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    Pause(0.3);
    Keys(window, "Return");  // seen once the calibration's second is over: the intro ends
    WaitForTheGame(live);
    window = VisibleWindow();
    // The hit.  The game is followed here from its recording; it turns
    // toward the target that comes nearest and flies there with the mouse
    // forward until Ctrl+F10 lets the mouse go (back at the centre: the
    // helicopter holds still).  Followed again, it gets the keys that aim
    // the centre of the view where that target will stand for a while (80 ms
    // apart, within the plan's two passes a key), and the fire key held from
    // when they have all been taken until a second after.  A target that
    // crosses no point in reach gets another flight.
    hitplan::Follower there;
    std::string why;
    ASSERT_TRUE(FollowRecording(file, there, why)) << why;
    hitplan::HitPlan plan;
    int fromPass = 0;
    std::string flights;
    for (int flight = 0; flight < 3 && !plan.found; ++flight) {
        const LivePasses before(there, offset);
        const int from = before.Now() + 20;
        const hitplan::Approach approach = hitplan::PlanApproach(there, from);
        flights += " " + std::to_string(approach.turns) + " turns, " + std::to_string(approach.passes) + " passes;";
        before.WaitFor(from);
        Keys(window, approach.Keys(), 80);
        if (approach.passes > 0) {
            Xdo("mousemove --window " + window + " 400 300 click 1");
            Pause(0.3);
            Xdo("mousemove_relative -- 0 -300");
            before.WaitFor(before.Now() + approach.passes);
            Keys(window, "ctrl+F10");
        }
        Pause(1);
        ASSERT_TRUE(FollowRecording(file, there, why)) << why;
        // A plan that took longer than its keys' start (a loaded machine) is
        // made again for later.
        const LivePasses passes(there, offset);
        for (int late = 0; late < 3 && (late == 0 || passes.Now() + 5 > fromPass); ++late) {
            fromPass = passes.Now() + 60 * (late + 1);
            plan = hitplan::PlanHit(there, fromPass, fromPass + 330, 2, 27);
        }
    }
    ASSERT_TRUE(plan.found) << plan.why << "; " << Describe(there) << "; the flights:" << flights;
    const LivePasses passes(there, offset);
    ASSERT_LT(passes.Now(), fromPass) << "planned before its keys are due";
    passes.WaitFor(fromPass);
    Keys(window, plan.Keys(), 80);
    passes.WaitFor(plan.readyPass);
    Xdo("keydown space");
    passes.WaitFor(plan.lastPass + 10);
    Pause(1);
    Xdo("keyup space");
    // Down to the lowest level with the button held (the click captures the
    // mouse), turn toward the middle of the map (away from its edges, where
    // a step forward is refused), then push the nose down into the ground:
    // the crash and its dialog, a key for a new game, and Escape.
    Pause(1);
    ASSERT_TRUE(FollowRecording(file, there, why)) << why;
    const int32_t middle = (play::MoveLow + play::MoveHigh) / 2;
    const int inward = hitplan::TurnsToward(there.world->player, middle, middle);
    Xdo("mousemove --window " + window + " 400 300 click 1");
    Pause(0.5);
    Xdo("mousedown 1");
    Pause(4);
    Xdo("mouseup 1");
    Keys(window, hitplan::TurnKeys(inward) + " space");
    Xdo("mousemove_relative -- 0 -300");
    Pause(20);
    Keys(window, "a");
    Pause(4);  // the new game's readout comes every 50 passes, whatever the phase the crash left
    Keys(window, "Escape");
    ExpectCleanEnd(live, 10, 0, 0, "", {"live.rec"});
    double seconds = std::chrono::duration<double>(Clock::now() - begun).count();

    RunResult headless = RunHeadless(folder, "skyvox", {.env = {{"SKYVOX_REPLAY", file.string()}}});
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    for (const char* shown : {"P R E S E N T S", "ALT:", "Target terminated", "CRASH!", "Engine destroyed",
                              "Press any", "new Game", "Thanks for playing"})
        EXPECT_NE(headless.transcript.find(shown), std::string::npos) << shown << " in\n" << headless.transcript;
    EXPECT_LT(headless.transcript.find("Target terminated"), headless.transcript.find("CRASH!"))
        << "the hit before the crash; keys " << plan.Keys() << ", passes " << plan.firstPass << ".." << plan.lastPass;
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
    std::string window = IntroWindow(live);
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
    std::string window = IntroWindow(shown);
    ASSERT_FALSE(window.empty()) << ReadFile(folder / "stderr.txt");
    Keys(window, "Escape");
    ExpectCleanEnd(shown, 5, 0, 0, "", {"long.rec", "snaps", "transcript.txt"});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begun).count(), 30) << "before the recording's end";
}

}  // namespace
