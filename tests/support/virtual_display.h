// What tests and benchmarks of the real machine share: an X display of
// their own (Xvfb) with a window manager, the screen read back, waiting for
// a state by polling, and the CPU time a process has used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_output.h"

namespace testsupport {

// Starts Xvfb on a free display number and waits until it takes clients;
// stops it again when it goes.  `name` is empty when Xvfb cannot start.
class VirtualDisplay {
public:
    // `options` go to Xvfb after the screen's (for one, "-extension MIT-SHM").
    explicit VirtualDisplay(const std::string& screen = "1280x1024x24", const std::vector<std::string>& options = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; }
    pid_t Pid() const { return server_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// Openbox on the current display, running with its EWMH support up once
// `Ready` is true; stopped again when it goes.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Ready() const { return ready_; }

private:
    pid_t manager_ = -1;
    bool ready_ = false;
};

// User and system seconds that process `pid` has used, from /proc.
double ProcessCpuSeconds(pid_t pid);
// The same, plus those of its children that it has waited for.
double ProcessTreeCpuSeconds(pid_t pid);

// Starts `args` (found on PATH) with standard output into the file `out` and
// standard error to /dev/null; its process id, or -1.
pid_t Spawn(std::vector<std::string> args, const std::string& out = "/dev/null");
// Asks `done` every few milliseconds until it is true or `seconds` have
// passed; whether it became true.
bool WaitUntil(const std::function<bool()>& done, double seconds = 5);

// The game's visible window, by xdotool: the title begins with "skyvox"
// (the window's notes follow the name); "" while there is none.
std::string VisibleWindow();
// `keys` (xdotool's names) typed into `window`, `delayMs` apart.
void Keys(const std::string& window, const std::string& keys, int delayMs = 100);

// The root window of the current display as xwd dumps it, 0xRRGGBB a pixel;
// width 0 when it could not be read.
struct RootImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[size_t(y * width + x)]; }
};
RootImage ReadRootImage();

// The bounding box of the pixels of one colour; right < 0 when there are none.
struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Box Find(const RootImage& image, uint32_t colour);

}  // namespace testsupport
