/*
 * Does arithmetic, comparison and conversion on 80-bit extended floating point with integer
 * operations, so results do not depend on the host's floating-point rounding mode. Unpack sorts an
 * operand into zero, finite, infinite or NaN; the special kinds are answered first, and finite
 * operands become a 128-bit integer with a power of two. Round cuts that to 64 significant bits,
 * ties to even, and packs it. ToBinary does the same job for float and double, and SplitAtPoint
 * prepares the integer conversions. No state is shared between calls.
 */
#include "extended.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace machine {
namespace {

using U128 = unsigned __int128;

constexpr uint16_t SignBit = 0x8000;
constexpr int32_t MaxField = 0x7FFF;
constexpr uint64_t IntegerBit = uint64_t(1) << 63;
constexpr uint64_t QuietBit = uint64_t(1) << 62;
// A finite value is significand * 2^(field - FieldOffset); field 0 counts as 1.
constexpr int32_t FieldOffset = 16383 + 63;

enum class Kind { Zero, Finite, Infinite, NaN };

// value = significand * 2^exponent
struct Parts {
    Kind kind;
    bool negative;
    int32_t exponent;
    uint64_t significand;
};

Parts Unpack(Extended x) {
    const bool negative = (x.SignExponent() & SignBit) != 0;
    const int32_t field = x.SignExponent() & MaxField;
    const uint64_t m = x.Significand();
    // The integer bit is shifted away before the test, so it plays no part in telling infinity
    // from NaN.
    if (field == MaxField) return {(m << 1) == 0 ? Kind::Infinite : Kind::NaN, negative, 0, m};
    // The field is not looked at here: a zero significand is zero under any field below MaxField.
    // Kind::Finite therefore promises a nonzero significand, which Normalized and Round rely on.
    if (m == 0) return {Kind::Zero, negative, 0, 0};
    return {Kind::Finite, negative, (field == 0 ? 1 : field) - FieldOffset, m};
}

// Shifts the significand up to its integer bit.
Parts Normalized(Parts p) {
    // A zero significand would give a count of 64, an undefined shift, so only finite parts may
    // come here.
    const int shift = std::countl_zero(p.significand);
    p.significand <<= shift;
    p.exponent -= shift;
    return p;
}

Extended Pack(bool negative, int32_t field, uint64_t significand) {
    return Extended::FromBits(uint16_t((negative ? SignBit : 0) | field), significand);
}
Extended Zero(bool negative) { return Pack(negative, 0, 0); }
Extended Infinity(bool negative) { return Pack(negative, MaxField, IntegerBit); }
Extended DefaultNaN() { return Pack(true, MaxField, IntegerBit | QuietBit); }
Extended Quiet(Extended nan) { return Extended::FromBits(nan.SignExponent(), nan.Significand() | QuietBit); }

int LeadingZeros(U128 v) {
    const auto high = uint64_t(v >> 64);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(uint64_t(v));
}

// Shifts right by 1..127, folding the bits shifted out into the lowest bit.
U128 ShiftRightSticky(U128 v, int shift) {
    if (shift >= 128) return v != 0 ? 1 : 0;
    // A shift of 0 would make the left shift 128, which is undefined. Callers therefore arrange
    // for a shift of at least 1.
    return (v >> shift) | U128((v << (128 - shift)) != 0);
}

// Rounds value = wide * 2^exponent to 64 significant bits. `wide` is not
// zero; a bit lost before the call is folded into its lowest bit.
Extended Round(bool negative, int32_t exponent, U128 wide) {
    const int lead = LeadingZeros(wide);
    wide <<= lead;
    // After the shift the upper 64 bits are the significand, worth 2^64 times the lower end. For
    // the value 1 as wide = 1, exponent = 0: lead is 127 and the field is 0 - 127 + 64 + 16446 =
    // 16383.
    int32_t field = exponent - lead + 64 + FieldOffset;
    if (field <= 0) {
        // Field 0 has the scale of field 1, so even a computed field of 0 needs one shift. The
        // sticky bit keeps a tiny remainder from looking like an exact tie below.
        wide = ShiftRightSticky(wide, 1 - field);
        field = 0;
    }
    auto m = uint64_t(wide >> 64);
    const auto rest = uint64_t(wide);
    // `rest` is the part below the last kept bit, and IntegerBit is exactly half of that bit. A
    // tie goes up only when m is odd, which leaves m even.
    if (rest > IntegerBit || (rest == IntegerBit && (m & 1))) {
        ++m;
        // All 64 bits were ones and wrapped to zero: the value is now the next power of two.
        if (m == 0) {
            m = IntegerBit;
            ++field;
        } else if (field == 0 && m == IntegerBit) {
            // The largest subnormal rounded up into the integer bit, making it the smallest normal
            // number, which is stored with field 1.
            field = 1;
        }
    }
    // Tested after rounding, since the carry above may be what pushes the field out of range.
    if (field >= MaxField) return Infinity(negative);
    return Pack(negative, field, m);
}

Extended Sum(Extended a, Extended b, bool subtract) {
    Parts x = Unpack(a), y = Unpack(b);
    // Subtraction is addition with the second sign flipped. The flip is in y alone, so a NaN
    // returned from b keeps its own sign.
    y.negative ^= subtract;
    if (x.kind == Kind::NaN) return Quiet(a);
    if (y.kind == Kind::NaN) return Quiet(b);
    if (x.kind == Kind::Infinite || y.kind == Kind::Infinite) {
        // Infinities of opposite effective sign have no defined sum.
        if (x.kind == y.kind && x.negative != y.negative) return DefaultNaN();
        return Infinity(x.kind == Kind::Infinite ? x.negative : y.negative);
    }
    // Two zeros give -0 only when both are negative after the flip, so -0 - +0 is -0 while +0 - +0
    // is +0.
    if (y.kind == Kind::Zero) return x.kind == Kind::Zero ? Zero(x.negative && y.negative) : a;
    if (x.kind == Kind::Zero) return Pack(y.negative, b.SignExponent() & MaxField, b.Significand());
    // From here x has the larger exponent and may be either operand; a and b no longer match x and
    // y.
    if (x.exponent < y.exponent) std::swap(x, y);
    // One bit of headroom for a carry, 63 guard bits below the significand.
    const U128 big = U128(x.significand) << 63;
    // The extra left shift is undone by the + 1, which keeps the shift at least 1 when the
    // exponents are equal. For 1 + 1 both terms are 2^126 and the sum 2^127 still fits.
    const U128 small = ShiftRightSticky(U128(y.significand) << 63 << 1, x.exponent - y.exponent + 1);
    if (x.negative == y.negative) return Round(x.negative, x.exponent - 63, big + small);
    // Exact cancellation gives +0, and must be caught here because Round cannot take zero.
    if (big == small) return Zero(false);
    if (big > small) return Round(x.negative, x.exponent - 63, big - small);
    // Reached when the exponents are equal and y has the larger significand, for example; the
    // result then takes y's sign.
    return Round(y.negative, x.exponent - 63, small - big);
}

}  // namespace

