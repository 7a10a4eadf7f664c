// Changes the whole picture a given number of times a second on the real
// clock for a few seconds in a window of a given size, then prints how many changes it made, how many
// frames the display presented meanwhile, the seconds, and the CPU seconds
// of the display process.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "programs.h"
#include "screen.h"
#include "settings.h"
#include "state.h"
#include "virtual_display.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 60;
    machine::Settings settings;
    std::string error;
    if (argc > 3 && !machine::ApplySetting(settings, "size", argv[3], error)) return std::fprintf(stderr, "%s\n", error.c_str()), 2;
    machine::UseSettings(settings);
    machine::StartMachine("skyvox");
    machine::SetMode(machine::Mode::Vga256);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window shows
    machine::SharedState& state = machine::State();
    const int64_t presentedBefore = state.framesPresented.load();
    const double cpuBefore = testsupport::ProcessCpuSeconds(state.displayPid);
    const auto start = std::chrono::steady_clock::now();
    auto due = start;
    int changes = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        due += std::chrono::microseconds(1000000 / perSecond);
        std::this_thread::sleep_until(due);
        std::memset(machine::VideoMemory(), changes % 256, 320 * 200);
        machine::VideoMemory()[changes % 64000] = uint8_t(changes + 1);  // never the same picture twice running
        ++changes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last change is shown
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %lld %.6f %.6f\n", changes, static_cast<long long>(state.framesPresented.load() - presentedBefore), wall,
                testsupport::ProcessCpuSeconds(state.displayPid) - cpuBefore);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
