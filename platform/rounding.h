// Every conversion of a real value to an integer takes the nearest integer,
// an exact half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
#pragma once

#include <cmath>
#include <cstdint>

namespace machine {

// Extended precision in, so that callers whose results hinge on it keep it.
inline int64_t RoundNearest(long double value) { return int64_t(std::nearbyintl(value)); }

}  // namespace machine
