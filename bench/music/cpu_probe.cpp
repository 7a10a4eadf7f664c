// Stands in for clipshow in the CPU benchmark: waits `SKYVOX_PROBE_SECONDS`
// (default 3) of real time while its parent's music plays, then writes the
// CPU seconds that the parent used meanwhile and the wall seconds to
// "cpu.txt".
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "clock.h"
#include "programs.h"
#include "virtual_display.h"


int main() {
    machine::StartMachine("clipshow");
    const char* text = std::getenv("SKYVOX_PROBE_SECONDS");
    double seconds = text ? std::atof(text) : 3.0;
    pid_t parent = getppid();
    // Let the device settle first.
    machine::Pause(0.3);
    double before = testsupport::ProcessCpuSeconds(parent);
    auto start = std::chrono::steady_clock::now();
    machine::Pause(seconds);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = testsupport::ProcessCpuSeconds(parent) - before;
    std::ofstream("cpu.txt") << used << ' ' << wall << '\n';
    machine::EndProgram(0);
}
