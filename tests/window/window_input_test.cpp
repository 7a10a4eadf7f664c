// Keys and mouse in the real window on Xvfb, as a player meets them: a held
// key repeats at the machine's own typematic rate even with the X server's
// fast auto-repeat on; losing the focus or Ctrl+F10 lets the mouse go like a
// joystick let go (pointer at the centre, buttons up), and the next click,
// even the one that gives the focus back, takes the mouse again without
// being a press.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "window_session.h"

using namespace windowtest;

namespace {

class WindowInput : public XSession {};

// Keys the machine's typematic gives for a key held `heldMs`: the press,
// then one after 500 ms and one every 1/10.9 s from there.
int TypematicKeys(double heldMs) { return heldMs < 500 ? 1 : 2 + int((heldMs - 500) / (1000.0 / 10.9)); }

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

const MouseSeen Centre{320, 100, 0};

// Moves the captured mouse up and right with button 1 down; whether the
// probe saw it there.
bool HoldButtonAwayFromCentre(const Probe& probe) {
    Xdo("mousemove_relative -- 60 -40 mousedown 1");
    return WaitUntil([&] {
        MouseSeen m = probe.LastMouse();
        return m.x > 320 && m.y < 100 && m.buttons == 1;
    });
}

TEST_F(WindowInput, HeldKeysRepeatAtTheMachinesRateOnly) {
    // The X server repeats fast: a desktop repeat taken on top of the
    // machine's own would show in the count, and fill the buffer of a
    // program that takes one key a clock tick.
    ASSERT_EQ(std::system("xset r on && xset r rate 200 50"), 0) << "xset (Debian's x11-xserver-utils) must be installed";
    Probe probe(FreshFolder("window-held"));
    ASSERT_FALSE(probe.Window().empty()) << "the window never showed";
    ASSERT_TRUE(Xdo("windowfocus --sync " + probe.Window()));
    const struct {
        const char* key;  // as xdotool names it
        const char* seen;
    } cases[] = {{"4", "4"}, {"plus", "+"}, {"space", " "}, {"Up", "<72>"}};
    constexpr auto Held = std::chrono::milliseconds(800);
    std::vector<double> heldMs;
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        Xdo(std::string("keydown ") + c.key);
        std::this_thread::sleep_for(Held);  // the hold itself
        Xdo(std::string("keyup ") + c.key + " key z");  // z ends the case's keys
        heldMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    WaitUntil([&] { return probe.Seen("seen key z") == 4; });
    EXPECT_EQ(probe.Finish(), 0);
    std::string text = probe.Reports();
    size_t at = text.find("keys:");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("beeps:0\n"), std::string::npos) << "the type-ahead buffer never overflowed: " << text;
    std::vector<std::string> perCase = Split(text.substr(at + 5, text.find('\n', at) - at - 5), 'z');
    ASSERT_EQ(perCase.size(), 5u) << "every z taken, none lost to a full buffer: " << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
        int keys = Count(perCase[i], cases[i].seen);
        // Measured around both xdotool runs, the hold is at most this long
        // (and the display's 8 ms between polls) and at least the sleep.
        EXPECT_LE(keys, TypematicKeys(heldMs[i] + 8)) << cases[i].key << " held " << heldMs[i] << " ms";
        EXPECT_GE(keys, TypematicKeys(double(Held.count())) - 1) << cases[i].key;
    }
}

TEST_F(WindowInput, FocusLossLetsTheMouseGoAndTheFocusingClickTakesItAgain) {
    Probe probe(FreshFolder("window-focus"));
    ASSERT_FALSE(probe.Window().empty()) << "the window never showed";
    ASSERT_TRUE(WaitUntil([&] { return probe.Active(); })) << "the shown window has the focus";
    ASSERT_TRUE(probe.Sync('s'));
    ASSERT_TRUE(HoldButtonAwayFromCentre(probe)) << probe.Reports();

    pid_t other = Spawn({"xlogo"});
    std::string otherWindow;
    bool otherShown = WaitUntil([&] {
        otherWindow = CommandOutput("xdotool search --onlyvisible --name '^xlogo$' 2>/dev/null | head -n 1");
        return !otherWindow.empty();
    });
    EXPECT_TRUE(otherShown) << "xlogo (Debian's x11-apps) must be installed";
    if (otherShown) {
        Xdo("windowactivate --sync " + otherWindow);
        EXPECT_TRUE(WaitUntil([&] { return probe.LastMouse() == Centre; }))
            << "focus lost: the pointer back at the centre, the button up: " << probe.Reports();
        Xdo("mouseup 1");
        // One click on the window gives it the focus back and captures.
        size_t before = probe.Reports().size();
        Xdo("mousemove --window " + probe.Window() + " 700 600 click 1");
        EXPECT_TRUE(WaitUntil([&] { return probe.Active(); }));
        EXPECT_TRUE(probe.Sync('c'));
        Xdo("mousemove_relative -- -80 0");
        EXPECT_TRUE(WaitUntil([&] {
        MouseSeen m = probe.LastMouse();
        return m.x < 320 && m.buttons == 0;
    }))
            << "the focusing click captured the mouse: " << probe.Reports().substr(before);
        EXPECT_EQ(probe.Reports().find(",1\n", before), std::string::npos) << "the capturing click is no press";
    }
    if (other > 0) {
        kill(other, SIGTERM);
        waitpid(other, nullptr, 0);
    }
    EXPECT_EQ(probe.Finish(), 0);
}

TEST_F(WindowInput, CtrlF10LetsTheMouseGoUntilAClick) {
    Probe probe(FreshFolder("window-release"));
    ASSERT_FALSE(probe.Window().empty()) << "the window never showed";
    ASSERT_TRUE(WaitUntil([&] { return probe.Active(); }));
    ASSERT_TRUE(probe.Sync('s'));
    ASSERT_TRUE(HoldButtonAwayFromCentre(probe)) << probe.Reports();
    Xdo("key ctrl+F10");
    EXPECT_TRUE(WaitUntil([&] { return probe.LastMouse() == Centre; }))
        << "Ctrl+F10: the pointer back at the centre, the button up: " << probe.Reports();
    Xdo("mouseup 1 mousemove_relative -- 50 0");
    EXPECT_TRUE(probe.Sync('m'));
    EXPECT_EQ(probe.LastMouse(), Centre) << "a mouse let go moves nothing";
    size_t before = probe.Reports().size();
    Xdo("mousemove --window " + probe.Window() + " 700 600 click 1");
    EXPECT_TRUE(probe.Sync('c'));
    Xdo("mousemove_relative -- 50 0");
    EXPECT_TRUE(WaitUntil([&] {
        MouseSeen m = probe.LastMouse();
        return m.x > 320 && m.buttons == 0;
    }))
        << "a click takes the mouse again: " << probe.Reports().substr(before);
    EXPECT_EQ(probe.Reports().find(",1\n", before), std::string::npos) << "the capturing click is no press";
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_NE(probe.Reports().find("keys:smcq\n"), std::string::npos) << "Ctrl+F10 is the window's: " << probe.Reports();
}

}  // namespace
