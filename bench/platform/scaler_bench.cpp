// Scaling one 320 x 200 picture to the picture's place in a 960 x 720,
// 1920 x 1080 and 3840 x 2160 screen, on the CPU, side by side: the scaler
// as it is, the scaler as it was (every row across by its segments, and
// every mixed output row mixed at the output's width), pixman (whole-factor
// nearest, then bilinear, as the sharp look needs) and SDL_BlitScaled
// (nearest only: the floor, not the same picture).  Between two frames
// another core reads the output, as the X server does.  `max_diff` is the
// largest channel difference from the old scaler's picture.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "scaler.h"

namespace {

using machine::ScaleAxis;

// rowsOnce: each run of equal rows drawn once, as the window draws them at
// that size.
struct Place {
    int screenW, viewW, viewH;
    bool rowsOnce;
};
const Place Places[] = {{960, 960, 720, false}, {1920, 1440, 1080, false}, {3840, 2880, 2160, true}};

// The scaler as it was before the path for whole factors across: the peer,
// the same pixels by another way.
namespace before {

uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = (((p & 0xFF00FFu) * (256 - w) + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((p & 0x00FF00u) * (256 - w) + (q & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

void CopyRow(uint32_t* into, const uint32_t* from, int width, bool streamed) {
    if (!streamed) return void(std::memcpy(into, from, size_t(width) * sizeof(uint32_t)));
    int x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(into + x) & 15); ++x) into[x] = from[x];
    for (; x + 4 <= width; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(into + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
    for (; x < width; ++x) into[x] = from[x];
}

void MixRow(uint32_t* into, const uint32_t* a, const uint32_t* b, int width, uint32_t w) {
    int x = 0;
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i wa = _mm_set1_epi16(int16_t(256 - w)), wb = _mm_set1_epi16(int16_t(w));
    auto half = [&](__m128i p, __m128i q) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, wa), _mm_mullo_epi16(q, wb)), 8);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i low = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero));
        const __m128i high = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
    for (; x < width; ++x) into[x] = Mix(a[x], b[x], w);
}

void ScaleRow(const uint8_t* from, const uint32_t colours[256], const ScaleAxis& xs, size_t s0, size_t s1, int x0, int x1,
              uint32_t* into) {
    for (size_t s = s0; s < s1; ++s) {
        const machine::ScaleSegment& segment = xs.segments[s];
        const int start = std::max(segment.start, x0), end = std::min(segment.end, x1);
        if (start >= end) continue;
        const uint32_t p = colours[from[segment.first]];
        if (segment.weight) {
            into[start] = Mix(p, colours[from[segment.second]], segment.weight);
            continue;
        }
        const __m128i four = _mm_set1_epi32(int(p));
        for (int x = start; x < end; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), four);
    }
}

// The whole picture (no changed part), each source row across into one of
// two slots, then every output row copied or mixed from them.
void ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows, bool rowsOnce) {
    const int width = xs.output;
    const size_t stride = size_t(width) + 3;
    rows.resize(2 * stride);
    const bool streamed = size_t(width) * size_t(ys.output) * sizeof(uint32_t) >= (4 << 20);
    int held[2] = {-1, -1};
    auto scaled = [&](int r) {
        uint32_t* slot = rows.data() + size_t(r & 1) * stride;
        if (held[r & 1] != r)
            ScaleRow(picture + size_t(r) * size_t(xs.source), colours, xs, 0, xs.segments.size(), 0, width, slot), held[r & 1] = r;
        return slot;
    };
    for (int y = 0; y < ys.output; ++y) {
        const uint32_t* a = scaled(ys.first[size_t(y)]);
        const uint32_t w = ys.weight[size_t(y)];
        uint32_t* into = out + size_t(y) * size_t(pitch);
        if (!w) {
            if (rowsOnce && machine::RowShown(ys, y) != y) continue;
            CopyRow(into, a, width, streamed);
            continue;
        }
        MixRow(into, a, scaled(ys.second[size_t(y)]), width, w);
    }
    _mm_sfence();
}

}  // namespace before

// Reads a buffer on another core whenever asked, as the X server reads the
// window's image between two frames: the next frame's stores find the
// buffer's lines in that core's cache, not in this one's.
class OtherCore {
public:
    explicit OtherCore(const std::vector<uint32_t>& buffer)
        : reader_([this, &buffer] {
              for (;;) {
                  int asked = 0;
                  while ((asked = state_.load()) == Idle) std::this_thread::yield();
                  if (asked == Stop) return;
                  uint32_t sum = 0;
                  for (size_t i = 0; i < buffer.size(); i += 16) sum += buffer[i];
                  sum_ += sum;
                  state_ = Idle;
              }
          }) {}
    ~OtherCore() {
        state_ = Stop;
        reader_.join();
    }
    // Outside the timing; this thread spins meanwhile, so the reader runs elsewhere.
    void Read(benchmark::State& state) {
        state.PauseTiming();
        state_ = Reading;
        while (state_.load() == Reading) {
        }
        state.ResumeTiming();
    }

private:
    enum { Idle, Reading, Stop };
    std::atomic<int> state_{Idle};
    std::atomic<uint32_t> sum_{0};
    std::thread reader_;
};

