// The CRC-32 by folding.  A CRC is the remainder of the message modulo P, so
// a stretch of it may be replaced by anything with the same remainder.  Four
// 128-bit lanes take the bytes 64 at a time: a lane moves 512 bits on by two
// carry-less products, its earlier 64 bits by x^(512+32) mod P and its later
// 64 bits by x^(512-32) mod P, and the next 16 bytes of its own are added
// (xor).  At the end the lanes fold into one in the same way (x^(128+-32)),
// the one shrinks to 64 bits and then a Barrett reduction leaves the 32-bit
// remainder; the last 15 bytes at most go to zlib.  In this CRC's reflected
// bit order every constant is reversed and moved up one place, because the
// carry-less product of two reversed 64-bit values comes out one bit short.
#include "crc.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace machine {

namespace {

#if defined(__x86_64__)

// Shorter runs go to zlib: the folding needs its four lanes filled.
constexpr size_t FoldedMinimum = 64;

constexpr uint64_t Polynomial = 0x104C11DB7;  // P with its x^32 term, highest power first

constexpr uint64_t XPowerModP(int power) {
    uint64_t r = 1;
    for (int i = 0; i < power; ++i) {
        r <<= 1;
        if (r >> 32) r ^= Polynomial;
    }
    return r;
}

// x^64 / P without its remainder, Barrett's multiplier: the long division
// takes the dividend's 65 bits in from the top.
constexpr uint64_t QuotientX64ByP() {
    uint64_t r = 0, q = 0;
    for (int bit = 64; bit >= 0; --bit) {
        r = (r << 1) | (bit == 64 ? 1 : 0);
        q <<= 1;
        if (r >> 32) {
            r ^= Polynomial;
            q |= 1;
        }
    }
    return q;
}

constexpr uint64_t Reflected(uint64_t value, int bits) {
    uint64_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((value >> i) & 1) << (bits - 1 - i);
    return r;
}

constexpr uint64_t FoldBy(int power) { return Reflected(XPowerModP(power), 32) << 1; }

constexpr uint64_t FourLanesEarly = FoldBy(4 * 128 + 32), FourLanesLate = FoldBy(4 * 128 - 32);
constexpr uint64_t OneLaneEarly = FoldBy(128 + 32), OneLaneLate = FoldBy(128 - 32);
constexpr uint64_t SixtyFour = FoldBy(64);
constexpr uint64_t BarrettQuotient = Reflected(QuotientX64ByP(), 33), BarrettPolynomial = Reflected(Polynomial, 33);

__m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// A pair of constants, the early one in the low half.
__m128i Pair(uint64_t low, uint64_t high) { return _mm_set_epi64x(int64_t(high), int64_t(low)); }

[[gnu::target("pclmul")]] inline __m128i Fold(__m128i lane, __m128i by, __m128i next) {
    const __m128i early = _mm_clmulepi64_si128(lane, by, 0x00), late = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(early, late), next);
}

// The CRC's register (not inverted) after `length` bytes, a multiple of 16
// and at least FoldedMinimum.
[[gnu::target("pclmul")]] uint32_t FoldedRegister(uint32_t state, const uint8_t* bytes, size_t length) {
    const __m128i four = Pair(FourLanesEarly, FourLanesLate), one = Pair(OneLaneEarly, OneLaneLate);
    __m128i a = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(int32_t(state)));
    __m128i b = Load(bytes + 16), c = Load(bytes + 32), d = Load(bytes + 48);
    size_t at = 64;
    for (; at + 64 <= length; at += 64) {
        a = Fold(a, four, Load(bytes + at));
        b = Fold(b, four, Load(bytes + at + 16));
        c = Fold(c, four, Load(bytes + at + 32));
        d = Fold(d, four, Load(bytes + at + 48));
    }
    __m128i x = Fold(Fold(Fold(a, one, b), one, c), one, d);
    for (; at < length; at += 16) x = Fold(x, one, Load(bytes + at));
    // 128 bits to 96, then to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, one, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_cvtsi64_si128(int64_t(SixtyFour)), 0x00));
    // Barrett: the quotient's estimate times P, taken away, leaves the remainder.
    const __m128i barrett = Pair(BarrettPolynomial, BarrettQuotient);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x, t), 4)));
}

#endif

}  // namespace

bool CpuFoldsCrc32() {
#if defined(__x86_64__)
    static const bool folds = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul"));
    return folds;
#else
    return false;
#endif
}

uint32_t Crc32ByZlib(uint32_t crc, const uint8_t* bytes, size_t length) {
    return length == 0 ? crc : uint32_t(crc32_z(crc, bytes, length));
}

#if defined(__x86_64__)
uint32_t Crc32Folded(uint32_t crc, const uint8_t* bytes, size_t length) {
    if (length < FoldedMinimum) return Crc32ByZlib(crc, bytes, length);
    const size_t folded = length & ~size_t(15);
    return Crc32ByZlib(~FoldedRegister(~crc, bytes, folded), bytes + folded, length - folded);
}
#endif

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t length) {
#if defined(__x86_64__)
    if (length >= FoldedMinimum && CpuFoldsCrc32()) return Crc32Folded(crc, bytes, length);
#endif
    return Crc32ByZlib(crc, bytes, length);
}

}  // namespace machine