Extended::Extended(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int32_t field = int32_t((bits >> 23) & 0xFF);
    const uint64_t fraction = bits & 0x7FFFFF;
    if (field == 0xFF) {
        *this = Pack(negative, MaxField, IntegerBit | (fraction << 40) | (fraction != 0 ? QuietBit : 0));
    } else if (field == 0) {
        if (fraction == 0) {
            *this = Zero(negative);
        } else {
            // A subnormal float is fraction * 2^-149 and becomes normal in the wider range. For
            // fraction 1, lead is 63 and the field is 16446 - 149 - 63 = 16234, which is 16383 -
            // 149.
            const int lead = std::countl_zero(fraction);
            *this = Pack(negative, FieldOffset - 149 - lead, fraction << lead);
        }
    } else {
        *this = Pack(negative, field - 127 + 16383, (uint64_t(1) << 23 | fraction) << 40);
    }
}

Extended::Extended(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int32_t field = int32_t((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (field == 0x7FF) {
        *this = Pack(negative, MaxField, IntegerBit | (fraction << 11) | (fraction != 0 ? QuietBit : 0));
    } else if (field == 0) {
        if (fraction == 0) {
            *this = Zero(negative);
        } else {
            // As for float, with a unit of 2^-1074; the extended exponent range holds these as
            // normal numbers.
            const int lead = std::countl_zero(fraction);
            *this = Pack(negative, FieldOffset - 1074 - lead, fraction << lead);
        }
    } else {
        *this = Pack(negative, field - 1023 + 16383, (uint64_t(1) << 52 | fraction) << 11);
    }
}

Extended Extended::FromUnsigned(uint64_t value) {
    if (value == 0) return Zero(false);
    // Any 64-bit integer fits exactly, so no rounding is needed. For 5, lead is 61 and the field
    // is 16385, the one for values from 4 up to 8.
    const int lead = std::countl_zero(value);
    return Pack(false, FieldOffset - lead, value << lead);
}

Extended Extended::FromSigned(int64_t value) {
    // Negating as unsigned avoids overflow for INT64_MIN, whose magnitude 2^63 does not fit
    // int64_t.
    const Extended magnitude = FromUnsigned(value < 0 ? 0 - uint64_t(value) : uint64_t(value));
    return value < 0 ? -magnitude : magnitude;
}

bool Extended::IsNaN() const { return Unpack(*this).kind == Kind::NaN; }

Extended operator+(Extended a, Extended b) { return Sum(a, b, false); }
Extended operator-(Extended a, Extended b) { return Sum(a, b, true); }

Extended operator*(Extended a, Extended b) {
    const Parts x = Unpack(a), y = Unpack(b);
    const bool negative = x.negative != y.negative;
    if (x.kind == Kind::NaN) return Quiet(a);
    if (y.kind == Kind::NaN) return Quiet(b);
    if (x.kind == Kind::Infinite || y.kind == Kind::Infinite) {
        if (x.kind == Kind::Zero || y.kind == Kind::Zero) return DefaultNaN();
        return Infinity(negative);
    }
    if (x.kind == Kind::Zero || y.kind == Kind::Zero) return Zero(negative);
    // The product of two 64-bit significands fits 128 bits exactly, so Round makes the only
    // rounding.
    return Round(negative, x.exponent + y.exponent, U128(x.significand) * y.significand);
}

Extended operator/(Extended a, Extended b) {
    const Parts x = Unpack(a), y = Unpack(b);
    const bool negative = x.negative != y.negative;
    if (x.kind == Kind::NaN) return Quiet(a);
    if (y.kind == Kind::NaN) return Quiet(b);
    if (x.kind == Kind::Infinite) return y.kind == Kind::Infinite ? DefaultNaN() : Infinity(negative);
    if (y.kind == Kind::Infinite) return Zero(negative);
    if (y.kind == Kind::Zero) return x.kind == Kind::Zero ? DefaultNaN() : Infinity(negative);
    if (x.kind == Kind::Zero) return Zero(negative);
    const Parts n = Normalized(x), d = Normalized(y);
    // The dividend is placed so that the quotient has exactly 64 bits; the
    // remainder gives the rounding bit and whether anything lies below it.
    const int shift = n.significand >= d.significand ? 63 : 64;
    const U128 dividend = U128(n.significand) << shift;
    const auto quotient = uint64_t(dividend / d.significand);
    const auto remainder = uint64_t(dividend % d.significand);
    const U128 twice = U128(remainder) << 1;
    U128 wide = U128(quotient) << 64;
    // For 1 / 3 the quotient is 0xAAAAAAAAAAAAAAAA and the remainder two thirds of the divisor.
    // Both this bit and the lowest one are set, and Round goes up to a final B.
    if (twice >= d.significand) wide |= IntegerBit;
    if (remainder != 0 && twice != d.significand) wide |= 1;
    return Round(negative, n.exponent - d.exponent - shift - 64, wide);
}

std::partial_ordering operator<=>(Extended a, Extended b) {
    const Parts x = Unpack(a), y = Unpack(b);
    if (x.kind == Kind::NaN || y.kind == Kind::NaN) return std::partial_ordering::unordered;
    // Zeros are equal whatever their signs, so this must come before the sign test.
    if (x.kind == Kind::Zero && y.kind == Kind::Zero) return std::partial_ordering::equivalent;
    if (x.negative != y.negative) return x.negative ? std::partial_ordering::less : std::partial_ordering::greater;
    // Same sign: the encodings order as the magnitudes do.
    const U128 mx = U128(a.SignExponent() & MaxField) << 64 | a.Significand();
    const U128 my = U128(b.SignExponent() & MaxField) << 64 | b.Significand();
    if (mx == my) return std::partial_ordering::equivalent;
    // For negative values the larger magnitude is the smaller number, so the sign inverts the
    // result.
    return (mx < my) != x.negative ? std::partial_ordering::less : std::partial_ordering::greater;
}

namespace {

// Rounds to a binary interchange format: `Fraction` stored bits, exponents
// from MinExponent to MaxExponent; returns the bits.
template <typename Bits, int Fraction, int MinExponent, int MaxExponent>
Bits ToBinary(Extended value) {
    constexpr int Width = int(sizeof(Bits)) * 8;
    constexpr Bits Sign = Bits(1) << (Width - 1);
    constexpr Bits InfinityBits = Bits((MaxExponent - MinExponent + 2)) << Fraction;
    const Parts p = Unpack(value);
    const Bits sign = p.negative ? Sign : 0;
    switch (p.kind) {
        case Kind::Zero: return sign;
        case Kind::Infinite: return sign | InfinityBits;
        case Kind::NaN:
            // Keeps the top payload bits that fit, and sets the quiet bit so that the result
            // cannot turn into infinity when those bits are zero.
            return sign | InfinityBits | Bits(1) << (Fraction - 1) | Bits((p.significand << 1) >> (64 - Fraction));
        case Kind::Finite: break;
    }
    const Parts n = Normalized(p);
    const int32_t top = n.exponent + 63;  // value lies in [2^top, 2^(top+1))
    if (top > MaxExponent) return sign | InfinityBits;
    // Below MinExponent further bits go, one per power of two, as the format's subnormals have a
    // fixed unit.
    const int32_t dropped = (63 - Fraction) + (top < MinExponent ? MinExponent - top : 0);
    // The value is under half the smallest subnormal. At exactly 64 it may still round up to that
    // subnormal, and the shift needs its own case.
    if (dropped > 64) return sign;
    uint64_t kept = dropped == 64 ? 0 : n.significand >> dropped;
    const U128 rest = U128(n.significand) & ((U128(1) << dropped) - 1);
    const U128 half = U128(1) << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    // The integer bit carries into the exponent field, as does a rounding carry.
    const Bits magnitude = Bits(uint64_t(std::max(top, int32_t(MinExponent)) - MinExponent) << Fraction) + Bits(kept);
    // For 1.0 as float the sum is (126 << 23) + (1 << 23) = 0x3F800000. Rounding past the largest
    // finite value lands on infinity by the same carry.
    return sign | (magnitude >= InfinityBits ? InfinityBits : magnitude);
}

// The integer part's magnitude and whether the fraction dropped is above,
// at or below a half (+1, 0, -1; -2 when nothing was dropped).
struct Split {
    U128 whole;
    int fraction;
};

Split SplitAtPoint(const Parts& p) {
    // From exponent 64 on, 2^64 merely stands for "too large"; Signed rejects it. Smaller
    // exponents leave the product below 2^128.
    if (p.exponent >= 0) return {p.exponent >= 64 ? U128(1) << 64 : U128(p.significand) << p.exponent, -2};
    const int32_t shift = -p.exponent;
    // The significand is below 2^64, so the value is below one half.
    if (shift > 64) return {0, -1};
    const U128 m = p.significand;
    const U128 rest = m & ((U128(1) << shift) - 1);
    const U128 half = U128(1) << (shift - 1);
    return {m >> shift, rest == 0 ? -2 : rest > half ? 1 : rest == half ? 0 : -1};
}

int64_t Signed(bool negative, U128 magnitude) {
    constexpr U128 Limit = U128(1) << 63;
    // 2^63 is valid only when negative. INT64_MIN is thus both a real result and the answer for
    // out-of-range values.
    if (magnitude > Limit || (magnitude == Limit && !negative)) return INT64_MIN;
    return negative ? int64_t(0 - uint64_t(magnitude)) : int64_t(uint64_t(magnitude));
}

}  // namespace

Extended::operator float() const {
    const uint32_t bits = ToBinary<uint32_t, 23, -126, 127>(*this);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Extended::operator double() const {
    const uint64_t bits = ToBinary<uint64_t, 52, -1022, 1023>(*this);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int64_t RoundNearest(Extended value) {
    const Parts p = Unpack(value);
    if (p.kind == Kind::Zero) return 0;
    if (p.kind != Kind::Finite) return INT64_MIN;
    Split s = SplitAtPoint(p);
    // 2.5 splits into 2 and a tie and stays 2; 3.5 goes to 4. The increment precedes the range
    // check in Signed.
    if (s.fraction > 0 || (s.fraction == 0 && (s.whole & 1))) ++s.whole;
    return Signed(p.negative, s.whole);
}

int64_t Truncate(Extended value) {
    const Parts p = Unpack(value);
    if (p.kind == Kind::Zero) return 0;
    if (p.kind != Kind::Finite) return INT64_MIN;
    return Signed(p.negative, SplitAtPoint(p).whole);
}

}  // namespace machine
