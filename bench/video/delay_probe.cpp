// Calibrates on the real clock as clipshow does, then runs DelayMs (100)
// a number of times; prints the mean and the worst length in milliseconds
// and the share of one core the delays used.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "clock.h"
#include "player.h"
#include "programs.h"
#include "screen.h"

namespace {
double CpuSeconds() {
    struct rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    machine::StartMachine("clipshow");
    machine::SetMode(machine::Mode::Vga256);
    video::PlayerState state;
    video::GetSpeed(state);
    double total = 0, worst = 0, cpu = CpuSeconds();
    for (int i = 0; i < runs; ++i) {
        int64_t start = machine::ElapsedMicros();
        video::DelayMs(state, 100);
        double ms = double(machine::ElapsedMicros() - start) / 1000;
        total += ms;
        worst = std::max(worst, std::fabs(ms - 100));
    }
    cpu = CpuSeconds() - cpu;
    std::printf("%d %.3f %.3f %.4f\n", state.SpeedCount, total / runs, worst, 100 * cpu / (total / 1000));
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
