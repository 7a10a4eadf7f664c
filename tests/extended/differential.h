// Extended against the real x87: on x86-64 `long double` is the 80-bit
// extended format, computed by the FPU in round-to-nearest, and is the
// reference.  Every operation and conversion of Extended is applied to the
// same operands both ways; results must agree bit for bit, a NaN only in
// being a NaN (payloads and signs of NaNs are not part of the contract).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "extended.h"

static_assert(LDBL_MANT_DIG == 64, "the reference is the x87's 80-bit format");

namespace differential {

using machine::Extended;

inline long double ToLong(Extended x) {
    long double v = 0;
    const uint64_t m = x.Significand();
    const uint16_t se = x.SignExponent();
    std::memcpy(&v, &m, 8);
    std::memcpy(reinterpret_cast<char*>(&v) + 8, &se, 2);
    return v;
}

inline Extended FromLong(long double v) {
    uint64_t m = 0;
    uint16_t se = 0;
    std::memcpy(&m, &v, 8);
    std::memcpy(&se, reinterpret_cast<const char*>(&v) + 8, 2);
    return Extended::FromBits(se, m);
}

// Encodings the x87 itself produces: a nonzero exponent field has the
// integer bit set (unnormals are invalid operands to the 387 and later).
inline Extended Canonical(uint16_t signExponent, uint64_t significand) {
    if ((signExponent & 0x7FFF) != 0) significand |= uint64_t(1) << 63;
    else significand &= ~(uint64_t(1) << 63);
    return Extended::FromBits(signExponent, significand);
}

inline bool IsNaN(long double v) { return v != v; }

inline bool Same(Extended mine, long double x87) {
    if (IsNaN(x87)) return mine.IsNaN();
    const Extended ref = FromLong(x87);
    return mine.SignExponent() == ref.SignExponent() && mine.Significand() == ref.Significand();
}

template <typename T>
bool SameBits(T a, T b) {
    if (a != a) return b != b;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::string Show(Extended x) {
    char text[64];
    std::snprintf(text, sizeof text, "%04x:%016llx (%.21Lg)", unsigned(x.SignExponent()),
                  (unsigned long long)x.Significand(), ToLong(x));
    return text;
}

// Checks every binary operation and comparison on (a, b) and every
// conversion of a; appends a line to `report` for each mismatch.
inline int CheckPair(Extended a, Extended b, std::string& report) {
    const long double x = ToLong(a), y = ToLong(b);
    int faults = 0;
    auto fail = [&](const char* what, const std::string& mine, const std::string& x87) {
        ++faults;
        if (report.size() < 4000)
            report += std::string(what) + " of " + Show(a) + " and " + Show(b) + ": Extended " + mine + ", x87 " +
                      x87 + "\n";
    };
    auto binary = [&](const char* what, Extended mine, long double ref) {
        if (!Same(mine, ref)) fail(what, Show(mine), Show(FromLong(ref)));
    };
    binary("sum", a + b, x + y);
    binary("difference", a - b, x - y);
    binary("product", a * b, x * y);
    binary("quotient", a / b, x / y);
    binary("negation", -a, -x);
    auto compare = [&](const char* what, bool mine, bool ref) {
        if (mine != ref) fail(what, mine ? "true" : "false", ref ? "true" : "false");
    };
    compare("<", a < b, x < y);
    compare("<=", a <= b, x <= y);
    compare("==", a == b, x == y);
    compare(">", a > b, x > y);
    compare(">=", a >= b, x >= y);
    compare("!=", a != b, x != y);
    if (!SameBits(float(a), float(x))) fail("float", std::to_string(float(a)), std::to_string(float(x)));
    if (!SameBits(double(a), double(x))) fail("double", std::to_string(double(a)), std::to_string(double(x)));
    // In range only: out of range the C++ conversion is undefined.
    if (!IsNaN(x) && x > -9.2e18L && x < 9.2e18L) {
        const auto near = int64_t(__builtin_nearbyintl(x));
        if (machine::RoundNearest(a) != near)
            fail("RoundNearest", std::to_string(machine::RoundNearest(a)), std::to_string(near));
        if (machine::Truncate(a) != int64_t(x))
            fail("Truncate", std::to_string(machine::Truncate(a)), std::to_string(int64_t(x)));
    }
    return faults;
}

// Conversions into Extended from the raw bits of an integer, a float and a
// double.
inline int CheckConversions(uint64_t bits, std::string& report) {
    int faults = 0;
    auto check = [&](const char* what, Extended mine, long double ref) {
        if (Same(mine, ref)) return;
        ++faults;
        if (report.size() < 4000)
            report += std::string(what) + " of " + std::to_string(bits) + ": Extended " + Show(mine) + ", x87 " +
                      Show(FromLong(ref)) + "\n";
    };
    const auto i = int64_t(bits);
    check("from int64", Extended(i), (long double)i);
    check("from uint64", Extended(bits), (long double)bits);
    check("from int32", Extended(int32_t(bits)), (long double)int32_t(bits));
    check("from int16", Extended(int16_t(bits)), (long double)int16_t(bits));
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    check("from double", Extended(d), (long double)d);
    float f = 0;
    const auto low = uint32_t(bits);
    std::memcpy(&f, &low, sizeof f);
    check("from float", Extended(f), (long double)f);
    return faults;
}

}  // namespace differential
