// Extended: the 80-bit extended-precision number of the x87, computed in
// integers so that every machine gets the same bits.  A value is a sign, a
// 15-bit exponent (bias 16383) and a 64-bit significand whose top bit is
// the explicit integer bit; zero is signed, tiny results lose precision
// gradually (field 0), overflow gives infinity, and invalid operations
// (0/0, infinity - infinity, ...) give the x87's default NaN; a NaN operand
// comes back quieted (of two, the first, not the x87's choice).  Every
// operation, and every conversion to float or double, rounds its exact
// result to the nearest value, an exact half to the even one; conversions
// from integers, float and double are exact.  Integers and floats convert
// implicitly, so `Extended(a) * 150.0f + 50` reads as the x87 would do it.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

namespace machine {

class Extended {
public:
    constexpr Extended() = default;
    template <std::integral T>
    Extended(T value)
        : Extended(std::signed_integral<T> ? FromSigned(int64_t(value)) : FromUnsigned(uint64_t(value))) {}
    Extended(float value);
    Extended(double value);

    // The register's two parts: sign and exponent, and the significand; an
    // encoding the x87 itself produces (a nonzero exponent has the integer bit).
    static constexpr Extended FromBits(uint16_t signExponent, uint64_t significand) {
        Extended e;
        e.signExponent_ = signExponent;
        e.significand_ = significand;
        return e;
    }
    constexpr uint16_t SignExponent() const { return signExponent_; }
    constexpr uint64_t Significand() const { return significand_; }
    bool IsNaN() const;

    explicit operator float() const;
    explicit operator double() const;

    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);
    friend Extended operator*(Extended a, Extended b);
    friend Extended operator/(Extended a, Extended b);
    friend Extended operator-(Extended a) { return FromBits(uint16_t(a.signExponent_ ^ 0x8000u), a.significand_); }
    Extended& operator+=(Extended b) { return *this = *this + b; }
    Extended& operator-=(Extended b) { return *this = *this - b; }
    Extended& operator*=(Extended b) { return *this = *this * b; }
    Extended& operator/=(Extended b) { return *this = *this / b; }

    // -0 equals +0; a NaN is unordered, even with itself.
    friend std::partial_ordering operator<=>(Extended a, Extended b);
    friend bool operator==(Extended a, Extended b) { return (a <=> b) == 0; }

private:
    static Extended FromSigned(int64_t value);
    static Extended FromUnsigned(uint64_t value);

    uint64_t significand_ = 0;
    uint16_t signExponent_ = 0;
};

// The nearest integer, an exact half to the even one; out of range or NaN
// gives the x87's integer indefinite, INT64_MIN.
int64_t RoundNearest(Extended value);
// Towards zero, as a C cast does; out of range or NaN gives INT64_MIN.
int64_t Truncate(Extended value);

}  // namespace machine
