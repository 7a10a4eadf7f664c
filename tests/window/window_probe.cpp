// Shows a known picture in a real window and reports the keys it gets:
// left half colour 4, right half colour 2, a white bar at the top.
// `window_probe text`: prints a line in the text mode and ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "machine.h"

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
    std::printf("shown\n");
    std::fflush(stdout);
    std::string keys;
    float start = machine::Timer();
    while (machine::Timer() - start < 30.0f) {
        std::string key = machine::Inkey();
        if (key.empty()) continue;
        keys += key.size() == 1 ? key : "<" + std::to_string(int(key[1])) + ">";
        if (key == "q") break;
    }
    ax = 3;
    machine::MouseInterrupt(ax, bx, cx, dx);
    std::printf("keys:%s\nmouse:%d,%d,%d\n", keys.c_str(), cx, dx, bx);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(keys.empty() ? 1 : 0);
}
