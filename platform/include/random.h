// The random generator.
#pragma once

#include <cstdint>

namespace machine {

// One generator a program, seeded once from a clock reading: SplitMix64 with
// the reading's IEEE-754 bit pattern as its state, so a seed gives the same
// world on every machine.
struct Random {
    uint64_t state = 0;
    void Seed(float clockReading);
    double Next();  // in [0, 1)
};

}  // namespace machine
