// Paces itself on the real clock for a few seconds, as the game and the
// intro do (a busy loop that reads the clock), drawing a little each tick;
// then prints the CPU seconds that it and the display process used.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "clock.h"
#include "input.h"
#include "programs.h"
#include "screen.h"
#include "state.h"
#include "virtual_display.h"


int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    machine::StartMachine("skyvox");
    machine::SetMode(machine::Mode::Vga256);
    int frames = 0;
    int64_t start = machine::ElapsedMicros();
    float last = machine::Timer();
    while (machine::ElapsedMicros() - start < int64_t(seconds * 1e6)) {
        float now;
        while ((now = machine::Timer()) == last) {}
        last = now;
        machine::VideoMemory()[frames % 64000] = uint8_t(frames);
        machine::Inkey();
        ++frames;
    }
    double wall = double(machine::ElapsedMicros() - start) / 1e6;
    double own = testsupport::ProcessCpuSeconds(getpid());
    double display = testsupport::ProcessCpuSeconds(machine::State().displayPid);
    std::printf("%d %.6f %.6f %.6f\n", frames, wall, own, display);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
