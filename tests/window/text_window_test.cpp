// Started without a terminal, the text mode shows in the window: the
// program's line in the text colours, kept up at the end until a key or
// five seconds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "headless_run.h"
#include "virtual_display.h"

using namespace testsupport;
// Runs the probe twice on a virtual X display and judges it from outside: by its window's pixels,
// its redirected output and the time until the process ends. The first run is ended with a key,
// the second is left alone. Both inherit this process's environment through environ, so DISPLAY
// and the other variables have to be set before StartProbe. The pid it returns is reaped in
// SecondsToEnd.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Standard output to a file: not a terminal, as from a menu.
pid_t StartProbe(const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = (BinFolder() / "window_probe").string(), mode = "text";
    // argv takes mutable char pointers, so both strings are named locals that outlive the spawn
    // call.
    char* argv[] = {program.data(), mode.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls every 50 ms, so the result can be slightly late. A process still running at the limit is
// killed and reaped, and the limit itself is returned: 10 then fails both upper bounds in the
// test, 3.0 and 7.0.
double SecondsToEnd(pid_t pid, double limit) {
    auto start = Clock::now();
    int status = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
        if (waitpid(pid, &status, WNOHANG) == pid) return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return limit;
}

std::string FindWindow() {
    std::string window;
    // The predicate stores each result as it tests it, so a wait that runs out leaves the string
    // empty.
    WaitUntil([&] { return !(window = VisibleWindow()).empty(); });
    return window;
}

TEST(TextWindow, TheLastTextStaysUpUntilAKeyOrFiveSeconds) {
    fs::path folder = FreshFolder("text-window");
    VirtualDisplay server;
    ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    pid_t probe = StartProbe(folder / "out.txt");
    ASSERT_GT(probe, 0);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "the text mode opened no window";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The line's cells are grey (colour 7) on black, in the top row of 25.
    std::string geometry = CommandOutput("xdotool getwindowgeometry --shell " + window);
    int width = 0, height = 0;
    std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width);
    std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height);
    const std::string dump = (folder / "window.xwd").string();
    std::string pixels = CommandOutput("xwd -silent -id " + window + " -out " + dump + " && ffmpeg -loglevel error -i " + dump +
                                " -f rawvideo -pix_fmt rgb24 -");
    // Three bytes a pixel without padding; the loop's indexing relies on this size.
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * 3) << geometry;
    int greyTop = 0, greyBelow = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            // The casts matter where char is signed: a grey of 0xAA would compare as negative.
            if (uint8_t(p[0]) > 0x60 && uint8_t(p[0]) == uint8_t(p[1]) && uint8_t(p[1]) == uint8_t(p[2]))
                (y < height / 20 + 2 ? greyTop : greyBelow)++;
        }
    EXPECT_GT(greyTop, 100) << "the line shows at the top";
    EXPECT_EQ(greyBelow, 0);
    EXPECT_EQ(ReadFile(folder / "out.txt"), "Bad command or file name\n") << "and still goes to standard output";

    std::system(("xdotool windowfocus --sync " + window + " key space 2>/dev/null").c_str());
    EXPECT_LT(SecondsToEnd(probe, 10), 3.0) << "a key ends the wait";

    probe = StartProbe(folder / "out2.txt");
    ASSERT_FALSE(FindWindow().empty());
    // Timing starts only once the window is found, so the result may fall a little short of five
    // seconds.
    double seconds = SecondsToEnd(probe, 10);
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 7.0) << "without a key, five seconds";
}

}  // namespace
