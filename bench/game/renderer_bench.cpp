// The view over the real world, without the pacing: every stride, at spots
// and headings chosen to be costly (long rays over hills and towns, looking
// across the map) and at the start.  The goal is the worst of them.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine_testing.h"
#include "renderer.h"
#include "screen.h"
#include "world.h"

namespace {

struct Spot {
    int32_t x, y;
    int16_t heading, altitude;
};
const Spot Spots[] = {
    {150000, 150000, 850, -9},   // the start
    {375000, 375000, 0, -9},     // the middle, looking along y
    {375000, 375000, 450, -127}, // the middle, low, looking along x
    {600000, 200000, 1125, -9},  // over the towns, diagonal
    {250000, 600000, 1575, -51},
    {660000, 660000, 225, -7},   // a corner, looking in
};

world::World& RealWorld() {
    static std::unique_ptr<world::World> built = [] {
        machine::testing::ResetMachine("09:30:00.00");
        machine::SetMode(machine::Mode::Vga256);
        auto w = std::make_unique<world::World>();
        world::BuildWorld(*w);
        return w;
    }();
    return *built;
}

void BM_RenderView(benchmark::State& state) {
    world::World& w = RealWorld();
    const Spot spot = Spots[state.range(1)];
    w.player = {spot.x, spot.y, spot.heading, 30, spot.altitude};
    world::BuildScaleTables(w.tables, spot.altitude);
    view::View view;
    view.ColumnStep = int16_t(state.range(0));
    world::TargetState targets;
    targets.LastTarget = 2;
    for (int i = 0; i < 3; ++i) targets.Targets[size_t(i)] = {spot.x + 9000 * (i - 1), spot.y - 20000, 0, 0, };
    view::RenderView(view, w, targets);  // builds the layout for this level
    for (auto _ : state) {
        view::RenderView(view, w, targets);
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}
BENCHMARK(BM_RenderView)->ArgsProduct({{1, 2, 4}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMicrosecond);

// A change of flight level rebuilds the renderer's layout on the next frame.
void BM_RenderViewAfterLevelChange(benchmark::State& state) {
    world::World& w = RealWorld();
    w.player = {150000, 150000, 850, 30, -9};
    view::View view;
    view.ColumnStep = 1;
    world::TargetState targets;
    int16_t level = -9;
    for (auto _ : state) {
        level = int16_t(level == -9 ? -11 : -9);
        world::BuildScaleTables(w.tables, level);
        view::RenderView(view, w, targets);
    }
}
BENCHMARK(BM_RenderViewAfterLevelChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
