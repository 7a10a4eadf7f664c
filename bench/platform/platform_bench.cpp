// The machine's costs: the CPU share of a program that paces itself on the
// real clock (goal: under 3 % of one core), and presenting one frame (its
// time, the display's own CPU time and the X server's).
// Needs an X display; starts Xvfb when there is none.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One presented frame of changing video memory in a window that fills an
// Xvfb screen of each size: 960 x 720, 1920 x 1080, 3840 x 2160, the frames
// one after the other (0) or 60 a second as a game that draws at that rate.
// The time is the display's own, from the start of drawing a frame until it
// has been handed on; cpu_us_per_frame is the display's CPU time and
// server_cpu_us_per_frame the X server's (its copy to the screen).
void PresentOneFrame(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), rate = int(state.range(2));
    testsupport::VirtualDisplay server(std::to_string(width) + "x" + std::to_string(height) + "x24");
    if (server.Name().empty()) return state.SkipWithError("no Xvfb");
    const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.Name().c_str(), 1);
    double cpu = 0, serverCpu = 0;
    for (auto _ : state) {
        // The CPU time of a run of 100 frames less that of a run of 1, so
        // that making the window and placing the picture cancel out.
        const double start = ProcessCpuSeconds(), serverStart = testsupport::ProcessCpuSeconds(server.Pid());
        const double one = machine::testing::PresentFrames(1, width, height, rate);
        const double middle = ProcessCpuSeconds(), serverMiddle = testsupport::ProcessCpuSeconds(server.Pid());
        const double seconds = machine::testing::PresentFrames(100, width, height, rate);
        if (one < 0 || seconds < 0) {
            state.SkipWithError("no display");
            break;
        }
        cpu += (ProcessCpuSeconds() - middle) - (middle - start);
        serverCpu += (testsupport::ProcessCpuSeconds(server.Pid()) - serverMiddle) - (serverMiddle - serverStart);
        state.SetIterationTime(seconds / 100);
    }
    state.counters["cpu_us_per_frame"] = 1e6 * cpu / (99 * double(state.iterations()));
    state.counters["server_cpu_us_per_frame"] = 1e6 * serverCpu / (99 * double(state.iterations()));
    if (previous.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", previous.c_str(), 1);
}
BENCHMARK(PresentOneFrame)
    ->ArgNames({"w", "h", "per_s"})
    ->ArgsProduct({{960}, {720}, {0, 60}})
    ->ArgsProduct({{1920}, {1080}, {0, 60}})
    ->ArgsProduct({{3840}, {2160}, {0, 60}})
    ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// A picture that changes 60 times a second, shown by the display process
// in a window that fills an Xvfb screen of each size: how many frames it
// presents a second (goal: all 60 at 3840 x 2160), and its CPU share.
void ChangingPicturePresents(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    testsupport::VirtualDisplay server(size + "x24");
    if (server.Name().empty()) return state.SkipWithError("no Xvfb");
    const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.Name().c_str(), 1);
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        // A home of its own: no remembered window place.
        const std::string home = "/tmp/change-probe-" + std::to_string(getpid());
        const std::string command = "mkdir -p " + home + " && HOME=" + home + " " + SKYVOX_BIN + "/change_probe 3 60 " + size + "; rm -rf " + home;
        FILE* pipe = popen(command.c_str(), "r");
        int changes = 0;
        long long presented = 0;
        double wall = 1, display = 0;
        if (!pipe || std::fscanf(pipe, "%d %lld %lf %lf", &changes, &presented, &wall, &display) != 4) {
            state.SkipWithError("change_probe did not run");
            if (pipe) pclose(pipe);
            break;
        }
        pclose(pipe);
        state.counters["changes_per_s"] = changes / wall;
        state.counters["presents_per_s"] = double(presented) / wall;
        state.counters["display_cpu_pct"] = 100 * display / wall;
    }
    if (previous.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", previous.c_str(), 1);
}
BENCHMARK(ChangingPicturePresents)->Args({960, 720})->Args({3840, 2160})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
