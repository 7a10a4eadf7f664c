// What the tests of the real window share: an X display with a window
// manager for each suite, and the probe program (window_probe.cpp) in its
// window, with what it reports read back while it runs.  Every wait polls a
// state until a deadline; none sleeps a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "headless_run.h"
#include "virtual_display.h"

namespace windowtest {

using namespace testsupport;

// Xvfb and openbox, started once for the suite; the programs find them
// through DISPLAY.
class XSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new VirtualDisplay;
        setenv("DISPLAY", server_->Name().c_str(), 1);
        manager_ = new WindowManager;  // fullscreen and focus are the window manager's to grant
        unsetenv("SKYVOX_VIDEO");
        unsetenv("SKYVOX_MACHINE_FD");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    static void TearDownTestSuite() {
        delete manager_;
        delete server_;
        manager_ = nullptr;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(server_->Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        ASSERT_TRUE(manager_->Ready()) << "openbox (Debian's openbox) and xdotool must be installed";
    }

private:
    inline static VirtualDisplay* server_ = nullptr;
    inline static WindowManager* manager_ = nullptr;
};

// Runs xdotool with `args`; whether it succeeded.
inline bool Xdo(const std::string& args) { return std::system(("xdotool " + args + " 2>/dev/null").c_str()) == 0; }

struct MouseSeen {
    int x = -1, y = -1, buttons = -1;
    bool operator==(const MouseSeen& o) const { return x == o.x && y == o.y && buttons == o.buttons; }
    friend std::ostream& operator<<(std::ostream& out, const MouseSeen& m) {
        return out << m.x << "," << m.y << "," << m.buttons;
    }
};

// The probe in its window.  It reports "seen key K", "seen mouse X,Y,B" and
// "seen beeps N" as they happen, and at its end "keys:...", "mouse:X,Y,B"
// and "beeps:N".
class Probe {
public:
    // Starts the probe in `folder` (also its home) and waits until
    // its window shows; Window() is empty when it never did.
    explicit Probe(const fs::path& folder) : out_(folder / "probe.txt") {
        fs::current_path(folder);
        // The folder is the player's home too: screenshots go to its
        // pictures folder, the window's place is remembered under it.
        setenv("HOME", folder.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        pid_ = Spawn({(BinFolder() / "window_probe").string()}, out_.string());
        if (pid_ <= 0) return;
        WaitUntil([this] { return !(window_ = VisibleWindow()).empty(); }, 15);
    }
    ~Probe() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    const std::string& Window() const { return window_; }
    std::string Reports() const { return ReadFile(out_); }
    int Seen(const std::string& report) const { return Count(Reports(), report + "\n"); }
    MouseSeen LastMouse() const {
        MouseSeen mouse;
        std::string text = Reports();
        size_t at = text.rfind("seen mouse ");
        if (at != std::string::npos) std::sscanf(text.c_str() + at, "seen mouse %d,%d,%d", &mouse.x, &mouse.y, &mouse.buttons);
        return mouse;
    }
    bool Active() const { return CommandOutput("xdotool getactivewindow 2>/dev/null") == window_ + "\n"; }
    // Types `marker` and waits until the probe has taken it: the display
    // handles its events in order, so everything sent before has arrived.
    bool Sync(char marker) {
        int before = Seen(std::string("seen key ") + marker);
        Xdo(std::string("key ") + marker);
        return WaitUntil([&] { return Seen(std::string("seen key ") + marker) > before; });
    }
    // Ends the probe with q; its exit status, or -1 when it did not end.
    int Finish() {
        if (pid_ <= 0) return -1;
        Xdo("key q");
        int status = -1;
        bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path out_;
    pid_t pid_ = -1;
    std::string window_;
};

}  // namespace windowtest
