#pragma once
// The jitter tool library as the profile view calls it: two entry points
// looked up by name. A window here is a QWidget* carried as a plain pointer.
#include <cstdint>

extern "C" {
// Shows the tool's form over owner; the result means nothing.
using ShakeoffShowForm = uint8_t (*)(void* owner);
// One trace of samples floats over timeRangeNs; 1 asks for the next one,
// anything else ends the feed.
using ShakeoffAddData = int (*)(float* trace, int samples, int timeRangeNs);
}
