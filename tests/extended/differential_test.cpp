// Millions of operand pairs, drawn so that the hard cases come often: exact
// ties, values around powers of two, cancellation, the extremes of the
// format, the magnitudes the programs use, signed zeros, integers above 2^53.
#include <gtest/gtest.h>

#include <array>

#include "differential.h"

namespace {

using differential::Canonical;
using machine::Extended;

constexpr uint16_t Bias = 16383;

struct Random {
    uint64_t state;
    uint64_t Next() {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
};

// A significand with only a few bits set at both ends: products and sums
// of such land exactly on halves.
uint64_t Sparse(Random& r) {
    const uint64_t high = r.Next() & 0xF000000000000000ull, low = r.Next() & 0xF;
    return high | (low << r.Below(8)) | (uint64_t(1) << 63);
}

uint16_t Signed(Random& r, int32_t field) { return uint16_t((r.Next() & 1 ? 0x8000 : 0) | (field & 0x7FFF)); }

Extended Edge(Random& r) {
    static const std::array<std::pair<uint16_t, uint64_t>, 9> Edges = {{
        {0, 0},                                // zero
        {0, 1},                                // the smallest denormal
        {0, 0x7FFFFFFFFFFFFFFFull},            // the largest denormal
        {1, 0x8000000000000000ull},            // the smallest normal
        {0x7FFE, 0xFFFFFFFFFFFFFFFFull},       // the largest finite
        {0x7FFF, 0x8000000000000000ull},       // infinity
        {0x7FFF, 0xC000000000000000ull},       // a quiet NaN
        {Bias, 0x8000000000000000ull},         // one
        {Bias + 63, 0xFFFFFFFFFFFFFFFFull},    // 2^64 - 1
    }};
    const auto& e = Edges[r.Below(Edges.size())];
    return Canonical(Signed(r, e.first), e.second);
}

// One operand of a kind chosen at random.
Extended Operand(Random& r) {
    switch (r.Below(9)) {
        case 0: return Canonical(uint16_t(r.Next()), r.Next());
        case 1: return Canonical(Signed(r, Bias - 40 + int32_t(r.Below(100))), r.Next());  // the programs' range
        case 2: {  // around a power of two
            const uint64_t delta = r.Next() & 0xFF;
            const uint64_t m = r.Next() & 1 ? 0x8000000000000000ull + delta : ~delta;
            return Canonical(Signed(r, Bias - 70 + int32_t(r.Below(140))), m);
        }
        case 3: {  // an integer of any width, above 2^53 too
            const int bits = 1 + int(r.Below(63));
            const auto v = int64_t(r.Next() >> (64 - bits));
            return r.Next() & 1 ? Extended(-v) : Extended(v);
        }
        case 4: return Extended(int32_t(r.Below(2000)) - 1000) / (int32_t(1) << r.Below(4));  // halves, quarters
        case 5: return Edge(r);
        case 6: {
            const uint64_t bits = r.Next();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return r.Next() & 1 ? Extended(d) : Extended(float(d));
        }
        case 7: return Canonical(Signed(r, Bias - 70 + int32_t(r.Below(140))), Sparse(r));
        default: return Canonical(Signed(r, int32_t(r.Below(130))), Sparse(r));  // near and below the normal range
    }
}

// A partner for `a` whose exponent is near a's: sums and differences round
// at every alignment, cancel, or tie.
Extended Partner(Random& r, Extended a) {
    const int32_t field = (a.SignExponent() & 0x7FFF) - int32_t(r.Below(130)) + 2;
    if (field <= 0 || field >= 0x7FFF) return Operand(r);
    const uint64_t m = r.Next() & 1 ? Sparse(r) : a.Significand() ^ (r.Next() & 0xFFFF);
    return Canonical(Signed(r, field), m);
}

TEST(Extended, AgreesWithTheX87OnEveryOperationAndConversion) {
    Random r{20261224};
    std::string report;
    int64_t faults = 0, cases = 0;
    constexpr int Pairs = 2'000'000;
    for (int i = 0; i < Pairs; ++i) {
        const Extended a = Operand(r);
        const Extended b = r.Below(2) ? Operand(r) : Partner(r, a);
        faults += differential::CheckPair(a, b, report);
        faults += differential::CheckPair(b, a, report);
        faults += differential::CheckConversions(r.Next(), report);
        cases += 3;
    }
    RecordProperty("cases", std::to_string(cases));
    EXPECT_EQ(faults, 0) << report;
}

// The values at which the programs' own arithmetic rounds: the shape
// heights at the altitudes where double precision differs, and the exact
// halves that round to even.
TEST(Extended, RoundsTheProgramsHalvesToEven) {
    const struct {
        Extended value;
        int64_t nearest;
    } cases[] = {
        {Extended(5) / 2, 2},   {Extended(7) / 2, 4},  {Extended(-5) / 2, -2}, {Extended(-7) / 2, -4},
        {Extended(1) / 2, 0},   {-(Extended(1) / 2), 0},
        {Extended(9007199254740993ll) + Extended(1) / 2, 9007199254740994ll},  // 2^53 + 1.5
        {Extended(18) * (Extended(1.5) - Extended(-115) / 60), 61},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::RoundNearest(c.value), c.nearest) << differential::Show(c.value);
}

}  // namespace
