// libFuzzer target: the input is read as operand pairs of ten bytes each
// (significand, then sign and exponent) followed by eight bytes for the
// conversions into Extended; every case is checked against the x87.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Case = 28;
    for (size_t at = 0; at + Case <= size; at += Case) {
        uint64_t ma = 0, mb = 0, bits = 0;
        uint16_t ea = 0, eb = 0;
        std::memcpy(&ma, data + at, 8);
        std::memcpy(&ea, data + at + 8, 2);
        std::memcpy(&mb, data + at + 10, 8);
        std::memcpy(&eb, data + at + 18, 2);
        std::memcpy(&bits, data + at + 20, 8);
        std::string report;
        const auto a = differential::Canonical(ea, ma), b = differential::Canonical(eb, mb);
        if (differential::CheckPair(a, b, report) + differential::CheckConversions(bits, report) != 0) {
            std::fputs(report.c_str(), stderr);
            std::abort();
        }
    }
    return 0;
}
