// Stands in for clipshow where a test needs to know exactly when the child
// ran: waits for a key, then a quarter second (a fade), and writes the
// virtual times of its start and its end to "probe.txt".
#include <fstream>

#include "machine.h"

int main() {
    machine::StartMachine("clipshow");
    int64_t start = machine::ElapsedMicros();
    while (machine::Inkey().empty()) {}
    machine::Pause(0.25);
    int64_t end = machine::ElapsedMicros();
    std::ofstream("probe.txt") << start << ' ' << end << '\n';
    machine::EndProgram(0);
}
