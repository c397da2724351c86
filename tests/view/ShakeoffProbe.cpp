// A jitter tool that only writes down what it is given and asks for no
// more after the third trace, for the feed's tests.
#include "ShakeoffProbe.h"

#include <cstdint>

#define PROBE_API extern "C" __attribute__((visibility("default")))

static ProbeLog g_log;

PROBE_API uint8_t showform(void* owner) {
    g_log.owner = owner;
    ++g_log.shows;
    return 0;
}

PROBE_API int adddata(float* trace, int samples, int timeRangeNs) {
    g_log.firstSamples.push_back(trace[1]);
    g_log.samples.push_back(samples);
    g_log.ranges.push_back(timeRangeNs);
    return g_log.firstSamples.size() < 3 ? 1 : 2;
}

PROBE_API const ProbeLog* probe_log() { return &g_log; }
