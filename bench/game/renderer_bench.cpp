// The view over the real world, without the pacing, side by side with two
// peers in the same run: the classic voxel-space loop over the world
// flattened once into one height-and-colour map (the speed to beat; it draws
// no targets and samples the flat map, not the cells), and the plain
// algorithm the tests hold the renderer against.  Every stride, at spots and
// headings chosen to be costly (long rays over hills and towns, looking
// across the map), at the start, and low; and the frame after a change of
// flight level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fixture.h"
#include "machine_testing.h"
#include "renderer.h"
#include "screen.h"
#include "world.h"
#include "world_support.h"

namespace {

struct Spot {
    int32_t x, y;
    int16_t heading, altitude;
};
const Spot Spots[] = {
    {150000, 150000, 850, -9},    // the start
    {375000, 375000, 0, -9},      // the middle, looking along y
    {375000, 375000, 450, -127},  // the middle, low, looking along x
    {600000, 200000, 1125, -9},   // over the towns, diagonal
    {250000, 600000, 1575, -51},
    {660000, 660000, 225, -7},    // a corner, looking in
    {150000, 150000, 850, -127},  // the start, at the lowest level
};

world::World& RealWorld() {
    static std::unique_ptr<world::World> built = testsupport::BuildWorldAt("09:30:00.00");
    return *built;
}

world::TargetState TargetsAhead(const Spot& spot) {
    world::TargetState targets;
    targets.LastTarget = 2;
    for (int i = 0; i < 3; ++i) targets.Targets[size_t(i)] = {spot.x + 9000 * (i - 1), spot.y - 20000, 0, 0};
    return targets;
}

world::World& AtSpot(int index) {
    world::World& w = RealWorld();
    const Spot spot = Spots[index];
    w.player = {spot.x, spot.y, spot.heading, 30, spot.altitude};
    world::BuildScaleTables(w.tables, spot.altitude);
    return w;
}

// The classic loop's map: one texel every 235 units across the whole world,
// its height (at the current level) and colour sampled at the texel's own
// point by the cell rule.
constexpr int FlatSide = 720600 / world::TexelSize + 1;
struct FlatTexel {
    int16_t height;
    uint8_t colour;
};

std::vector<FlatTexel> Flatten(const world::World& w) {
    std::vector<FlatTexel> map(size_t(FlatSide) * FlatSide);
    const world::Terrain& t = w.terrain;
    const auto& sh = w.tables.ShapeHeight;
    for (int gy = 0; gy < FlatSide; ++gy)
        for (int gx = 0; gx < FlatSide; ++gx) {
            const int32_t X = gx * world::TexelSize, Y = gy * world::TexelSize;
            const int code = t.Map(X / world::CellSize, Y / world::CellSize);
            const int tx = X % world::CellSize / world::TexelSize, ty = Y % world::CellSize / world::TexelSize;
            int shade = 0, h = 0;
            if (code == 9) {
                const int f = world::At(t.TownTile, tx, ty);
                shade = f, h = (f > 127 ? sh[size_t(f & 127)] : f) + sh[1];
            } else if (code >= 1) {
                const world::Tile& s = t.ShapeTile[size_t(code >= 6 ? code - 3 : code)];
                shade = world::At(t.GroundTile, tx, ty);
                h = shade + sh[size_t(code >= 6 ? world::At(s, ty, tx) : world::At(s, tx, ty))];
            }
            map[size_t(gy * FlatSide + gx)] = {int16_t(h), uint8_t(shade)};
        }
    return map;
}

// The textbook loop: per column, samples front to back, one lowest free row.
void ClassicView(const std::vector<FlatTexel>& map, const world::World& w, int stride) {
    const world::Tables& t = w.tables;
    uint8_t* video = machine::VideoMemory();
    const int heading = w.player.Heading;
    for (int x = 20, a = heading + 140; a >= heading - 139; x += stride, a -= stride) {
        const int32_t dX = t.RaySin(a), dY = t.RayCos(a);
        int32_t X = w.player.PlayerX, Y = w.player.PlayerY;
        int bottom = t.ViewBottom[size_t(x)], free = bottom + 1;
        for (int n = 1; n <= 131 && bottom > 0; ++n) {
            X -= dX, Y -= dY;
            if (X < 30000 || X > 720000 || Y < 30000 || Y > 720000) break;
            const FlatTexel texel = map[size_t(Y / 235 * FlatSide + X / 235)];
            const int32_t s = t.DepthScale[size_t(n)];
            const int top = std::max(0, int(s - s * texel.height / 127));
            if (top >= free || top >= t.ViewBottom[size_t(x)]) continue;
            const uint8_t colour = uint8_t(n > 60 ? texel.colour + n - 60 : texel.colour);
            for (int row = top; row <= bottom; ++row) video[row * 320 + x] = colour;
            bottom = top - 1, free = top;
        }
        for (int row = 0; row <= bottom; ++row) video[row * 320 + x] = 85;
        video[x] = 0;
    }
}

void BM_RenderView(benchmark::State& state) {
    world::World& w = AtSpot(int(state.range(1)));
    const world::TargetState targets = TargetsAhead(Spots[state.range(1)]);
    view::View view;
    view.ColumnStep = int16_t(state.range(0));
    view::RenderView(view, w, targets);  // the first frame lays out the tiles
    for (auto _ : state) {
        view::RenderView(view, w, targets);
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}

void BM_ClassicLoop(benchmark::State& state) {
    const world::World& w = AtSpot(int(state.range(1)));
    const std::vector<FlatTexel> map = Flatten(w);
    for (auto _ : state) {
        ClassicView(map, w, int(state.range(0)));
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}

void BM_PlainLoop(benchmark::State& state) {
    const world::World& w = AtSpot(int(state.range(1)));
    const world::TargetState targets = TargetsAhead(Spots[state.range(1)]);
    int16_t sighted = 0;
    for (auto _ : state) {
        fixture::PlainRenderView(int16_t(state.range(0)), sighted, w, targets);
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}

// The frame as the game draws it, after the game's sleep of about a frame's
// time (55 ms) since the last one: what the core's caches and clock lost
// meanwhile shows here, not in frames drawn back to back.
template <typename Draw>
void AfterSleeps(benchmark::State& state, Draw draw) {
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(55));
        const auto start = std::chrono::steady_clock::now();
        draw();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(machine::VideoMemory()[32000]);
    }
}

void BM_RenderViewAfterSleep(benchmark::State& state) {
    world::World& w = AtSpot(int(state.range(0)));
    const world::TargetState targets = TargetsAhead(Spots[state.range(0)]);
    view::View view;
    view.ColumnStep = 1;
    view::RenderView(view, w, targets);
    AfterSleeps(state, [&] { view::RenderView(view, w, targets); });
}

void BM_ClassicLoopAfterSleep(benchmark::State& state) {
    const world::World& w = AtSpot(int(state.range(0)));
    const std::vector<FlatTexel> map = Flatten(w);
    AfterSleeps(state, [&] { ClassicView(map, w, 1); });
}

#define AFTER_SLEEP DenseRange(0, 1)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RenderViewAfterSleep)->AFTER_SLEEP;
BENCHMARK(BM_ClassicLoopAfterSleep)->AFTER_SLEEP;

#define EVERY_SPOT ArgsProduct({{1, 2, 4}, {0, 1, 2, 3, 4, 5, 6}})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RenderView)->EVERY_SPOT;
BENCHMARK(BM_ClassicLoop)->EVERY_SPOT;
BENCHMARK(BM_PlainLoop)->EVERY_SPOT;

// Every frame at another flight level (as while a mouse button is held),
// against frames at one level, at the start.
void BM_RenderViewLevels(benchmark::State& state) {
    world::World& w = AtSpot(0);
    view::View view;
    view.ColumnStep = int16_t(state.range(0));
    const world::TargetState targets = TargetsAhead(Spots[0]);
    const bool changing = state.range(1) != 0;
    int16_t level = -9;
    for (auto _ : state) {
        if (changing) level = int16_t(level == -9 ? -10 : -9);
        world::BuildScaleTables(w.tables, level);
        view::RenderView(view, w, targets);
    }
}
BENCHMARK(BM_RenderViewLevels)->ArgsProduct({{1, 2, 4}, {0, 1}})->ArgNames({"stride", "change"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
