// The CRC-32 of the recording's check values, side by side in one run: the
// helper (folding where the CPU has carry-less multiply) against zlib's
// crc32 on the shortest run it folds, the colour registers, a 4 KB slice and
// a 320 x 200 screen; and the screen's check value as the recording takes it
// (the 640 x 200 bytes of video memory and the colour registers in 4 KB
// slices, a slice equal to its copy not hashed again) with the helper, as it
// was with zlib's crc32, and hashed whole by the helper every time without
// slices or copy.  "flight" changes the first 64000 bytes at every check, as
// flying does; "still" changes nothing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "crc.h"
#include "noise.h"
#include "recording.h"
#include "screen.h"

namespace {

using testsupport::Noise;

void Crc(benchmark::State& state, uint32_t (*crc)(uint32_t, const uint8_t*, size_t)) {
    const std::vector<uint8_t> bytes = Noise(size_t(state.range(0)), 1);
    if (crc(0, bytes.data(), bytes.size()) != crc32_z(0, bytes.data(), bytes.size()))
        return state.SkipWithError("not zlib's CRC");
    for (auto _ : state) benchmark::DoNotOptimize(crc(0, bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

uint32_t Zlib(uint32_t crc, const uint8_t* bytes, size_t length) { return uint32_t(crc32_z(crc, bytes, length)); }

void Helper(benchmark::State& state) { Crc(state, machine::Crc32); }
void ZlibCrc32(benchmark::State& state) { Crc(state, Zlib); }
BENCHMARK(Helper)->Arg(64)->Arg(768)->Arg(4096)->Arg(64000);
BENCHMARK(ZlibCrc32)->Arg(64)->Arg(768)->Arg(4096)->Arg(64000);

// The check value as it was: the same slices, each hashed by zlib.
namespace before {

constexpr size_t SliceBytes = 4096;

uint32_t SliceCrc(machine::ScreenSlices& kept, size_t slice, size_t at, const uint8_t* bytes, size_t length) {
    uint8_t* copy = kept.copy.data() + at;
    if (kept.known && std::memcmp(copy, bytes, length) == 0) return kept.crcs[slice];
    std::memcpy(copy, bytes, length);
    return kept.crcs[slice] = uint32_t(crc32(0, bytes, uInt(length)));
}

uint32_t ScreenCheck(machine::ScreenSlices& kept, const machine::ScreenView& screen) {
    const size_t bytes = screen.videoBytes;
    if (kept.copy.size() != bytes + 768) {
        kept = machine::ScreenSlices{};
        kept.copy.resize(bytes + 768);
        kept.crcs.resize((bytes + SliceBytes - 1) / SliceBytes + 1);
        kept.whole = crc32_combine_gen(SliceBytes);
        kept.last = crc32_combine_gen(z_off_t(bytes % SliceBytes ? bytes % SliceBytes : SliceBytes));
        kept.registers = crc32_combine_gen(768);
    }
    uint8_t mode[4];
    machine::WriteLe32(mode, uint32_t(screen.mode));
    uLong crc = crc32(0, mode, 4);
    size_t slice = 0;
    for (size_t at = 0; at < bytes; at += SliceBytes, ++slice) {
        const size_t length = std::min(SliceBytes, bytes - at);
        crc = crc32_combine_op(crc, SliceCrc(kept, slice, at, screen.video + at, length),
                               length == SliceBytes ? kept.whole : kept.last);
    }
    crc = crc32_combine_op(crc, SliceCrc(kept, slice, bytes, screen.registers, 768), kept.registers);
    kept.known = true;
    return uint32_t(crc);
}

}  // namespace before

uint32_t WholeCheck(machine::ScreenSlices&, const machine::ScreenView& screen) {
    uint8_t mode[4];
    machine::WriteLe32(mode, uint32_t(screen.mode));
    const uint32_t crc = machine::Crc32(machine::Crc32(0, mode, 4), screen.video, screen.videoBytes);
    return machine::Crc32(crc, screen.registers, 768);
}

// Two screens the checks alternate between: in flight they differ in each
// byte of the picture, still they are the same.
void Check(benchmark::State& state, uint32_t (*check)(machine::ScreenSlices&, const machine::ScreenView&)) {
    const bool flight = state.range(0) != 0;
    std::vector<uint8_t> video[2] = {Noise(640 * 200, 2), Noise(640 * 200, 2)};
    if (flight)
        for (size_t i = 0; i < 64000; ++i) video[1][i] = uint8_t(video[0][i] + 1);
    const std::vector<uint8_t> registers = Noise(768, 3);
    auto screen = [&](int which) {
        return machine::ScreenView{int32_t(machine::Mode::Vga256), video[which].data(), video[which].size(), registers.data()};
    };
    machine::ScreenSlices kept, fresh;
    for (int which : {0, 1})
        if (check(kept, screen(which)) != before::ScreenCheck(fresh, screen(which)))
            return state.SkipWithError("not the check value as it was");
    int which = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(check(kept, screen(which)));
        which ^= 1;
    }
}

void SlicesByHelper(benchmark::State& state) { Check(state, machine::ScreenCheck); }
void SlicesByZlib(benchmark::State& state) { Check(state, before::ScreenCheck); }
void WholeByHelper(benchmark::State& state) { Check(state, WholeCheck); }
BENCHMARK(SlicesByHelper)->Arg(1)->Arg(0)->ArgNames({"flight"});
BENCHMARK(SlicesByZlib)->Arg(1)->Arg(0)->ArgNames({"flight"});
BENCHMARK(WholeByHelper)->Arg(1)->Arg(0)->ArgNames({"flight"});

}  // namespace

BENCHMARK_MAIN();
