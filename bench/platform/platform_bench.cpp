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

namespace {

pid_t server = -1;

void EnsureDisplay() {
    if (std::getenv("DISPLAY") || server > 0) return;
    server = fork();
    if (server == 0) {
        execlp("Xvfb", "Xvfb", ":89", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    setenv("DISPLAY", ":89", 1);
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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}
