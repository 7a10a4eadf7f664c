// The machine's costs: the CPU share of a program that paces itself on the
// real clock (goal: under 3 % of one core), and presenting one frame.
// Needs an X display; starts Xvfb when there is none.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "machine_testing.h"
#include "virtual_display.h"

namespace {

void EnsureDisplay() {
    if (std::getenv("DISPLAY")) return;
    static testsupport::VirtualDisplay server;
    setenv("DISPLAY", server.Name().c_str(), 1);
}

void PacingCpuShare(benchmark::State& state) {
    EnsureDisplay();
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        std::string command = std::string(SKYVOX_BIN) + "/pace_probe 3";
        FILE* pipe = popen(command.c_str(), "r");
        int frames = 0;
        double wall = 1, own = 0, display = 0;
        if (!pipe || std::fscanf(pipe, "%d %lf %lf %lf", &frames, &wall, &own, &display) != 4) {
            state.SkipWithError("pace_probe did not run");
            if (pipe) pclose(pipe);
            return;
        }
        pclose(pipe);
        state.counters["frames_per_s"] = frames / wall;
        state.counters["program_cpu_pct"] = 100 * own / wall;
        state.counters["display_cpu_pct"] = 100 * display / wall;
    }
}
BENCHMARK(PacingCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void PresentOneFrame(benchmark::State& state) {
    EnsureDisplay();
    for (auto _ : state) {
        double seconds = machine::testing::PresentFrames(100);
        if (seconds < 0) {
            state.SkipWithError("no display");
            return;
        }
        state.SetIterationTime(seconds / 100);
    }
}
BENCHMARK(PresentOneFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