struct Scene {
    Place place;
    std::vector<uint8_t> picture = std::vector<uint8_t>(320 * 200);
    uint32_t colours[256];
    ScaleAxis xs, ys;
    std::vector<uint32_t> out, rows, reference;
    explicit Scene(int index) : place(Places[index]) {
        // Edges everywhere: stripes, blocks and a ramp.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) picture[size_t(y * 320 + x)] = uint8_t((x / 3) ^ (y / 5) ^ (x * y % 7));
        for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i * 0x010307 % 0xFFFFFF);
        xs = machine::MakeScaleAxis(320, place.viewW);
        ys = machine::MakeScaleAxis(200, place.viewH);
        reference.assign(size_t(place.screenW) * size_t(place.viewH), 0);
        before::ScalePicture(picture.data(), colours, xs, ys, reference.data(), place.screenW, rows, false);
        out.assign(reference.size(), 0);
    }
    // Over the rows a scaler that draws each run of equal rows once writes.
    int MaxDiff(bool rowsOnce = false) const {
        int most = 0;
        for (int y = 0; y < place.viewH; ++y) {
            if (rowsOnce && machine::RowShown(ys, y) != y) continue;
            for (int x = 0; x < place.viewW; ++x) {
                const uint32_t p = out[size_t(y * place.screenW + x)], q = reference[size_t(y * place.screenW + x)];
                for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(p >> shift & 255) - int(q >> shift & 255)));
            }
        }
        return most;
    }
};

void BM_Scaler(benchmark::State& state) {
    Scene s(int(state.range(0)));
    OtherCore server(s.out);
    for (auto _ : state) {
        machine::ScalePicture(s.picture.data(), s.colours, s.xs, s.ys, s.out.data(), s.place.screenW, s.rows,
                              {0, 0, 320, 200}, s.place.rowsOnce);
        server.Read(state);
    }
    state.counters["max_diff"] = s.MaxDiff(s.place.rowsOnce);
}

void BM_OldScaler(benchmark::State& state) {
    Scene s(int(state.range(0)));
    OtherCore server(s.out);
    for (auto _ : state) {
        before::ScalePicture(s.picture.data(), s.colours, s.xs, s.ys, s.out.data(), s.place.screenW, s.rows, s.place.rowsOnce);
        server.Read(state);
    }
    state.counters["max_diff"] = s.MaxDiff(s.place.rowsOnce);
}

// Each source row across only (one output row a source row): the part of
// the work that does not grow with the output's height.
void BM_ScalerAcross(benchmark::State& state) {
    Scene s(int(state.range(0)));
    const ScaleAxis ys = machine::MakeScaleAxis(200, 200);
    for (auto _ : state) machine::ScalePicture(s.picture.data(), s.colours, s.xs, ys, s.out.data(), s.place.screenW, s.rows);
}

void BM_OldScalerAcross(benchmark::State& state) {
    Scene s(int(state.range(0)));
    const ScaleAxis ys = machine::MakeScaleAxis(200, 200);
    for (auto _ : state) before::ScalePicture(s.picture.data(), s.colours, s.xs, ys, s.out.data(), s.place.screenW, s.rows, false);
}

// The picture through the colours into 32 bits, as every peer needs first.
void Colour(const Scene& s, uint32_t* into) {
    for (size_t i = 0; i < s.picture.size(); ++i) into[i] = s.colours[s.picture[i]];
}

void BM_Pixman(benchmark::State& state) {
    Scene s(int(state.range(0)));
    std::fill(s.out.begin(), s.out.end(), 0);
    const int factorX = (s.place.viewW + 319) / 320, factorY = (s.place.viewH + 199) / 200;
    std::vector<uint32_t> colour(320 * 200), big(size_t(320 * factorX) * size_t(200 * factorY));
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, 320, 200, colour.data(), 320 * 4);
    pixman_image_t* scaled = pixman_image_create_bits(PIXMAN_x8r8g8b8, 320 * factorX, 200 * factorY, big.data(), 320 * factorX * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.place.viewW, s.place.viewH, s.out.data(), s.place.screenW * 4);
    pixman_transform_t up, down;
    pixman_transform_init_scale(&up, pixman_double_to_fixed(1.0 / factorX), pixman_double_to_fixed(1.0 / factorY));
    pixman_transform_init_scale(&down, pixman_double_to_fixed(320.0 * factorX / s.place.viewW),
                                pixman_double_to_fixed(200.0 * factorY / s.place.viewH));
    pixman_image_set_transform(source, &up);
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_transform(scaled, &down);
    pixman_image_set_filter(scaled, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(scaled, PIXMAN_REPEAT_PAD);
    OtherCore server(s.out);
    for (auto _ : state) {
        Colour(s, colour.data());
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scaled, 0, 0, 0, 0, 0, 0, 320 * factorX, 200 * factorY);
        pixman_image_composite32(PIXMAN_OP_SRC, scaled, nullptr, target, 0, 0, 0, 0, 0, 0, s.place.viewW, s.place.viewH);
        server.Read(state);
    }
    state.counters["max_diff"] = s.MaxDiff();
    pixman_image_unref(source);
    pixman_image_unref(scaled);
    pixman_image_unref(target);
}

void BM_SDLBlitScaled(benchmark::State& state) {
    Scene s(int(state.range(0)));
    std::vector<uint32_t> colour(320 * 200);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(colour.data(), 320, 200, 32, 320 * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(s.out.data(), s.place.viewW, s.place.viewH, 32,
                                                             s.place.screenW * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    OtherCore server(s.out);
    for (auto _ : state) {
        Colour(s, colour.data());
        SDL_BlitScaled(source, nullptr, target, nullptr);
        server.Read(state);
    }
    state.counters["max_diff"] = s.MaxDiff();
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}

BENCHMARK(BM_Scaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldScaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalerAcross)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldScalerAcross)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SDLBlitScaled)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
