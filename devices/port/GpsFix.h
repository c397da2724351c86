#pragma once
// One GPS position as the radar's control unit reports it; handed to the
// notification window, which owns it from then on.
#include "FileTime.h"

#include <cstddef>
#include <cstdint>

namespace dlv {

struct GPSFix {
    int32_t longitude; // millionths of a degree, negative = West
    int32_t latitude;  // millionths of a degree, negative = South
    int32_t third;     // passed through
    uint32_t count;
    FileTimeHalves time; // UTC
};
static_assert(sizeof(GPSFix) == 24);
static_assert(offsetof(GPSFix, time) == 16);

} // namespace dlv
