#pragma once
// Turning one displayed trace into a column of ARGB pixels with the live
// profile's palette: the amplitude reference that keeps the colour scale
// steady, the scale from brightness, contrast and the zero band, and the
// overlays of a column (mark, gap band, layer points, device marker).
// Plain functions; the acquisition window calls them on its worker.
#include <cstdint>

namespace dlv {

inline constexpr uint32_t kMarkColour = 0xFFFA3232;
inline constexpr uint32_t kGapBandColour = 0xFF9B9BFF;
inline constexpr uint32_t kLayerPointColour = 0xFF00FF00;

struct ColourScale {
    float upper = 0, lower = 0, step = 0.01f, half = 0, zeroBand = 0;
    int zeroIndex = 0;
};

// The reference follows the trace's peak (at least 100) only when it moved
// by more than a quarter, so small changes keep the colours steady.
float UpdateReference(float refMax, const float *trace, int n);

ColourScale MakeColourScale(float refMax, int brightness, int contrast, int contrastLow, int zeroBand);
// Palette index 0..255 of a value.
int ColourIndex(const ColourScale &s, float f);

struct ColumnOverlays {
    bool marked = false;
    uint32_t markColour = kMarkColour;
    bool gapBand = false;       // the speed flag with skipped columns
    const int *layerPair = nullptr; // two layer rows, 0 or below: none
    int displayMarker = 0;      // sample index of the device marker, 0: none
};

// n pixels for the n samples of trace; a marked column is the mark colour alone.
void ColourColumn(const float *trace, int n, const uint32_t *palette, const ColourScale &s,
                  const ColumnOverlays &o, uint32_t *out);

} // namespace dlv
