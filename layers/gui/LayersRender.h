#pragma once
// The depth image of a layer set: every image row is a depth, every trace is
// sampled at that depth through its own row of boundaries, so each layer is
// shown at its own velocity. Free of windows so that a benchmark and the
// tests can run it on its own.
#include <cstdint>
#include <vector>

namespace dlv {

class CLayersProf;

struct DepthImageRequest {
    int columns = 800, rows = 500;
    int first = 0, visibleCount = 1; // visible traces
    bool graphMode = false;
    bool truePositions = false; // float profiles only
    int64_t extentMm = 0;       // profile length in mm (true positions)
    int maxThreads = 0;         // 0: the processor rule
};

struct DepthImage {
    std::vector<uint32_t> pixels; // columns x (rows + 1), 0x00RRGGBB, row 0 the shallowest depth
    std::vector<int> columnTraces; // true positions: [0] columns, then the trace of each column
    int columns = 0, rows = 0;
    int depthSpan = 1; // mm, at least 1
    int visibleEnd = 0;
    int threads = 1; // threads the render used
};

// False when the layer set has no trace or sample (out is left as it was).
bool RenderDepthImage(CLayersProf& layers, const DepthImageRequest& q, DepthImage& out);

} // namespace dlv
