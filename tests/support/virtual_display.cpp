/*
 * Gives a test an X server, a window manager and typed keys by running outside programs, and reads
 * back the screen and CPU times. VirtualDisplay only starts the server and learns its name; it
 * does not set DISPLAY. The window manager, screen dump and xdotool calls find their display
 * through this process's environment, so DISPLAY must name the server before they are used. A
 * WindowManager should go before the display it runs on. WaitUntil is the shared way to wait for a
 * state that other processes bring about.
 */
#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "command_output.h"

extern char** environ;

namespace testsupport {

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::vector<std::string>& options) {
    // Xvfb picks a free display itself and writes its number to the pipe
    // once it takes clients.
    int ready[2];
    if (pipe(ready) != 0) return;
    // The child inherits the descriptor under the same number, since pipe() does not mark it
    // close-on-exec.
    std::string fd = std::to_string(ready[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&server_, argv[0], &actions, nullptr, argv.data(), environ) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With no write end left open here, an early death of Xvfb ends the read below at once instead
    // of running into the timeout.
    close(ready[1]);
    std::string number;
    struct pollfd wait {ready[0], POLLIN, 0};
    // The 10 seconds apply to each byte, not to the whole number. "99" and a newline give the name
    // ":99".
    while (server_ > 0 && poll(&wait, 1, 10000) == 1) {
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // Tests the process, not the name, so a server that never reported its number is stopped too.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}

WindowManager::WindowManager() {
    manager_ = Spawn({"openbox"});
    // The desktop number is there once the manager has taken the screen
    // (xdotool prints 0 before that, but fails).
    ready_ = manager_ > 0 &&
             WaitUntil([] { return std::system("xdotool get_desktop >/dev/null 2>&1") == 0; }, 10);
}

WindowManager::~WindowManager() {
    if (manager_ <= 0) return;
    kill(manager_, SIGTERM);
    waitpid(manager_, nullptr, 0);
}

namespace {

// The sum of the first `count` of utime, stime, cutime, cstime in seconds.
double CpuSecondsOf(pid_t pid, int count) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so
    // fields are counted from the last one. A process already gone gives 0.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double ticks = 0;
    for (int i = 0; i < count; ++i) {
        double value = 0;
        fields >> value;
        ticks += value;
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ProcessCpuSeconds(pid_t pid) { return CpuSecondsOf(pid, 2); }
double ProcessTreeCpuSeconds(pid_t pid) { return CpuSecondsOf(pid, 4); }

// The caller must wait for the returned process, as ~WindowManager does, or it stays a zombie once
// it ends. `args` must hold at least the program's name.
pid_t Spawn(std::vector<std::string> args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Asked before the clock is read, so it runs at least once even when `seconds` is 0.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

uint32_t Big32(const std::string& s, size_t at) { return machine::ReadBe32(s.data() + at); }

// An X window dump: ZPixmap, 24 or 32 bits a pixel.
RootImage ReadXwd(const std::string& bytes) {
    RootImage image;
    if (bytes.size() < 100) return image;
    uint32_t headerSize = Big32(bytes, 0), bitsPerPixel = Big32(bytes, 44), bytesPerLine = Big32(bytes, 48);
    uint32_t byteOrder = Big32(bytes, 28), colours = Big32(bytes, 76);
    image.width = int(Big32(bytes, 16));
    image.height = int(Big32(bytes, 20));
    // The colour map, 12 bytes an entry, lies between header and pixels: a 104-byte header and 256
    // colours put the first pixel at 3176.
    size_t data = headerSize + colours * 12;
    // Depth 24 comes as 24 or 32 bits a pixel, lines padded either way.
    size_t step = bitsPerPixel / 8;
    if (bitsPerPixel < 24 || step < 3 || bytes.size() < data + size_t(bytesPerLine) * image.height)
        return RootImage{};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            size_t at = data + size_t(y) * bytesPerLine + size_t(x) * step;
            // Little-endian pixels hold the colour in their first three bytes at either step.
            // Big-endian ones are shifted by 8 at three bytes a pixel and by 0 at four, where the
            // mask drops the padding.
            uint32_t v = byteOrder == 0 ? uint32_t(machine::ReadLittle(bytes.data() + at, 3))
                                        : Big32(bytes, at) >> (32 - 8 * step);
            image.rgb.push_back(v & 0xFFFFFF);
        }
    return image;
}

}  // namespace

RootImage ReadRootImage() { return ReadXwd(CommandOutput("xwd -root -silent 2>/dev/null")); }

Box Find(const RootImage& image, uint32_t colour) {
    Box box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) == colour) {
                // Both edges are inclusive: a single match at (5, 7) gives left = right = 5 and
                // top = bottom = 7.
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

std::string VisibleWindow() {
    // The first match is taken when there are several. Its newline must go, because Keys puts the
    // id in the middle of a shell command.
    std::string id = CommandOutput("xdotool search --onlyvisible --name '^skyvox' 2>/dev/null | head -n 1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

void Keys(const std::string& window, const std::string& keys, int delayMs) {
    if (keys.empty()) return;
    // `--sync` waits for the focus before the keys are sent. `keys` is left unquoted so that the
    // shell splits it: "Up Up Return" makes three presses. Failure is not reported.
    std::system(("xdotool windowfocus --sync " + window + " key --delay " + std::to_string(delayMs) + " " + keys +
                 " 2>/dev/null")
                    .c_str());
}

}  // namespace testsupport
