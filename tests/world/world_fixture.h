// One world built as start-up builds it, from the default clock, shared by
// the tests that only read it.
#pragma once

#include <memory>

#include "world.h"
#include "world_support.h"

namespace worldtest {

inline const world::World& DefaultWorld() {
    static std::unique_ptr<world::World> built = testsupport::BuildWorldAt("12:00:00.00");
    return *built;
}

inline long long Sum(const world::Tile& tile) {
    long long sum = 0;
    for (int16_t v : tile) sum += v;
    return sum;
}

}  // namespace worldtest
