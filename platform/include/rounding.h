// Every conversion of a real value to an integer takes the nearest integer,
// an exact half going to the even neighbour (2.5 gives 2, 3.5 gives 4), in
// the extended format so that callers whose results hinge on it keep it.
// Doubles and floats convert to Extended exactly.
#pragma once

#include "extended.h"
