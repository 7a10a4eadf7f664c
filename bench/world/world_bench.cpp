// The world build between intro and game (seeding to the town tile): the
// player waits for it on a black screen, so it must not be noticeable.
// Goal: under 5 ms in Release on a current x86-64 core.
#include <benchmark/benchmark.h>

#include <memory>

#include "canvas.h"
#include "machine_testing.h"
#include "screen.h"
#include "world.h"

namespace {

void BM_BuildWorld(benchmark::State& state) {
    machine::testing::ResetMachine();
    auto w = std::make_unique<world::World>();
    for (auto _ : state) {
        world::BuildWorld(*w);
        benchmark::DoNotOptimize(w->terrain.TownTile.data());
    }
}
BENCHMARK(BM_BuildWorld)->Unit(benchmark::kMillisecond);

// The largest part: 501 mounds at 18 points each, some fifty thousand rings.
void BM_GroundAndTown(benchmark::State& state) {
    machine::testing::ResetMachine();
    machine::SetMode(machine::Mode::Vga256);
    auto w = std::make_unique<world::World>();
    for (auto _ : state) {
        w->random.Seed(43200.0f);
        world::BuildGroundAndTown(w->terrain, w->random);
        benchmark::DoNotOptimize(w->terrain.TownTile.data());
    }
}
BENCHMARK(BM_GroundAndTown)->Unit(benchmark::kMillisecond);

void BM_ShapeTiles(benchmark::State& state) {
    machine::testing::ResetMachine();
    machine::SetMode(machine::Mode::Vga256);
    auto w = std::make_unique<world::World>();
    for (auto _ : state) {
        world::BuildShapeTiles(w->terrain);
        benchmark::DoNotOptimize(w->terrain.ShapeTile.data());
    }
}
BENCHMARK(BM_ShapeTiles)->Unit(benchmark::kMillisecond);

}  // namespace
