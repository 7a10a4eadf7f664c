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

#include "machine.h"

namespace {

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main() {
    machine::StartMachine("clipshow");
    const char* text = std::getenv("SKYVOX_PROBE_SECONDS");
    double seconds = text ? std::atof(text) : 3.0;
    pid_t parent = getppid();
    // Let the device settle first.
    machine::Pause(0.3);
    double before = CpuSeconds(parent);
    auto start = std::chrono::steady_clock::now();
    machine::Pause(seconds);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = CpuSeconds(parent) - before;
    std::ofstream("cpu.txt") << used << ' ' << wall << '\n';
    machine::EndProgram(0);
}
