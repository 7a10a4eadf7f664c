#include "scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rounding.h"
#include "screen.h"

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
        axis.weight.push_back(a == b ? 0 : uint32_t(RoundNearest(Extended(p - i) * 256)));
    }
    for (int o = 0; o < output; ++o) {
        const size_t i = size_t(o);
        const bool continues = o > 0 && axis.weight[i] == 0 && axis.weight[i - 1] == 0 && axis.first[i] == axis.first[i - 1];
        if (continues)
            axis.segments.back().end = o + 1;
        else
            axis.segments.push_back({o, o + 1, axis.first[i], axis.second[i], axis.weight[i]});
    }
    const int32_t k = output / source;
    const bool repeats = output == k * source && std::all_of(axis.segments.begin(), axis.segments.end(), [k](const ScaleSegment& s) {
        return s.weight == 0 && s.end - s.start == k;
    });
    axis.repeat = repeats ? k : 0;
    return axis;
}

}  // namespace

ScaleAxis MakeScaleAxis(int source, int output) {
    return AxisThroughFactor(source, output, std::max(1, (output + source - 1) / source));
}

ScaleAxis MakeLinearAxis(int source, int output) { return AxisThroughFactor(source, output, 1); }

namespace {

// Output rows are streamed into an output larger than a core's own cache
// (one that does not stay in it anyway), without reading its memory first:
// the window surface is written once a frame and read by the X server, not
// here, and a video frame is read once, by its converter.
constexpr size_t StreamedBytes = 1 << 20;

#ifdef __SSE2__
inline void Store4(uint32_t* into, __m128i four, bool streamed) {
    if (streamed)
        _mm_stream_si128(reinterpret_cast<__m128i*>(into), four);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into), four);
}

// The pixels of a row before the first that a streamed store can take (one
// on 16 bytes).
inline int Unaligned(const uint32_t* into, int width) {
    int x = 0;
    while (x < width && (reinterpret_cast<uintptr_t>(into + x) & 15)) ++x;
    return x;
}
#endif

// A row into the output.
void CopyRow(uint32_t* into, const uint32_t* from, int width, bool streamed) {
#ifdef __SSE2__
    if (!streamed) return void(std::memcpy(into, from, size_t(width) * sizeof(uint32_t)));
    int x = Unaligned(into, width);
    std::copy(from, from + x, into);
    for (; x + 4 <= width; x += 4) Store4(into + x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), true);
    std::copy(from + x, from + width, into + x);
#else
    (void)streamed;
    std::memcpy(into, from, size_t(width) * sizeof(uint32_t));
#endif
}

// Two rows mixed pixel by pixel with the second's weight `w`: Mix for each,
// four pixels at a time where the processor can (every channel widened to
// 16 bits: p * (256 - w) + q * w stays under 65536, so the sums are exact).
void MixRow(uint32_t* into, const uint32_t* a, const uint32_t* b, int width, uint32_t w, bool streamed) {
    int x = 0;
#ifdef __SSE2__
    for (const int head = streamed ? Unaligned(into, width) : 0; x < head; ++x) into[x] = Mix(a[x], b[x], w);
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
        Store4(into + x, _mm_or_si128(_mm_packus_epi16(low, high), opaque), streamed);
    }
#else
    (void)streamed;
#endif
    for (; x < width; ++x) into[x] = Mix(a[x], b[x], w);
}

// The output pixels [first, end) along an axis that show a source pixel in
// [low, high]: both lists rise with the output.
void Shown(const ScaleAxis& axis, int low, int high, int& first, int& end) {
    first = int(std::lower_bound(axis.second.begin(), axis.second.end(), low) - axis.second.begin());
    end = int(std::upper_bound(axis.first.begin(), axis.first.end(), high) - axis.first.begin());
    end = std::max(first, end);
}

// Pixels past the end of a row that ScaleRow and RepeatRowWide may write: a run
// is filled four pixels at a time and its last group can reach past the run.
constexpr int RowSlack = 3;

// The segments of an axis that hold output pixels [x0, x1): [s0, s1).
void SegmentsOf(const ScaleAxis& axis, int x0, int x1, size_t& s0, size_t& s1) {
    const auto& all = axis.segments;
    auto endsBy = [](const ScaleSegment& s, int x) { return s.end <= x; };
    s0 = size_t(std::lower_bound(all.begin(), all.end(), x0, endsBy) - all.begin());
    s1 = std::min(all.size(), size_t(std::lower_bound(all.begin(), all.end(), x1 - 1, endsBy) - all.begin()) + 1);
}

// One source row across by segments [s0, s1), left to right, whole: the
// pixels of the first and the last that lie outside the part asked for are
// written too, in the row's scratch.  A run is filled four pixels at a time:
// a group that reaches past its run is overwritten by the pixels after it,
// or lands in the row's slack.
void ScaleRow(const uint8_t* from, const uint32_t colours[256], const ScaleSegment* s0, const ScaleSegment* s1,
              uint32_t* into) {
    for (const ScaleSegment* s = s0; s < s1; ++s) {
        const uint32_t p = colours[from[s->first]];
        if (s->weight) {
            into[s->start] = Mix(p, colours[from[s->second]], s->weight);
            continue;
        }
#ifdef __SSE2__
        const __m128i four = _mm_set1_epi32(int(p));
        for (int x = s->start; x < s->end; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), four);
#else
        std::fill(into + s->start, into + s->end, p);
#endif
    }
}

