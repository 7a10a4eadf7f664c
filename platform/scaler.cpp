#include "scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rounding.h"

namespace machine {
namespace {

inline uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = (((p & 0xFF00FFu) * (256 - w) + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((p & 0x00FF00u) * (256 - w) + (q & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

}  // namespace

ScaleAxis MakeScaleAxis(int source, int output) {
    ScaleAxis axis;
    axis.source = source;
    axis.output = output;
    const int factor = std::max(1, (output + source - 1) / source);
    const int scaled = factor * source;
    for (int o = 0; o < output; ++o) {
        // The centre of output pixel o on the pre-scaled axis.
        double p = (o + 0.5) * scaled / output - 0.5;
        p = std::clamp(p, 0.0, double(scaled - 1));
        const int i = int(std::floor(p));
        const int j = std::min(i + 1, scaled - 1);
        const int a = i / factor, b = j / factor;
        axis.first.push_back(a);
        axis.second.push_back(b);
        axis.weight.push_back(a == b ? 0 : uint32_t(RoundNearest((p - i) * 256.0L)));
    }
    return axis;
}

namespace {

// A row into the output.  Streamed into a large output (one that does not
// stay in the cache anyway) without reading its memory first: the window
// surface is written once a frame and never read back here.
constexpr size_t StreamedBytes = 4 << 20;
void CopyRow(uint32_t* into, const uint32_t* from, int width, bool streamed) {
#ifdef __SSE2__
    if (!streamed) return void(std::memcpy(into, from, size_t(width) * sizeof(uint32_t)));
    int x = 0;
    for (; x < width && (reinterpret_cast<uintptr_t>(into + x) & 15); ++x) into[x] = from[x];
    for (; x + 4 <= width; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(into + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
    for (; x < width; ++x) into[x] = from[x];
#else
    (void)streamed;
    std::memcpy(into, from, size_t(width) * sizeof(uint32_t));
#endif
}

// One source row across to the output width.
void ScaleRow(const uint8_t* from, const uint32_t colours[256], const ScaleAxis& xs, uint32_t* into) {
    for (int x = 0; x < xs.output; ++x) {
        const uint32_t p = colours[from[xs.first[size_t(x)]]];
        const uint32_t w = xs.weight[size_t(x)];
        into[x] = w ? Mix(p, colours[from[xs.second[size_t(x)]]], w) : p;
    }
}

}  // namespace

void ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows) {
    const int width = xs.output;
    // One pass over the output: each source row is scaled across once, into
    // one of two slots that stay in the cache (an output row needs source
    // rows a and a + 1 at most, in order), and copied or mixed from there.
    rows.resize(2 * size_t(width));
    const bool streamed = size_t(width) * size_t(ys.output) * sizeof(uint32_t) >= StreamedBytes;
    int held[2] = {-1, -1};
    auto scaled = [&](int r) {
        uint32_t* slot = rows.data() + size_t(r & 1) * size_t(width);
        if (held[r & 1] != r) ScaleRow(picture + size_t(r) * size_t(xs.source), colours, xs, slot), held[r & 1] = r;
        return slot;
    };
    for (int y = 0; y < ys.output; ++y) {
        const uint32_t* a = scaled(ys.first[size_t(y)]);
        const uint32_t w = ys.weight[size_t(y)];
        uint32_t* into = out + size_t(y) * size_t(pitch);
        if (!w) {
            CopyRow(into, a, width, streamed);
            continue;
        }
        const uint32_t* b = scaled(ys.second[size_t(y)]);
        for (int x = 0; x < width; ++x) into[x] = Mix(a[x], b[x], w);
    }
#ifdef __SSE2__
    _mm_sfence();  // the streamed rows are in memory before the surface is sent
#endif
}

}  // namespace machine
