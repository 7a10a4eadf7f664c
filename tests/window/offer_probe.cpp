// Draws pictures in a real window and reports what the display process made
// of them, read from the run's state (white-box):
//   "presented WAIT N": of Pictures pictures, each followed by one wait of
//     that kind (pause, clock, key), how many the display presented;
//   "wakes WAIT N": how often the display's main thread woke during one
//     second of that wait, the picture holding still;
//   "unoffered N": 1 when a picture that no machine call followed was
//     presented within two seconds, else 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "clock.h"
#include "input.h"
#include "programs.h"
#include "screen.h"
#include "state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Pictures = 10;

void Draw(uint8_t colour) { std::memset(machine::VideoMemory(), colour, 320 * 200); }

// Waits of the kinds a program uses, about `seconds` long.
void Wait(const std::string& kind, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    if (kind == "pause") return machine::Pause(seconds);
    while (Clock::now() < until) {
        if (kind == "key") {
            machine::Inkey();
            continue;
        }
        const float reading = machine::Timer();  // the game's pacing: the next tick
        while (machine::Timer() == reading) {}
    }
}

long DisplayWakes() {
    std::ifstream status("/proc/" + std::to_string(machine::State().displayPid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

}  // namespace

int main() {
    machine::StartMachine("skyvox");
    machine::SetMode(machine::Mode::Vga256);
    machine::Pause(0.5);  // the window shows
    const std::atomic<int64_t>& presented = machine::State().framesPresented;
    uint8_t colour = 1;
    for (const char* kind : {"pause", "clock", "key"}) {
        const int64_t before = presented.load();
        for (int i = 0; i < Pictures; ++i) {
            Draw(colour = uint8_t(colour % 2 + 1));
            Wait(kind, 0.1);
        }
        std::printf("presented %s %lld\n", kind, static_cast<long long>(presented.load() - before));
    }
    for (const char* kind : {"pause", "clock"}) {
        const long before = DisplayWakes();
        Wait(kind, 1.0);
        std::printf("wakes %s %ld\n", kind, DisplayWakes() - before);
    }
    const int64_t before = presented.load();
    Draw(3);
    const auto start = Clock::now();
    while (presented.load() == before && Clock::now() - start < std::chrono::seconds(2)) {}
    std::printf("unoffered %d\n", presented.load() != before ? 1 : 0);
    std::fflush(stdout);
    machine::SetMode(machine::Mode::Text);
    machine::EndProgram(0);
}