// Source pixels [c0, c1) of a coloured row each k times in turn, k of 1 to
// 3: output columns [k * c0, k * c1) of `row`, straight into the output.
// Four source pixels make k groups of four output pixels, each stored
// whole; streamed once the output is on 16 bytes (after at most three
// source pixels one at a time; at k of 2 a row on 4 bytes but not 8 never
// is, and is stored as usual).
void RepeatRow(const uint32_t* pixels, int k, int c0, int c1, uint32_t* row, bool streamed) {
    int c = c0;
#ifdef __SSE2__
    auto aligned = [row, k](int i) { return (reinterpret_cast<uintptr_t>(row + size_t(k) * size_t(i)) & 15) == 0; };
    for (int head = 0; streamed && head < 3 && c < c1 && !aligned(c); ++head, ++c)
        std::fill_n(row + size_t(k) * size_t(c), k, pixels[c]);
    streamed = streamed && aligned(c);
    for (; c + 4 <= c1; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
        uint32_t* o = row + size_t(k) * size_t(c);
        if (k == 1) {
            Store4(o, v, streamed);
        } else if (k == 2) {
            Store4(o, _mm_unpacklo_epi32(v, v), streamed);
            Store4(o + 4, _mm_unpackhi_epi32(v, v), streamed);
        } else {
            Store4(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)), streamed);
            Store4(o + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)), streamed);
            Store4(o + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)), streamed);
        }
    }
#else
    (void)streamed;
#endif
    for (; c < c1; ++c) std::fill_n(row + size_t(k) * size_t(c), k, pixels[c]);
}

// Source pixels [c0, c1) through the colours, four at a time where the
// processor can.
void ColourRow(const uint8_t* from, const uint32_t colours[256], int c0, int c1, uint32_t* into) {
    int c = c0;
#ifdef __SSE2__
    for (; c + 4 <= c1; c += 4) {
        const __m128i four = _mm_setr_epi32(int(colours[from[c]]), int(colours[from[c + 1]]), int(colours[from[c + 2]]),
                                            int(colours[from[c + 3]]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + c), four);
    }
#endif
    for (; c < c1; ++c) into[c] = colours[from[c]];
}

// The same for k of 4 or more, `pixel(c)` the colour of source pixel c,
// into a slot with RowSlack: each source pixel filled four pixels at a
// time, as a run in ScaleRow.
template <typename Pixel>
void RepeatRowWide(const Pixel& pixel, int k, int c0, int c1, uint32_t* into) {
    for (int c = c0; c < c1; ++c) {
#ifdef __SSE2__
        const __m128i four = _mm_set1_epi32(int(pixel(c)));
        for (int x = 0; x < k; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(into + size_t(k) * size_t(c) + size_t(x)), four);
#else
        std::fill_n(into + size_t(k) * size_t(c), k, pixel(c));
#endif
    }
}

}  // namespace

