#pragma once
// Synthetic survey lines for the block tests: parallel profiles written as
// .gpr2 files, their samples given by a function of (line, trace, sample).
#include "F4Profile.h"
#include "F4Volume.h"

#include <functional>
#include <string>
#include <vector>

namespace dlv::test {

struct GridLine {
    int traces = 20;
    int samples = 64;
    int step = 50;          // mm between traces
    int64_t across = 0;     // mm, position across the lines
    int64_t startAlong = 0; // mm, start along the line
};

using SampleFn = std::function<float(int line, int trace, int sample)>;

// Writes line i to dir/line_NN.gpr2; returns the path.
std::string WriteGridLine(const std::string& dir, int i, const GridLine& g, const SampleFn& f);

// n lines 'spacing' mm apart, each from WriteGridLine; the paths in order.
std::vector<std::string> WriteGrid(const std::string& dir, int n, const GridLine& g, int spacing, const SampleFn& f);

// A point reflector: a short wavelet of amplitude 10000 centred on sample
// depth of trace 'trace' of line 'line', fading over 'radius' traces and
// lines around it; a weak background elsewhere.
SampleFn PointReflector(int line, int trace, int depth, int radius);

} // namespace dlv::test
