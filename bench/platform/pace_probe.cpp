// Paces itself on the real clock for a few seconds, as the game and the
// intro do (a busy loop that reads the clock), drawing a little each tick;
// then prints the CPU seconds that it and the display process used.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "machine.h"
#include "state.h"

namespace {

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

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
    double own = ProcessCpuSeconds(getpid());
    double display = ProcessCpuSeconds(machine::State().displayPid);
    std::printf("%d %.6f %.6f %.6f\n", frames, wall, own, display);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
