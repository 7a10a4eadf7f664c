// The clip's costs: reading one 106 x 86 frame and drawing it, beside
// ffmpeg's own decode of the same clip per frame (goal: ours below it), and
// DelayMs (100) on the real clock (goal: 100 ms within 5 %, under 3 % of
// one core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avi_reader.h"

namespace {

const std::string Clip = std::string(SKYVOX_BIN) + "/Test.avi";

// Opens the clip for one benchmark and closes it when the benchmark returns, also on an early
// return. The caller must check ok before using the clip; first keeps the position that
// FindMovieList left, so that a loop can go back to it.
struct OpenMovie {
    video::AviClip clip;
    int64_t first = 0;
    bool ok = false;
    OpenMovie() {
        ok = video::OpenClip(clip, Clip) && video::FindMovieList(clip);
        first = clip.Position;
    }
    ~OpenMovie() { video::CloseClip(clip); }
};

void ReadChunkOfOneFrame(benchmark::State& state) {
    OpenMovie movie;
    if (!movie.ok) return state.SkipWithError("no clip");
    video::ClipFrame frame;
    for (auto _ : state) {
        // Back to the same place before each read, so every pass times the same chunk.
        movie.clip.Position = movie.first;
        benchmark::DoNotOptimize(video::ReadChunk(movie.clip, frame));
    }
}
BENCHMARK(ReadChunkOfOneFrame)->Unit(benchmark::kMicrosecond);

void DrawOneFrame(benchmark::State& state) {
    OpenMovie movie;
    if (!movie.ok) return state.SkipWithError("no clip");
    video::ClipFrame frame;
    // Read once before the loop, so that only the drawing is timed.
    video::ReadChunk(movie.clip, frame);
    static uint8_t screen[320 * 200];
    for (auto _ : state) {
        video::DrawFrame(frame, screen);
        // Makes the compiler treat the screen's bytes as read, so it cannot drop the stores being
        // measured.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DrawOneFrame)->Unit(benchmark::kMicrosecond);

void ReadAndDrawOneFrame(benchmark::State& state) {
    OpenMovie movie;
    if (!movie.ok) return state.SkipWithError("no clip");
    video::ClipFrame frame;
    static uint8_t screen[320 * 200];
    for (auto _ : state) {
        movie.clip.Position = movie.first;
        video::ReadChunk(movie.clip, frame);
        video::DrawFrame(frame, screen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ReadAndDrawOneFrame)->Unit(benchmark::kMicrosecond);

// ffmpeg's "rtime" for the whole clip, divided by its frames.
void FfmpegDecodeOneFrame(benchmark::State& state) {
    OpenMovie movie;
    if (!movie.ok || movie.clip.TotalFrames <= 0) return state.SkipWithError("no clip");
    // ffmpeg reports on stderr, hence the 2>&1 to bring it into the pipe; the raw frames go to
    // /dev/null, so no disk write is timed.
    std::string command = "ffmpeg -nostdin -benchmark -i '" + Clip + "' -f rawvideo -pix_fmt pal8 -y /dev/null 2>&1";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return state.SkipWithError("no ffmpeg");
        char line[512];
        double rtime = -1;
        while (std::fgets(line, sizeof line, pipe)) {
            // The number starts after the six characters of "rtime=", and atof stops at the unit
            // behind it: "rtime=0.050s" gives 0.05. If several lines match, the last one counts;
            // if none does, rtime stays -1.
            if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
        }
        pclose(pipe);
        if (rtime < 0) return state.SkipWithError("ffmpeg gave no rtime");
        // A run of 0.05 s over 100 frames would count as 500 microseconds a frame.
        state.SetIterationTime(rtime / movie.clip.TotalFrames);
    }
}
BENCHMARK(FfmpegDecodeOneFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// A real machine without a window: SDL's dummy video driver.
void DelayMs100OnTheRealClock(benchmark::State& state) {
    // The probe inherits this environment through popen, so it has to be set before the loop.
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        std::string command = std::string(SKYVOX_BIN) + "/delay_probe 20";
        FILE* pipe = popen(command.c_str(), "r");
        int speed = 0;
        double mean = 0, worst = 0, cpu = 0;
        // The order is that of delay_probe's printf: speed count, mean, worst distance from 100
        // ms, CPU percentage.
        if (!pipe || std::fscanf(pipe, "%d %lf %lf %lf", &speed, &mean, &worst, &cpu) != 4) {
            if (pipe) pclose(pipe);
            return state.SkipWithError("delay_probe did not run");
        }
        pclose(pipe);
        // Manual time is in seconds, the mean in milliseconds. One iteration is enough, as the
        // probe already averages 20 delays.
        state.SetIterationTime(mean / 1000);
        state.counters["speed_count"] = speed;
        state.counters["worst_off_ms"] = worst;
        state.counters["cpu_pct"] = cpu;
    }
}
BENCHMARK(DelayMs100OnTheRealClock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
