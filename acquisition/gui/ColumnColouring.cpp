#include "ColumnColouring.h"

#include <algorithm>
#include <cmath>

namespace dlv {

float UpdateReference(float refMax, const float *trace, int n) {
    float p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::fabs(trace[i]));
    p = std::max(p, 100.f);
    return std::fabs(refMax - p) > 0.25f * refMax ? p : refMax;
}

ColourScale MakeColourScale(float refMax, int brightness, int contrast, int contrastLow, int zeroBand) {
    ColourScale s;
    const float refMin = -refMax;
    s.upper = float(std::max(contrastLow + brightness, 0)) * refMax * 0.001f;
    s.lower = float(std::min(contrast - brightness, 1000)) * refMin * 0.001f;
    s.zeroBand = float(zeroBand);
    s.step = std::fabs(s.upper - s.lower - s.zeroBand) * 0.003937008f;
    if (s.step == 0)
        s.step = 0.01f;
    s.half = s.zeroBand * 0.5f;
    s.zeroIndex = s.lower < 0 ? std::min(std::abs(int(s.lower / s.step)) + 1, 255) : 0;
    return s;
}

int ColourIndex(const ColourScale &s, float f) {
    if (f < s.lower)
        return 0;
    if (f > s.upper)
        return 255;
    int k;
    if (s.half == 0)
        k = int((f - s.lower) / s.step) + 1;
    else if (f > s.half)
        k = int((f - s.half - s.lower) / s.step) + 1;
    else if (f < -s.zeroBand)
        k = int((f + s.half - s.lower) / s.step) + 1;
    else
        k = s.zeroIndex;
    return std::clamp(k, 0, 255);
}

void ColourColumn(const float *trace, int n, const uint32_t *palette, const ColourScale &s,
                  const ColumnOverlays &o, uint32_t *out) {
    if (o.marked) {
        std::fill(out, out + n, o.markColour);
        return;
    }
    const int band = o.gapBand ? std::max(3, n / 64) : 0;
    for (int i = 0; i < n; ++i)
        out[i] = i < band ? kGapBandColour : palette[ColourIndex(s, trace[i])] | 0xFF000000u;
    if (o.layerPair)
        for (int k = 0; k < 2; ++k)
            if (const int v = o.layerPair[k]; v > 0)
                for (int r = std::max(v - 2, 0); r <= std::min(v + 2, n - 1); ++r)
                    out[r] = kLayerPointColour;
    // One pixel just above the marker sample.
    const int m = o.displayMarker & 0xFFF;
    for (int i = 1; i < n && m > 0; ++i)
        if (i == m - 1 || i == m) {
            out[i] = kMarkColour;
            break;
        }
}

} // namespace dlv
