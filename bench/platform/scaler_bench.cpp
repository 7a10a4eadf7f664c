// Taking a flight's picture from video memory and its changed part, the
// way the display does and the way it did.  Scaling one 320 x 200 picture
// to the picture's place in a 960 x 720, 1920 x 1080 and 3840 x 2160
// screen, on the CPU, side by side: the scaler as it is, the scaler as it
// was (every row across by its segments, and every mixed output row mixed
// at the output's width), its path for a factor of 3 across as it was
// (through a slot, at 960 x 720), pixman (whole-factor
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
#include <functional>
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

// The path for a whole factor of 3 across as it was before each output row
// was repeated straight into the output: each source row through the
// colours and repeated into a slot, each unmixed output row copied from its
// slot (streamed), each mixed one mixed at the source's width, repeated
// into a third slot and copied from there.
namespace slotted {

void Repeat3(const uint32_t* pixels, int n, uint32_t* into) {
    for (int c = 0; c < n; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
        __m128i* o = reinterpret_cast<__m128i*>(into + 3 * c);
        _mm_storeu_si128(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        _mm_storeu_si128(o + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        _mm_storeu_si128(o + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
}

void ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows) {
    const int n = xs.source, width = xs.output;
    const size_t stride = size_t(width + n);
    rows.resize(3 * stride);
    auto slot = [&](int i) { return rows.data() + size_t(i) * stride; };
    auto coloured = [&](int i) { return slot(i) + width; };
    int held[2] = {-1, -1};
    auto scaled = [&](int r) {
        if (held[r & 1] != r) {
            for (int c = 0; c < n; ++c) coloured(r & 1)[c] = colours[picture[r * n + c]];
            Repeat3(coloured(r & 1), n, slot(r & 1));
            held[r & 1] = r;
        }
        return slot(r & 1);
    };
    for (int y = 0; y < ys.output; ++y) {
        const int first = ys.first[size_t(y)], second = ys.second[size_t(y)];
        const uint32_t w = ys.weight[size_t(y)];
        const uint32_t* a = scaled(first);
        uint32_t* into = out + size_t(y) * size_t(pitch);
        if (!w) {
            before::CopyRow(into, a, width, true);
            continue;
        }
        scaled(second);
        before::MixRow(coloured(2), coloured(first & 1), coloured(second & 1), n, w);
        Repeat3(coloured(2), n, slot(2));
        before::CopyRow(into, slot(2), width, true);
    }
    _mm_sfence();
}

}  // namespace slotted

// Does a job on another core whenever asked: reads a buffer, as the X
// server reads the window's image between two frames (the next frame's
// stores find the buffer's lines in that core's cache, not in this one's),
// or writes one, as a program draws into video memory.
class OtherCore {
public:
    explicit OtherCore(const std::vector<uint32_t>& buffer)
        : OtherCore([this, &buffer] {
              uint32_t sum = 0;
              for (size_t i = 0; i < buffer.size(); i += 16) sum += buffer[i];
              sum_ += sum;
          }) {}
    explicit OtherCore(std::function<void()> job)
        : reader_([this, job] {
              for (;;) {
                  int asked = 0;
                  while ((asked = state_.load()) == Idle) std::this_thread::yield();
                  if (asked == Stop) return;
                  job();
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

// At 960 x 720 (a factor of 3 across) only.
void BM_SlottedScaler(benchmark::State& state) {
    Scene s(0);
    OtherCore server(s.out);
    for (auto _ : state) {
        slotted::ScalePicture(s.picture.data(), s.colours, s.xs, s.ys, s.out.data(), s.place.screenW, s.rows);
        server.Read(state);
    }
    state.counters["max_diff"] = s.MaxDiff();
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

// Taking the picture that a program drew on another core, and where it
// changed since the one shown, as the display does each frame: a frame of
// flight changes rows 5 to 179, from a column between 20 and 110 to one
// between 258 and 303, about two in five pixels between (as the game's
// frames do), the rest holds still.
struct Flight {
    std::vector<uint8_t> shown = std::vector<uint8_t>(320 * 200), drawn, video, next;
    Flight() {
        for (size_t i = 0; i < shown.size(); ++i) shown[i] = uint8_t(i * 7 % 251 ^ i / 320);
        drawn = shown;
        for (int y = 5; y < 180; ++y) {
            const int left = 20 + y * 37 % 91, right = 303 - y * 13 % 46;
            for (int x = left; x <= right; ++x)
                if (x == left || x == right || x * y % 5 < 2) drawn[size_t(y * 320 + x)] ^= 0x3C;
        }
        video = drawn;
        next.assign(video.size(), 0);
    }
};

// The way it was: a compare of the whole picture, a copy, then a compare
// of each row and a scan a byte at a time from both of its ends.
namespace before {

machine::Area ChangedArea(const uint8_t* before, const uint8_t* after, int width) {
    int top = 200, bottom = -1, left = width, right = -1;
    for (int y = 0; y < 200; ++y) {
        const uint8_t *a = before + y * width, *b = after + y * width;
        if (std::memcmp(a, b, size_t(width)) == 0) continue;
        top = std::min(top, y), bottom = y;
        int x = 0, z = width - 1;
        while (a[x] == b[x]) ++x;
        while (a[z] == b[z]) --z;
        left = std::min(left, x), right = std::max(right, z);
    }
    return bottom < 0 ? machine::Area{} : machine::Area{left, top, right - left + 1, bottom - top + 1};
}

machine::Area TakePicture(const std::vector<uint8_t>& video, std::vector<uint8_t>& next, const std::vector<uint8_t>& shown) {
    if (std::memcmp(shown.data(), video.data(), video.size()) == 0) return {};
    next.assign(video.begin(), video.end());
    return ChangedArea(shown.data(), next.data(), 320);
}

}  // namespace before

template <bool Old>
void TakeFlightPicture(benchmark::State& state) {
    Flight f;
    OtherCore program([&f] { std::memcpy(f.video.data(), f.drawn.data(), f.video.size()); });
    machine::Area area;
    for (auto _ : state) {
        program.Read(state);
        if (Old)
            area = before::TakePicture(f.video, f.next, f.shown);
        else if (std::memcmp(f.shown.data(), f.video.data(), f.video.size()) != 0)  // as the display looks first
            area = machine::TakePicture(f.video.data(), f.next.data(), f.shown.data(), 320, 200);
        benchmark::DoNotOptimize(f.next.data());
    }
    state.counters["area_w"] = area.w;
    state.counters["area_h"] = area.h;
}
void BM_TakePicture(benchmark::State& state) { TakeFlightPicture<false>(state); }
void BM_OldTakePicture(benchmark::State& state) { TakeFlightPicture<true>(state); }
BENCHMARK(BM_TakePicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldTakePicture)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Scaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldScaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlottedScaler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalerAcross)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldScalerAcross)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SDLBlitScaled)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
