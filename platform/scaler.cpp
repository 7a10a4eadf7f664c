#include "scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rounding.h"

namespace machine {
namespace {

inline uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = (((p & 0xFF00FFu) * (256 - w) + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const uint32_t g = (((p & 0x00FF00u) * (256 - w) + (q & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

// The source blown up by a whole `factor` with nearest sampling, then
// linearly to `output`.
ScaleAxis AxisThroughFactor(int source, int output, int factor) {
    ScaleAxis axis;
    axis.source = source;
    axis.output = output;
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

}  // namespace

ScaleAxis MakeScaleAxis(int source, int output) {
    return AxisThroughFactor(source, output, std::max(1, (output + source - 1) / source));
}

ScaleAxis MakeLinearAxis(int source, int output) { return AxisThroughFactor(source, output, 1); }

void ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows) {
    const int width = xs.output;
    // Every source row once across, then the output rows from those.
    rows.resize(size_t(ys.source) * size_t(width));
    for (int r = 0; r < ys.source; ++r) {
        const uint8_t* from = picture + size_t(r) * size_t(xs.source);
        uint32_t* into = rows.data() + size_t(r) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = colours[from[xs.first[size_t(x)]]];
            const uint32_t w = xs.weight[size_t(x)];
            into[x] = w ? Mix(p, colours[from[xs.second[size_t(x)]]], w) : p;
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
        for (int x = 0; x < width; ++x) into[x] = Mix(a[x], b[x], w);
    }
}

}  // namespace machine
