// The SDL back-end in a real window on Xvfb: the window opens, shows the
// probe's picture at 4:3 (read back from the X display), takes keys typed
// with xdotool and the captured mouse, saves a screenshot on F12, and goes
// fullscreen on Alt+Enter, and keeps its volume keys.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "machine_testing.h"
#include "settings_hooks.h"
#include "window_session.h"

using namespace windowtest;

namespace {

class Window : public XSession {};

TEST_F(Window, RealWindowShowsThePictureAndTakesKeys) {
    fs::path folder = FreshFolder("window");
    Probe probe(folder);
    ASSERT_FALSE(probe.Window().empty()) << "the window never showed";

    // The screen is read back until both halves show.
    RootImage image;
    Box red, green;
    WaitUntil([&] {
        image = ReadRootImage();
        red = Find(image, 0xAA0000), green = Find(image, 0x00AA00);
        return red.right >= 0 && green.right >= 0;
    });
    ASSERT_GT(image.width, 0) << "xwd (Debian's x11-apps) must be installed";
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

    Xdo("windowfocus --sync " + probe.Window());
    std::system("xdotool type --delay 60 ab && xdotool key Up && xdotool key F12 && xdotool key alt+Return");
    RootImage full;
    Box fullRed, fullGreen;
    WaitUntil([&] {
        full = ReadRootImage();
        fullRed = Find(full, 0xAA0000), fullGreen = Find(full, 0x00AA00);
        return fullRed.left == 0 && fullGreen.right == full.width - 1;
    });
    EXPECT_EQ(fullRed.left, 0) << "Alt+Enter: fullscreen";
    EXPECT_EQ(fullGreen.right, 1279);
    EXPECT_NEAR(fullRed.bottom - fullRed.top + 1, 960 * 190 / 200, 1) << "still 4:3, letterboxed";
    Xdo("key alt+Return");
    Xdo("mousemove_relative --sync -- 60 -40");
    WaitUntil([&] { return probe.LastMouse().x > 320; });
    Xdo("mousedown 1");
    WaitUntil([&] { return probe.LastMouse().buttons == 1; });
    // The volume keys are the window's: the title tells the new volume.
    auto titleAfter = [&](const std::string& keys, const std::string& title) {
        Xdo("key " + keys);
        std::string shown;
        WaitUntil([&] { return (shown = CommandOutput("xdotool getwindowname " + probe.Window())) == title; });
        return shown;
    };
    EXPECT_EQ(titleAfter("F9", "skyvox - volume 90%\n"), "skyvox - volume 90%\n");
    EXPECT_EQ(titleAfter("F11", "skyvox - muted\n"), "skyvox - muted\n");
    EXPECT_EQ(titleAfter("F10 F10", "skyvox - volume 100%\n"), "skyvox - volume 100%\n") << "up unmutes, and stops at 100";
    // The display remembers the window's place once it settles: windowed
    // again.
    const fs::path remembered = folder / ".local" / "state" / "skyvox" / "window";
    machine::WindowState last;
    WaitUntil([&] {
        last = machine::ReadWindowState(remembered.string());
        return last.width > 0 && last.fullscreen == 0;
    });
    EXPECT_GT(last.width, 320 * 2) << ReadFile(remembered);
    EXPECT_EQ(last.width * 3, last.height * 4) << "the default 4:3 window";
    EXPECT_EQ(last.fullscreen, 0);
    EXPECT_EQ(probe.Finish(), 0);
    const fs::path out = folder / "probe.txt";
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
    Capture shot = ReadCapture(shotPath);
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.At(0, 0), 15);
    EXPECT_EQ(shot.At(10, 100), 4);
    EXPECT_EQ(shot.At(300, 100), 2);
}

class Presentation : public XSession {};

// The benchmarks' hook draws and sends frames in a window of its own, with
// no run behind it: the display's settings are then the defaults.
TEST_F(Presentation, FramesAreSentWithoutARun) {
    EXPECT_GE(machine::testing::PresentFrames(3, 640, 480), 0.0);
}

}  // namespace

namespace {

// The probe's picture in a window of `size` (W H) on a screen of `screen`
// of a server of its own, read back whole; `options` go to the server.
RootImage ProbePicture(const fs::path& folder, const std::string& screen, const std::string& size,
                       const std::vector<std::string>& options) {
    VirtualDisplay server(screen + "x24", options);
    if (server.Name().empty()) return {};
    const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.Name().c_str(), 1);
    RootImage image;
    {
        Probe probe(folder);
        const int height = std::atoi(size.c_str() + size.find(' '));
        if (!probe.Window().empty() && Xdo("windowsize --sync " + probe.Window() + " " + size))
            WaitUntil([&] {
                image = ReadRootImage();
                const Box green = Find(image, 0x00AA00);
                return green.right >= 0 && green.bottom - green.top > height * 8 / 10 && green.bottom - green.top < height;
            }, 10);
    }
    setenv("DISPLAY", previous.c_str(), 1);
    return image;
}

// The window's presenter on a server with shared memory (the server's
// shared images, sent without a wait) and on one without it (SDL's window
// surface) shows the same pixels, the smooth edges between the probe's
// colours included: at sizes that are no whole multiple of the picture's,
// one where every row is drawn and one tall enough that each run of equal
// rows is drawn once and repeated by the server.
TEST(Presenters, ShowTheSamePicture) {
    const struct {
        const char *screen, *size;
    } cases[] = {{"1280x1024", "1001 733"}, {"2800x2100", "2601 1990"}};
    for (const auto& c : cases) {
        const RootImage shared = ProbePicture(FreshFolder("present-shm"), c.screen, c.size, {});
        const RootImage plain = ProbePicture(FreshFolder("present-plain"), c.screen, c.size, {"-extension", "MIT-SHM"});
        ASSERT_GT(shared.width, 0) << "Xvfb, xwd and the probe must run";
        ASSERT_EQ(plain.width, shared.width);
        const std::set<uint32_t> colours(shared.rgb.begin(), shared.rgb.end());
        EXPECT_GT(colours.size(), 4u) << "mixed pixels besides red, green, white and black at " << c.size;
        EXPECT_TRUE(shared.rgb == plain.rgb) << c.size;
    }
}

// Where the system's shared memory has no room for an image of the
// window's new size (CTest runs this in an IPC namespace of its own with a
// low kernel.shmmax), the window goes on through SDL's surface: after the
// resize it shows what a server without shared memory shows.
TEST(PresentersWithoutRoom, SdlsSurfaceTakesOverAfterAResize) {
    std::ifstream limitFile("/proc/sys/kernel/shmmax");
    uint64_t limit = 0;
    limitFile >> limit;
    ASSERT_GE(limit, 960u * 720u * 4u) << "room for the window's first size";
    ASSERT_LT(limit, 1001u * 733u * 4u) << "no room for the new size";
    const RootImage limited = ProbePicture(FreshFolder("present-limited"), "1280x1024", "1001 733", {});
    const RootImage plain = ProbePicture(FreshFolder("present-limited-plain"), "1280x1024", "1001 733", {"-extension", "MIT-SHM"});
    ASSERT_GT(plain.width, 0) << "Xvfb, xwd and the probe must run";
    ASSERT_EQ(limited.width, plain.width);
    EXPECT_TRUE(limited.rgb == plain.rgb) << "the picture after the resize";
}

}  // namespace
