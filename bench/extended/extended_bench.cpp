// Extended against the x87's own long double, side by side in one run: the
// parts of the world build and of a frame that compute in the extended
// format, each beside a long double copy of the same code (the copies are
// the reference, kept only here), and the world build as a whole.
// Goal: each Extended figure at the long double one or better; the world
// build under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "canvas.h"
#include "extended.h"
#include "machine_testing.h"
#include "renderer.h"
#include "rounding.h"
#include "screen.h"
#include "target_state.h"
#include "world.h"
#include "world_support.h"

namespace {

// The scale tables as they were computed with long double.
void BuildScaleTablesLongDouble(world::Tables& tables, int16_t altitude) {
    const auto n = int16_t(40 * altitude + 8000);
    for (int i = 1; i < int(tables.DepthScale.size()); ++i)
        tables.DepthScale[size_t(i)] = int16_t(std::nearbyintl((long double)(double(n) / i)));
    const long double q = (long double)altitude / 60;
    const long double d = 1.5L - q;
    for (int i = 0; i < int(tables.ShapeHeight.size()); ++i)
        tables.ShapeHeight[size_t(i)] = int16_t(std::nearbyintl(i * d));
}

// The line's steps, as DrawLine computes them, both ways.
int64_t LineSteps(int dx, int dy) {
    const int steps = std::max(std::abs(dx), std::abs(dy));
    int64_t sum = 0;
    for (int i = 0; i <= steps; ++i)
        sum += machine::RoundNearest(machine::Extended(dx) * i / steps) +
               machine::RoundNearest(machine::Extended(dy) * i / steps);
    return sum;
}
int64_t LineStepsLongDouble(int dx, int dy) {
    const int steps = std::max(std::abs(dx), std::abs(dy));
    int64_t sum = 0;
    for (int i = 0; i <= steps; ++i)
        sum += int64_t(std::nearbyintl((long double)dx * i / steps)) +
               int64_t(std::nearbyintl((long double)dy * i / steps));
    return sum;
}

const int16_t Levels[] = {-127, -115, -51, -9, -7};

void BM_ScaleTables_Extended(benchmark::State& state) {
    world::Tables tables;
    for (auto _ : state) {
        for (int16_t level : Levels) world::BuildScaleTables(tables, level);
        benchmark::DoNotOptimize(tables.ShapeHeight.data());
    }
}
void BM_ScaleTables_LongDouble(benchmark::State& state) {
    world::Tables tables;
    for (auto _ : state) {
        for (int16_t level : Levels) BuildScaleTablesLongDouble(tables, level);
        benchmark::DoNotOptimize(tables.ShapeHeight.data());
    }
}
BENCHMARK(BM_ScaleTables_Extended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleTables_LongDouble)->Unit(benchmark::kMicrosecond);

void BM_LineSteps_Extended(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LineSteps(319, -113));
}
void BM_LineSteps_LongDouble(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LineStepsLongDouble(319, -113));
}
BENCHMARK(BM_LineSteps_Extended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineSteps_LongDouble)->Unit(benchmark::kMicrosecond);

world::World& RealWorld() {
    static std::unique_ptr<world::World> built = testsupport::BuildWorldAt("09:30:00.00");
    return *built;
}

// A frame after a change of flight level: the tables, then the view.
template <void (*Build)(world::Tables&, int16_t)>
void FrameAfterLevelChange(benchmark::State& state) {
    world::World& w = RealWorld();
    w.player = {150000, 150000, 850, 30, -9};
    view::View view;
    view.ColumnStep = 1;
    world::TargetState targets;
    int16_t level = -9;
    for (auto _ : state) {
        level = int16_t(level == -9 ? -115 : -9);
        Build(w.tables, level);
        view::RenderView(view, w, targets);
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}
void BM_FrameAfterLevelChange_Extended(benchmark::State& state) {
    FrameAfterLevelChange<world::BuildScaleTables>(state);
}
void BM_FrameAfterLevelChange_LongDouble(benchmark::State& state) {
    FrameAfterLevelChange<BuildScaleTablesLongDouble>(state);
}
BENCHMARK(BM_FrameAfterLevelChange_Extended)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterLevelChange_LongDouble)->Unit(benchmark::kMicrosecond);

// The whole world build is BM_BuildWorld in bench/world; its long double
// counterpart is the earlier worlddump, timed as a process beside this one's.

}  // namespace
