// The CPU share of a whole run of skyvox flying forward for 20 s, every
// process of the run together: in a 960 x 720 window on Xvfb (the display
// process included; the X server's own share is not in it, it is reported on
// its own) against the same run headless (its virtual 20 s).  Goal: the
// window's run under 2 % of a core.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "virtual_display.h"

namespace fs = std::filesystem;

namespace {

constexpr double FlightSeconds = 20;

fs::path GameFolder() {
    const fs::path folder = fs::temp_directory_path() / ("flight-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // FLIGHT_BENCH_SKYVOX: another build's skyvox, to set beside this one's.
    const char* other = std::getenv("FLIGHT_BENCH_SKYVOX");
    fs::copy_file(other ? fs::path(other) : fs::path(SKYVOX_BIN) / "skyvox", folder / "skyvox", fs::copy_options::overwrite_existing);
    return folder;
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

pid_t ChildOf(pid_t parent) {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close != std::string::npos && std::atoi(text.c_str() + close + 4) == parent) found = pid;
    }
    if (proc) closedir(proc);
    return found;
}

pid_t StartSkyvox(const fs::path& folder, bool headless) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A home of its own: the default window, not one that a player's (or
    // another test's) remembered place and settings would give.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    if (headless) {
        std::ofstream(folder / "flight.txt") << "1 mouse 320 60\n" << 1 + FlightSeconds << " key ESC\n";
        setenv("SKYVOX_VIDEO", "headless", 1);
        setenv("SKYVOX_INPUT", "flight.txt", 1);
    }
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl("./skyvox", "skyvox", nullptr);
    _exit(127);
}

void System(const std::string& command) {
    if (std::system(command.c_str()) != 0) {}
}

void FlightCpuShare(benchmark::State& state) {
    const bool headless = state.range(0) != 0;
    static testsupport::VirtualDisplay server("1280x1024x24");
    if (!headless) {
        if (server.Name().empty()) return state.SkipWithError("no Xvfb");
        setenv("DISPLAY", server.Name().c_str(), 1);
    }
    const fs::path folder = GameFolder();
    for (auto _ : state) {
        const double before = ChildrenCpuSeconds();
        const pid_t game = StartSkyvox(folder, headless);
        double share = 0;
        if (headless) {
            waitpid(game, nullptr, 0);
            share = (ChildrenCpuSeconds() - before) / (1 + FlightSeconds);
        } else {
            const auto start = std::chrono::steady_clock::now();
            const double serverBefore = testsupport::ProcessCpuSeconds(server.Pid());
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // Forward: the pointer up from the centre, as the script's mouse 320 60.
            System("xdotool search --sync --onlyvisible --name '^skyvox$' windowfocus --sync >/dev/null 2>&1; "
                   "xdotool mousemove_relative --sync -- 0 -150 >/dev/null 2>&1");
            std::this_thread::sleep_until(start + std::chrono::duration<double>(1 + FlightSeconds));
            const pid_t display = ChildOf(game);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double own = testsupport::ProcessTreeCpuSeconds(game);
            const double shown = display > 0 ? testsupport::ProcessTreeCpuSeconds(display) : 0;
            share = (own + shown) / seconds;
            state.counters["display_cpu_pct"] = 100 * shown / seconds;
            state.counters["programs_cpu_pct"] = 100 * own / seconds;
            state.counters["xserver_cpu_pct"] = 100 * (testsupport::ProcessCpuSeconds(server.Pid()) - serverBefore) / seconds;
            System("xdotool key Escape >/dev/null 2>&1");
            for (int i = 0; i < 50 && waitpid(game, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(game, nullptr, WNOHANG) == 0) kill(game, SIGKILL), waitpid(game, nullptr, 0);
        }
        state.counters["run_cpu_pct"] = 100 * share;
    }
    fs::remove_all(folder);
}
BENCHMARK(FlightCpuShare)->Arg(0)->Arg(1)->ArgName("headless")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
