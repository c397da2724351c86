#pragma once
// The drawing state of the host's trace pictures (DrawTraces and the
// scrolling AddTracesToFastDrawing): switches, gains, the background
// estimate and the moving-average history. The pictures are computed here as
// grey ARGB pixels, column t for trace t, 512 rows; the window part paints them.
#include <cstdint>
#include <mutex>
#include <vector>

namespace plb {

inline constexpr int kDrawSamples = 512;
inline constexpr int kAverageTraces = 500;

struct DrawingState {
    int32_t brightness = 128;
    float contrast = 0.7f;
    float linearGain = 1.f, exponentialGain = 1.f;
    bool movingAverage = false, background = false, envelope = false;
    std::vector<double> backgroundEstimate = std::vector<double>(kDrawSamples, 0.0);
    std::vector<double> history; // kAverageTraces x kDrawSamples, made on first use
    std::vector<double> mean = std::vector<double>(kDrawSamples, 0.0);
    int slot = 0;
    std::vector<uint32_t> stored; // the last picture of DrawTraces
    int storedWidth = 0;
    bool fastStarted = false;
    std::mutex mutex;
};

DrawingState& Drawing();
// Switches off, estimate zeroed, contrast 0.7, gains 1, brightness 128, no picture.
void ResetDrawing();
void SetDrawingParam(unsigned id, int value);
int GetDrawingParam(unsigned id);

// Grey entry k of the table: 255 - k in each colour byte, opaque.
uint32_t GreyEntry(int k);
// Steps of DrawTraces on a copy of count traces of 512 values: envelope,
// background, gain, the write-back and the grey picture (count x 512).
// 1 after drawing, -1 when memory runs out.
int ComputeTracePicture(double* traces, int count, bool writeBack, std::vector<uint32_t>& picture);
// The same for the scrolling drawing: moving average, gain, write-back and
// the count new columns.
int ComputeFastColumns(double* traces, int count, bool writeBack, std::vector<uint32_t>& columns);
// The envelope of 511 samples (and a 0) through a 512-point transform.
void Envelope(double* trace);

} // namespace plb
