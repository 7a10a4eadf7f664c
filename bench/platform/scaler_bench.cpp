// Scaling one 320 x 200 picture to the picture's place in a 960 x 720,
// 1920 x 1080 and 3840 x 2160 screen, on the CPU, side by side: the scaler
// as it is, the scaler as it was (two passes: every source row across into
// a buffer of 200 output-wide rows, then the output rows from there), pixman
// (whole-factor nearest, then bilinear, as the sharp look needs) and
// SDL_BlitScaled (nearest only: the floor, not the same picture).
// `max_diff` is the largest channel difference from the scaler's picture.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "scaler.h"

namespace {

using machine::ScaleAxis;

struct Place {
    int screenW, viewW, viewH;
};
const Place Places[] = {{960, 960, 720}, {1920, 1440, 1080}, {3840, 2880, 2160}};

uint32_t MixOld(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = (((p & 0xFF00FFu) * (256 - w) + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((p & 0x00FF00u) * (256 - w) + (q & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

// The scaler as it was: the peer.
void OldScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                     uint32_t* out, int pitch, std::vector<uint32_t>& rows) {
    const int width = xs.output;
    rows.resize(size_t(ys.source) * size_t(width));
    for (int r = 0; r < ys.source; ++r) {
        const uint8_t* from = picture + size_t(r) * size_t(xs.source);
        uint32_t* into = rows.data() + size_t(r) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = colours[from[xs.first[size_t(x)]]];
            const uint32_t w = xs.weight[size_t(x)];
            into[x] = w ? MixOld(p, colours[from[xs.second[size_t(x)]]], w) : p;
        }
    }
    for (int y = 0; y < ys.output; ++y) {
        const uint32_t* a = rows.data() + size_t(ys.first[size_t(y)]) * size_t(width);
        const uint32_t* b = rows.data() + size_t(ys.second[size_t(y)]) * size_t(width);
        const uint32_t w = ys.weight[size_t(y)];
        uint32_t* into = out + size_t(y) * size_t(pitch);
        if (!w) {
            std::memcpy(into, a, size_t(width) * sizeof(uint32_t));
            continue;
        }
        for (int x = 0; x < width; ++x) into[x] = MixOld(a[x], b[x], w);
    }
}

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
        out.assign(size_t(place.screenW) * size_t(place.viewH), 0);
        machine::ScalePicture(picture.data(), colours, xs, ys, out.data(), place.screenW, rows);
        reference = out;
    }
    int MaxDiff() const {
        int most = 0;
        for (int y = 0; y < place.viewH; ++y)
            for (int x = 0; x < place.viewW; ++x) {
                const uint32_t p = out[size_t(y * place.screenW + x)], q = reference[size_t(y * place.screenW + x)];
                for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(p >> shift & 255) - int(q >> shift & 255)));
            }
        return most;
    }
};

void BM_Scaler(benchmark::State& state) {
    Scene s(int(state.range(0)));
    for (auto _ : state) machine::ScalePicture(s.picture.data(), s.colours, s.xs, s.ys, s.out.data(), s.place.screenW, s.rows);
    state.counters["max_diff"] = s.MaxDiff();
}

void BM_OldScaler(benchmark::State& state) {
    Scene s(int(state.range(0)));
    std::fill(s.out.begin(), s.out.end(), 0);
    for (auto _ : state) OldScalePicture(s.picture.data(), s.colours, s.xs, s.ys, s.out.data(), s.place.screenW, s.rows);
    state.counters["max_diff"] = s.MaxDiff();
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
    for (auto _ : state) {
        Colour(s, colour.data());
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scaled, 0, 0, 0, 0, 0, 0, 320 * factorX, 200 * factorY);
        pixman_image_composite32(PIXMAN_OP_SRC, scaled, nullptr, target, 0, 0, 0, 0, 0, 0, s.place.viewW, s.place.viewH);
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
    for (auto _ : state) {
        Colour(s, colour.data());
        SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    state.counters["max_diff"] = s.MaxDiff();
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}

BENCHMARK(BM_Scaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldScaler)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SDLBlitScaled)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