Area ScalePicture(const uint8_t* picture, const uint32_t colours[256], const ScaleAxis& xs, const ScaleAxis& ys,
                  uint32_t* out, int pitch, std::vector<uint32_t>& rows, Area changed, bool rowsOnce) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    Shown(xs, changed.x, changed.x + std::min(changed.w, xs.source) - 1, x0, x1);
    Shown(ys, changed.y, changed.y + std::min(changed.h, ys.source) - 1, y0, y1);
    // One pass over the output: each source row is scaled across once, into
    // one of two slots that stay in the cache (an output row needs source
    // rows a and a + 1 at most, in order), and copied or mixed from there.
    // Where the axis across repeats each source pixel k times, a slot holds
    // its row through the colours at the source's width, and a mixed row is
    // mixed at that width into a third slot, then repeated: the same pixels,
    // as repeating and mixing commute, from k times fewer mixes.  At k of 3
    // or less each output row is repeated from its slot straight into the
    // output; at more, into the slot's wide part, and copied from there.
    const int k = xs.repeat, c0 = k ? x0 / k : 0, c1 = k ? x1 / k : 0;
    // The unmixed pixel before a source pixel's run counts as showing it
    // too (its second source pixel, at weight 0): where the axis repeats,
    // the whole run of that neighbour is drawn.
    if (k) x0 = k * c0;
    const bool wide = k > 3;
    const size_t span = size_t(xs.output) + RowSlack, stride = span + size_t(xs.source);
    rows.resize(3 * stride);
    auto slot = [&](int i) { return rows.data() + size_t(i) * stride; };
    auto coloured = [&](int i) { return slot(i) + span; };
    const bool streamed = size_t(x1 - x0) * size_t(y1 - y0) * sizeof(uint32_t) >= StreamedBytes;
    size_t s0 = 0, s1 = 0;
    SegmentsOf(xs, x0, x1, s0, s1);
    int held[2] = {-1, -1};
    auto scaled = [&](int r) {
        uint32_t* into = slot(r & 1);
        if (held[r & 1] == r) return into;
        held[r & 1] = r;
        const uint8_t* from = picture + size_t(r) * size_t(xs.source);
        if (!k) return ScaleRow(from, colours, xs.segments.data() + s0, xs.segments.data() + s1, into), into;
        uint32_t* colouredRow = coloured(r & 1);
        if (wide)
            RepeatRowWide([colouredRow, colours, from](int c) { return colouredRow[c] = colours[from[c]]; }, k, c0, c1, into);
        else
            ColourRow(from, colours, c0, c1, colouredRow);
        return into;
    };
    for (int y = y0; y < y1; ++y) {
        const int first = ys.first[size_t(y)], second = ys.second[size_t(y)];
        const uint32_t w = ys.weight[size_t(y)];
        const uint32_t* a = scaled(first);
        uint32_t* row = out + size_t(y) * size_t(pitch);
        if (!w) {
            if (rowsOnce && RowShown(ys, y) != y) continue;
            if (k && !wide)
                RepeatRow(coloured(first & 1), k, c0, c1, row, streamed);
            else
                CopyRow(row + x0, a + x0, x1 - x0, streamed);
            continue;
        }
        const uint32_t* b = scaled(second);
        if (!k) {
            MixRow(row + x0, a + x0, b + x0, x1 - x0, w, streamed);
            continue;
        }
        MixRow(coloured(2) + c0, coloured(first & 1) + c0, coloured(second & 1) + c0, c1 - c0, w, false);
        if (!wide) {
            RepeatRow(coloured(2), k, c0, c1, row, streamed);
            continue;
        }
        const uint32_t* mixed = coloured(2);
        RepeatRowWide([mixed](int c) { return mixed[c]; }, k, c0, c1, slot(2));
        CopyRow(row + x0, slot(2) + x0, x1 - x0, streamed);
    }
#ifdef __SSE2__
    _mm_sfence();  // the streamed rows are in memory before the surface is sent
#endif
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Eight bytes at a time, as one word loaded from memory: where the first of
// them lies in it is the host's byte order.
constexpr int GroupBytes = 8;
constexpr bool FirstByteLowest = std::endian::native == std::endian::little;

uint64_t Group(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The first and the last byte of a group in which a difference `d` (not 0)
// has bits set.
int FirstByte(uint64_t d) { return (FirstByteLowest ? std::countr_zero(d) : std::countl_zero(d)) / 8; }
int LastByte(uint64_t d) { return GroupBytes - 1 - (FirstByteLowest ? std::countl_zero(d) : std::countr_zero(d)) / 8; }

// The first byte in [0, n) where a and b differ; n when none does.
int FirstDifference(const uint8_t* a, const uint8_t* b, int n) {
    int x = 0;
    for (; x + GroupBytes <= n; x += GroupBytes) {
        const uint64_t d = Group(a + x) ^ Group(b + x);
        if (d) return x + FirstByte(d);
    }
    while (x < n && a[x] == b[x]) ++x;
    return x;
}

// The last byte in [0, n) where a and b differ, for rows that differ.
int LastDifference(const uint8_t* a, const uint8_t* b, int n) {
    int x = n;
    for (; x >= GroupBytes; x -= GroupBytes) {
        const uint64_t d = Group(a + x - GroupBytes) ^ Group(b + x - GroupBytes);
        if (d) return x - GroupBytes + LastByte(d);
    }
    while (x > 0 && a[x - 1] == b[x - 1]) --x;
    return x - 1;
}

}  // namespace

Area TakePicture(const uint8_t* from, uint8_t* into, const uint8_t* shown, int width, int height) {
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const size_t at = size_t(y) * size_t(width);
        std::memcpy(into + at, from + at, size_t(width));
        const int first = FirstDifference(shown + at, into + at, width);
        if (first == width) continue;
        top = std::min(top, y), bottom = y;
        left = std::min(left, first);
        right = std::max(right, LastDifference(shown + at, into + at, width));
    }
    return bottom < 0 ? Area{} : Area{left, top, right - left + 1, bottom - top + 1};
}

int RowShown(const ScaleAxis& ys, int y) {
    const auto& segments = ys.segments;
    auto endsBy = [](const ScaleSegment& s, int row) { return s.end <= row; };
    const auto segment = std::lower_bound(segments.begin(), segments.end(), y, endsBy);
    return segment == segments.end() ? y : std::min(y, segment->start);
}

double RowsARun(const ScaleAxis& ys) { return ys.segments.empty() ? 1 : double(ys.output) / double(ys.segments.size()); }

void ScreenColours(int32_t mode, const uint8_t registers[768], uint32_t colours[256]) {
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = registers + i * 3;
        colours[i] = 0xFF000000u | uint32_t(ColourLevel8(c[0])) << 16 | uint32_t(ColourLevel8(c[1])) << 8 |
                     ColourLevel8(c[2]);
    }
    if (Mode(mode) == Mode::Cga2) colours[1] = 0xFFFFFFFFu;
}

}  // namespace machine
