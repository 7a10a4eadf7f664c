// Stands in for clipshow where a test needs to know exactly when the child
// ran: waits for a key (or, with SKYVOX_PROBE_WAIT, that many seconds), then
// a quarter second (a fade), and writes the virtual times of its start and
// its end to "probe.txt".
#include <cstdlib>
#include <fstream>

#include "clock.h"
#include "input.h"
#include "programs.h"

int main() {
    machine::StartMachine("clipshow");
    int64_t start = machine::ElapsedMicros();
    if (const char* wait = std::getenv("SKYVOX_PROBE_WAIT")) {
        machine::Pause(std::atof(wait));
    } else {
        while (machine::Inkey().empty()) {}
    }
    machine::Pause(0.25);
    int64_t end = machine::ElapsedMicros();
    std::ofstream("probe.txt") << start << ' ' << end << '\n';
    machine::EndProgram(0);
}
