// Bytes without a pattern (a linear congruential sequence's top bytes), the
// same for a seed on every run, for the tests and benchmarks that need
// data a fast path could not hide a fault in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> Noise(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

}  // namespace testsupport
