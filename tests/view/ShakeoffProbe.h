#pragma once
// What the probe jitter tool was given; read back through its probe_log.
#include <vector>

struct ProbeLog {
    void* owner = nullptr;
    int shows = 0;
    std::vector<float> firstSamples; // sample 1 of each trace fed
    std::vector<int> samples, ranges;
};
