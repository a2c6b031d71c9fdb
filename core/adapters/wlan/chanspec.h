// The chanspec library lives in common/, shared with the simulated chipset;
// the adapter's sources and tests keep including it by this name.
#pragma once

#include "common/chanspec.h"
