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
    // The layer detector's two depth windows (top, bottom, top, bottom): rows outside both are darkened.
    const int *areas = nullptr;
    int displayMarker = 0;      // sample index of the device marker, 0: none
    // A metal detector's level meter over rows 0 .. 14: its level (negative: no meter) and class.
    int metalLevel = -1, metalClass = 0;
    // The junction detector's panel is open: rows 0 .. 14 show its second harmonic over the third.
    bool junction = false;
    float junctionDb2 = 0, junctionDb3 = 0;
};

// The lit rows of the meter by class; unlit rows are 0.
inline constexpr uint32_t kMeterClass0 = 0xFF323737, kMeterClass1 = 0xFF1E1EFF, kMeterClass2 = 0xFFFF1E1E;
inline constexpr int kMeterRows = 15;
// Rows 0 .. 14 of a column (at most n) as the meter of level (0 .. 1023).
void MetalMeter(uint32_t *out, int n, int level, int cls);

// The junction detector's rows: red the more the second harmonic (dB) stands above the
// third, blue the more below, green fading with the difference.
uint32_t JunctionPixel(float db2, float db3);

// n pixels for the n samples of trace; a marked column is the mark colour alone.
void ColourColumn(const float *trace, int n, const uint32_t *palette, const ColourScale &s,
                  const ColumnOverlays &o, uint32_t *out);

// ---- all blocks of a multi-channel radar in one column ----

inline constexpr int kMaxBlocks = 10;

struct ColourLevels {
    int brightness = 0, contrast = 700, contrastLow = 700, zeroBand = 0;
};

struct BlockOverlays {
    bool marked = false;
    uint32_t markColour = kMarkColour;
    bool gapBand = false;
    const int *layerPair = nullptr;  // two rows of the first block, 0 or below: none
    const int *areas = nullptr;      // the detector's windows over the first block, as above
    const int *layerPair2 = nullptr; // rows [first, last) of the further blocks tinted green
    // Magnetometer mode: the second block's rows show the field, not the palette.
    bool magnetometer = false;
    int magnitLevel = 5000, magnitPorog = 100;
    int alertKind = 0;
};

// The peak of each block's n samples (at least 100) into its spare element n;
// buffer holds blocks x (n + 1) floats.
void BlockPeaks(float *buffer, int n, int blocks);

// blocks x (n + 1) pixels: each block's samples by its own peak (element n),
// then its spare element; red separators after the first two blocks.
// refMax is the reference before the column (it keeps the zero index); the
// result is the reference after it, the last block's peak.
float ColourBlocksColumn(const float *buffer, int n, int blocks, const uint32_t *palette, float refMax,
                         const ColourLevels &levels, const BlockOverlays &o, uint32_t *out);

// Whether a row lies outside both of the detector's windows (bounds excluded from the inside).
bool OutsideDetectorWindows(const int *areas, int row);

// One magnetometer row's pixel for a value.
uint32_t MagnetometerPixel(float v, int level, int porog, int alertKind);

} // namespace dlv
