// The SDL back-end in a real window on Xvfb: the window opens, shows the
// probe's picture at 4:3 (read back from the X display), takes keys typed
// with xdotool and the captured mouse, saves a screenshot on F12, and goes
// fullscreen on Alt+Enter, and keeps its volume keys.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "headless_run.h"
#include "settings_hooks.h"
#include "virtual_display.h"

using namespace testsupport;
extern char** environ;

namespace {

pid_t Spawn(std::vector<std::string> args, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    return text;
}

uint32_t Big32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

struct RootImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[size_t(y * width + x)]; }
};

// An X window dump of the root window: ZPixmap, 32 bits a pixel.
RootImage ReadXwd(const std::string& bytes) {
    RootImage image;
    if (bytes.size() < 100) return image;
    uint32_t headerSize = Big32(bytes, 0), bitsPerPixel = Big32(bytes, 44), bytesPerLine = Big32(bytes, 48);
    uint32_t byteOrder = Big32(bytes, 28), colours = Big32(bytes, 76);
    image.width = int(Big32(bytes, 16));
    image.height = int(Big32(bytes, 20));
    size_t data = headerSize + colours * 12;
    // Depth 24 comes as 24 or 32 bits a pixel, lines padded either way.
    size_t step = bitsPerPixel / 8;
    if (bitsPerPixel < 24 || step < 3 || bytes.size() < data + size_t(bytesPerLine) * image.height)
        return RootImage{};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            size_t at = data + size_t(y) * bytesPerLine + size_t(x) * step;
            uint32_t v = byteOrder == 0 ? (uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                           uint32_t(uint8_t(bytes[at + 2])) << 16)
                                        : Big32(bytes, at) >> (32 - 8 * step);
            image.rgb.push_back(v & 0xFFFFFF);
        }
    return image;
}

struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Box Find(const RootImage& image, uint32_t colour) {
    Box box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) == colour) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST(Window, RealWindowShowsThePictureAndTakesKeys) {
    fs::path folder = FreshFolder("window");
    VirtualDisplay server;
    const std::string& display = server.Name();
    ASSERT_FALSE(display.empty()) << "Xvfb (Debian's xvfb) must be installed";
    setenv("DISPLAY", display.c_str(), 1);
    // Fullscreen is the window manager's to grant.
    pid_t manager = Spawn({"openbox"});
    ASSERT_GT(manager, 0) << "openbox (Debian's openbox) must be installed";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::path out = folder / "probe.txt";
    // Screenshots go to the pictures folder of this home.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    pid_t probe = Spawn({(BinFolder() / "window_probe").string()}, out.string());
    ASSERT_GT(probe, 0);

    std::string window;
    for (int i = 0; i < 150 && window.empty(); ++i) {
        window = Output("xdotool search --onlyvisible --name '^skyvox$' 2>/dev/null | head -n 1");
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << "the window never showed";
    window.erase(window.find_last_not_of("\n") + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    std::string dump = Output("xwd -root -silent -display " + display);
    RootImage image = ReadXwd(dump);
    ASSERT_GT(image.width, 0) << "xwd (Debian's x11-apps) must be installed; read " << dump.size() << " bytes";
    Box red = Find(image, 0xAA0000), green = Find(image, 0x00AA00);
    ASSERT_GE(red.right, 0) << "colour 4 is shown through the default registers";
    ASSERT_GE(green.right, 0);
    EXPECT_EQ(red.right + 1, green.left) << "the halves meet";
    // The red rows are 190 of the picture's 200, under 10 white ones.
    int width = green.right - red.left + 1, redRows = red.bottom - red.top + 1;
    EXPECT_NEAR(double(width) / (redRows * 200.0 / 190.0), 4.0 / 3.0, 0.02) << "a 4:3 picture";
    EXPECT_GT(width, 320 * 2) << "a sensible default size";
    int whiteRows = 0;
    while (red.top - whiteRows - 1 >= 0 && image.At(red.left + 5, red.top - whiteRows - 1) == 0xFFFFFF) ++whiteRows;
    EXPECT_NEAR(whiteRows, redRows / 19.0, 2.0) << "10 of 200 rows";

    std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    std::system("xdotool type --delay 60 ab && xdotool key Up && xdotool key F12 && xdotool key alt+Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    RootImage full = ReadXwd(Output("xwd -root -silent -display " + display));
    Box fullRed = Find(full, 0xAA0000), fullGreen = Find(full, 0x00AA00);
    EXPECT_EQ(fullRed.left, 0) << "Alt+Enter: fullscreen";
    EXPECT_EQ(fullGreen.right, 1279);
    EXPECT_NEAR(fullRed.bottom - fullRed.top + 1, 960 * 190 / 200, 1) << "still 4:3, letterboxed";
    std::system("xdotool key alt+Return");
    std::system("xdotool mousemove_relative --sync -- 60 -40; sleep 0.2; xdotool mousedown 1; sleep 0.2");
    // The volume keys are the window's: the title tells the new volume.
    std::system("xdotool key F9; sleep 0.3");
    std::string down = Output("xdotool getwindowname " + window);
    std::system("xdotool key F11; sleep 0.3");
    std::string muted = Output("xdotool getwindowname " + window);
    std::system("xdotool key F10 F10; sleep 0.3");
    std::string up = Output("xdotool getwindowname " + window);
    EXPECT_EQ(down, "skyvox - volume 90%\n");
    EXPECT_EQ(muted, "skyvox - muted\n");
    EXPECT_EQ(up, "skyvox - volume 100%\n") << "up unmutes, and stops at 100";
    std::system("xdotool key q");
    int status = -1;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(probe, &status, WNOHANG) == probe) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(probe, SIGKILL);
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    EXPECT_NE(ReadFile(out).find("keys:ab<72>q"), std::string::npos) << "F12 and Alt+Enter are the window's, not passed on: " << ReadFile(out);
    const fs::path shotPath = folder / "Pictures" / "skyvox" / "skyvox0001.png";
    EXPECT_NE(ReadFile(out).find("Screenshot saved as " + shotPath.string()), std::string::npos) << ReadFile(out);
    // Captured mouse: relative motion moves the driver's pointer, the
    // button is held.
    int x = 0, y = 0, buttons = 0;
    std::string text = ReadFile(out);
    size_t at = text.find("mouse:");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "mouse:%d,%d,%d", &x, &y, &buttons), 3);
    EXPECT_GT(x, 320);
    EXPECT_LT(y, 100);
    EXPECT_EQ(buttons, 1);
    // The display remembers the window's place as it ends: windowed again.
    const fs::path remembered = folder / ".local" / "state" / "skyvox" / "window";
    for (int i = 0; i < 30 && !fs::exists(remembered); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    machine::WindowState last = machine::ReadWindowState(remembered.string());
    EXPECT_GT(last.width, 320 * 2) << ReadFile(remembered);
    EXPECT_EQ(last.width * 3, last.height * 4) << "the default 4:3 window";
    EXPECT_EQ(last.fullscreen, 0);
    Capture shot = ReadCapture(shotPath);
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.At(0, 0), 15);
    EXPECT_EQ(shot.At(10, 100), 4);
    EXPECT_EQ(shot.At(300, 100), 2);
}

}  // namespace
