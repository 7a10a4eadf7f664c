// The music's costs: mixing one second of vx.gdm at 44.1 kHz stereo (goal:
// under 10 ms, and faster per second of music than openmpt123 --render of the
// same module), and the CPU share of tunegate's process while its music plays
// into SDL's audio in real time and its main thread waits for the child
// (goal: under 2 % of one core).  The CPU benchmark needs an X display for
// the machine's window and starts Xvfb when there is none; SDL's "disk"
// audio driver stands in for a sound card and paces itself in real time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "song_module.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;

const fs::path Bin = SKYVOX_BIN;
constexpr int32_t Rate = 44100, Block = 1024;

fs::path Scratch(const std::string& name) {
    fs::path folder = fs::temp_directory_path() / ("skyvox-music-bench-" + std::to_string(getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

bool LoadModule(kit::SongMixer& song) {
    int fd = open((Bin / "vx.gdm").c_str(), O_RDONLY);
    uint8_t header[kit::ModuleHeaderSize];
    bool loaded = kit::LoadSongImage(int16_t(fd), 0, song, header) == kit::ModuleLoaded;
    if (fd >= 0) close(fd);
    return loaded;
}

void MixOneSecond(benchmark::State& state) {
    kit::SongMixer song;
    if (!LoadModule(song)) {
        state.SkipWithError("vx.gdm does not load");
        return;
    }
    std::vector<int16_t> samples(Block * 2);
    for (auto _ : state) {
        for (int32_t done = 0; done < Rate; done += Block)
            kit::MixSong(song, samples.data(), std::min(Block, Rate - done));
        benchmark::DoNotOptimize(samples.data());
    }
    kit::FreeSong(song);
}
BENCHMARK(MixOneSecond)->Unit(benchmark::kMillisecond);

// openmpt123 renders the whole tune (until it loops) to a file: its time
// for each second of music, start-up and writing included.
void OpenmptRenderOneSecond(benchmark::State& state) {
    kit::SongMixer song;
    if (!LoadModule(song)) {
        state.SkipWithError("vx.gdm does not load");
        return;
    }
    double seconds = kit::SongSeconds(song);
    kit::FreeSong(song);
    fs::path folder = Scratch("render");
    fs::copy_file(Bin / "vx.gdm", folder / "vx.gdm");
    std::string command = "openmpt123 --quiet --render --force --samplerate 44100 --channels 2 --no-float " +
                          (folder / "vx.gdm").string() + " >/dev/null 2>&1";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("openmpt123 did not run");
            return;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall / seconds);
    }
    state.counters["song_seconds"] = seconds;
}
BENCHMARK(OpenmptRenderOneSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void EnsureDisplay() {
    if (std::getenv("DISPLAY")) return;
    static testsupport::VirtualDisplay server;
    setenv("DISPLAY", server.Name().c_str(), 1);
}

// tunegate with the real SDL back-end, a child that waits three seconds of
// real time, and the CPU that tunegate's process used meanwhile.
void TunegateCpuShare(benchmark::State& state) {
    EnsureDisplay();
    fs::path folder = Scratch("cpu");
    fs::copy_file(Bin / "tunegate", folder / "tunegate");
    fs::copy_file(Bin / "cpu_probe", folder / "clipshow");
    for (const char* file : {"vx.gdm", "SB16.MSE", "MSE.CFG"}) fs::copy_file(Bin / file, folder / file);
    unsetenv("SKYVOX_VIDEO");
    unsetenv("SKYVOX_MACHINE_FD");
    unsetenv("SKYVOX_AUDIO");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "sound.raw").c_str(), 1);
    for (auto _ : state) {
        std::string command = "cd " + folder.string() + " && ./tunegate >out.txt 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tunegate did not run");
            return;
        }
        std::ifstream result(folder / "cpu.txt");
        double used = -1, wall = 0;
        if (!(result >> used >> wall) || wall <= 0) {
            state.SkipWithError("the child did not report (no sound device?)");
            return;
        }
        state.counters["tunegate_cpu_pct"] = 100 * used / wall;
        state.counters["sound_bytes_per_s"] = double(fs::file_size(folder / "sound.raw")) / (wall + 0.3);
    }
}
BENCHMARK(TunegateCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(fs::temp_directory_path() / ("skyvox-music-bench-" + std::to_string(getpid())));
}
