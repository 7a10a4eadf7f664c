// Shows a known picture in a real window and reports what the machine gets:
// left half colour 4, right half colour 2, a white bar at the top.  Like the
// game it makes one pass a clock tick and takes at most one key a pass, so
// that keys coming faster than that fill the type-ahead buffer.  Each pass
// reports a key taken and a change of the mouse or of the beep count at once
// ("seen ..." lines, for a test that polls); the end reports all keys taken,
// the last mouse reading and the beeps.
// `window_probe text`: prints a line in the text mode and ends.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "clock.h"
#include "input.h"
#include "programs.h"
#include "screen.h"
#include "text.h"

namespace {

struct MouseReading {
    int16_t x = -1, y = -1, buttons = -1;
    bool operator!=(const MouseReading& o) const { return x != o.x || y != o.y || buttons != o.buttons; }
};

MouseReading ReadMouse() {
    int16_t ax = 3, bx = 0, cx = 0, dx = 0;
    machine::MouseInterrupt(ax, bx, cx, dx);
    return {cx, dx, bx};
}

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// An extended key as <scan code>.
std::string KeyName(const std::string& key) {
    if (key.size() == 1) return key;
    char name[8];
    std::snprintf(name, sizeof name, "<%d>", int(uint8_t(key[1])));
    return name;
}

void WaitForTick() {
    float now = machine::Timer();
    while (machine::Timer() == now) machine::Pause(0.002);
}

}  // namespace

int main(int argc, char** argv) {
    machine::StartMachine("skyvox");
    if (argc > 1 && std::strcmp(argv[1], "text") == 0) {
        machine::SetTextColour(7);
        machine::Print("Bad command or file name", true);
        machine::EndProgram(0);
    }
    machine::SetMode(machine::Mode::Vga256);
    uint8_t* video = machine::VideoMemory();
    for (int y = 0; y < 200; ++y) {
        std::memset(video + y * 320, 4, 160);
        std::memset(video + y * 320 + 160, 2, 160);
    }
    std::memset(video, 15, 320 * 10);
    int16_t ax = 0, bx = 0, cx = 0, dx = 0;
    machine::MouseInterrupt(ax, bx, cx, dx);
    Report("shown\n");
    std::string keys;
    MouseReading mouse;
    int64_t beeps = 0;
    float start = machine::Timer();
    while (machine::Timer() - start < 30.0f) {
        WaitForTick();
        // The key first: the display applies events in order, so a mouse
        // reading after a key has every motion that came before the key.
        std::string key = machine::Inkey();
        if (!key.empty()) {
            keys += KeyName(key);
            Report("seen key %s\n", KeyName(key).c_str());
        }
        MouseReading now = ReadMouse();
        if (now != mouse) {
            mouse = now;
            Report("seen mouse %d,%d,%d\n", mouse.x, mouse.y, mouse.buttons);
        }
        if (machine::BeepCount() != beeps) {
            beeps = machine::BeepCount();
            Report("seen beeps %lld\n", static_cast<long long>(beeps));
        }
        if (key == "q") break;
    }
    Report("keys:%s\nmouse:%d,%d,%d\nbeeps:%lld\n", keys.c_str(), mouse.x, mouse.y, mouse.buttons,
           static_cast<long long>(beeps));
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(keys.empty() ? 1 : 0);
}
