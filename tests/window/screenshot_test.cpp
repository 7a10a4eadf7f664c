// F12 in the real window on Xvfb: a screenshot takes the first free name
// and never replaces a file, never writes through a symlink beside it, and
// says so when it cannot be saved.  A saved one opens in ffprobe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "headless_run.h"
#include "virtual_display.h"

using namespace testsupport;
extern char** environ;

namespace {

// The probe in `folder` as its current folder, as "nobody" when asked and
// the tests run as root; standard output and error to files beside it.
pid_t StartProbe(const fs::path& folder, bool asNobody) {
    std::vector<std::string> args;
    if (asNobody && geteuid() == 0) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.push_back((folder / "window_probe").string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder.parent_path() / "probe.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder.parent_path() / "probe.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct ShotCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    bool asNobody;
    std::string line;  // on standard output when saved, else on standard error
    const char* saved;  // the name it is saved as, or ""
};

TEST(Screenshot, F12TakesAFreeNameNeverReplacesAndSaysWhenItFails) {
    VirtualDisplay server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
    setenv("DISPLAY", server.Name().c_str(), 1);
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // No home: the screenshots go to the current folder, where each case
    // arranges its names.
    setenv("HOME", "", 1);
    const ShotCase cases[] = {
        {"NameTakenAndASymlinkBeside",
         [](const fs::path& f) {
             WriteFile(f / "skyvox0001.png", "keep");
             fs::create_symlink(f.parent_path() / "victim", f / "skyvox0002.png.part");
         },
         false, "Screenshot saved as skyvox0002.png\n", "skyvox0002.png"},
        {"EveryNameTaken",
         [](const fs::path& f) {
             char name[32];
             for (int n = 1; n <= 9999; ++n) {
                 std::snprintf(name, sizeof name, "skyvox%04d.png", n);
                 WriteFile(f / name, "keep");
             }
         },
         false, "Screenshot not saved: skyvox0001.png to skyvox9999.png all exist\n", ""},
        {"ReadOnlyFolder", [](const fs::path& f) { fs::permissions(f, fs::perms::all & ~fs::perms::owner_write &
                                                                          ~fs::perms::group_write &
                                                                          ~fs::perms::others_write); },
         true, "Screenshot not saved: Permission denied\n", ""},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path base = FreshFolder(std::string("screenshot-") + c.name);
        fs::path folder = base / "game";
        fs::create_directory(folder);
        fs::permissions(base, fs::perms::all);
        CopyPrograms(folder, {"window_probe"});
        WriteFile(base / "victim", "keep");
        c.arrange(folder);
        pid_t probe = StartProbe(folder, c.asNobody);
        ASSERT_GT(probe, 0);
        std::string window;
        WaitUntil([&] { return !(window = VisibleWindow()).empty(); }, 15);
        ASSERT_FALSE(window.empty()) << "the window never showed: " << ReadFile(base / "probe.err");
        std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key F12").c_str());
        const fs::path said = base / (*c.saved ? "probe.out" : "probe.err");
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(said).find(c.line) != std::string::npos; }, 5))
            << ReadFile(base / "probe.out") << ReadFile(base / "probe.err");
        // The window's title tells it too, for a player without a terminal.
        const std::string title = *c.saved ? std::string("skyvox - saved ") + c.saved + "\n" : "skyvox - screenshot not saved\n";
        std::string shown;
        EXPECT_TRUE(WaitUntil([&] { return (shown = CommandOutput("xdotool getwindowname " + window)) == title; }, 5))
            << shown;
        std::system("xdotool key q");
        // A probe that did not end on q is killed and reaped, never left
        // behind; one that ended is reaped already, and its number, free
        // again, gets no signal.
        int status = -1;
        if (!WaitUntil([&] { return waitpid(probe, &status, WNOHANG) == probe; }, 5)) {
            kill(probe, SIGKILL);
            waitpid(probe, nullptr, 0);
        }
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);

        EXPECT_TRUE(ReadFile(base / "victim") == "keep") << "written through the symlink";
        if (!*c.saved) {
            EXPECT_EQ(ReadFile(base / "probe.out").find("Screenshot saved"), std::string::npos);
        }
        int others = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name == "window_probe" || name == "skyvox0002.png.part" || name == c.saved) continue;
            others += ReadFile(entry.path()) != "keep";
        }
        EXPECT_EQ(others, 0) << "a file replaced, or a temporary file left behind";
        if (*c.saved) {
            EXPECT_TRUE(ReadCapture(folder / c.saved).ok);
            // Another program's reader opens it too.
            std::string probeOutput = CommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt "
                                             "-of csv=p=0 " + (folder / c.saved).string());
            EXPECT_EQ(probeOutput, "png,320,200,pal8\n");
        }
    }
}

}  // namespace
