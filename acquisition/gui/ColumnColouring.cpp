/*
 * Turns float samples of a trace into a column of 32-bit pixels. A reference amplitude and the
 * display levels give a ColourScale, ColourIndex maps a sample through it to a palette entry, and
 * the overlays are painted afterwards, so a later one hides an earlier one. A column may also
 * consist of blocks of n samples plus one slot, which must hold the block's peak, as BlockPeaks
 * leaves it, before ColourBlocksColumn runs. No state is kept here; the reference travels through
 * arguments and return values.
 */
#include "ColumnColouring.h"

#include <algorithm>
#include <cmath>

namespace dlv {

// Follows the peak with a dead zone, so small changes do not alter the colours from trace to
// trace. With a reference of 1000 a peak of 1200 keeps 1000, while 1300 replaces it. The floor of
// 100 keeps a silent trace from giving a zero reference.
float UpdateReference(float refMax, const float *trace, int n) {
    float p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::fabs(trace[i]));
    p = std::max(p, 100.f);
    return std::fabs(refMax - p) > 0.25f * refMax ? p : refMax;
}

// Levels are thousandths of the reference, and the factor in the step is 1/254. With reference
// 1000, brightness 0, contrast 500, contrastLow 1000 and no zero band, the range is -500 to 1000,
// the step about 5.9 and the zero index 85.
ColourScale MakeColourScale(float refMax, int brightness, int contrast, int contrastLow, int zeroBand) {
    ColourScale s;
    const float refMin = -refMax;
    s.upper = float(std::max(contrastLow + brightness, 0)) * refMax * 0.001f;
    s.lower = float(std::min(contrast - brightness, 1000)) * refMin * 0.001f;
    s.zeroBand = float(zeroBand);
    s.step = std::fabs(s.upper - s.lower - s.zeroBand) * 0.003937008f;
    // ColourIndex divides by the step, so it must not be zero.
    if (s.step == 0)
        s.step = 0.01f;
    s.half = s.zeroBand * 0.5f;
    s.zeroIndex = s.lower < 0 ? std::min(std::abs(int(s.lower / s.step)) + 1, 255) : 0;
    return s;
}

// Entries 0 and 255 take what lies beyond the range; a sample exactly at the lower limit gets
// entry 1. Above the zero band, half its width is subtracted, so the palette continues from the
// zero entry without a jump.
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

// The window bounds themselves count as outside: with 10, 20, 40, 50 the rows 11 to 19 and 41 to
// 49 are inside.
bool OutsideDetectorWindows(const int *a, int i) {
    return (i <= a[0] || i >= a[1]) && (i <= a[2] || i >= a[3]);
}

namespace {

// The layer detector's windows (rows outside darkened) and its layer points
// over the first block of a column.
void DetectorOverlay(uint32_t *out, int n, const int *areas, const int *layerPair) {
    // Halving-like masks would lose the hue order, so each colour byte is masked alike; layer
    // points follow and keep their full colour.
    if (areas)
        for (int i = 0; i < n; ++i)
            if (OutsideDetectorWindows(areas, i))
                out[i] &= 0xFF555555u;
    if (layerPair)
        for (int k = 0; k < 2; ++k)
            if (const int v = layerPair[k]; v > 0)
                for (int r = std::max(v - 2, 0); r <= std::min(v + 2, n - 1); ++r)
                    out[r] = kLayerPointColour;
}

} // namespace

void ColourColumn(const float *trace, int n, const uint32_t *palette, const ColourScale &s,
                  const ColumnOverlays &o, uint32_t *out) {
    if (o.marked) {
        std::fill(out, out + n, o.markColour);
        return;
    }
    // At least three rows, or a 64th of the column: 8 rows for n = 512.
    const int band = o.gapBand ? std::max(3, n / 64) : 0;
    for (int i = 0; i < n; ++i)
        out[i] = i < band ? kGapBandColour : palette[ColourIndex(s, trace[i])] | 0xFF000000u;
    DetectorOverlay(out, n, o.areas, o.layerPair);
    if (o.metalLevel >= 0)
        MetalMeter(out, n, o.metalLevel, o.metalClass);
    // One pixel just above the marker sample.
    const int m = o.displayMarker & 0xFFF;
    // Starts at 1, so a marker at sample 1 is drawn on row 1 itself; a marker at 5 is drawn on row
    // 4. Zero in the low 12 bits means no marker.
    for (int i = 1; i < n && m > 0; ++i)
        if (i == m - 1 || i == m) {
            out[i] = kMarkColour;
            break;
        }
    // Comes last and covers the top rows, including those of the metal meter.
    if (o.junction) {
        const uint32_t pixel = JunctionPixel(o.junctionDb2, o.junctionDb3);
        for (int r = 0; r < kMeterRows && r < n; ++r)
            out[r] = pixel;
    }
}

// Red for a positive difference, blue for a negative one, full beyond 17. A difference of 4 gives
// red 60 and green 39; green fades from 50 towards 1 at the ends.
uint32_t JunctionPixel(float db2, float db3) {
    const float d = (db2 - db3) * 15.0f;
    // NaN or a far difference holds at the ends of the scale.
    const int f = d > 255.0f ? 255 : d < -255.0f ? -255 : d == d ? int(d) : 0;
    const uint32_t r = f > 0 ? uint32_t(f) : 0u, b = f < 0 ? uint32_t(-f) : 0u;
    const uint32_t g = uint32_t(50 - std::abs(f) * 50 / 256);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// A level of 100 lights row 7 (threshold 70) and the rows below it. The level must not be
// negative, as the unsigned comparison would light every row; ColourColumn checks this.
void MetalMeter(uint32_t *out, int n, int level, int cls) {
    // Row r lights when the level is above its threshold: the top row at the strongest.
    static constexpr unsigned kThresholds[kMeterRows] = {800, 580, 400, 300, 220, 170, 110, 70, 45, 25, 15, 10, 7, 4, 1};
    const uint32_t lit = cls == 1 ? kMeterClass1 : cls == 0 ? kMeterClass0 : kMeterClass2;
    for (int r = 0; r < kMeterRows && r < n; ++r)
        out[r] = unsigned(level) > kThresholds[r] ? lit : 0u;
}

void BlockPeaks(float *buffer, int n, int blocks) {
    for (int b = 0; b < blocks; ++b) {
        float *col = buffer + size_t(b) * size_t(n + 1);
        float p = 0;
        for (int i = 0; i < n; ++i)
            p = std::max(p, std::fabs(col[i]));
        col[n] = std::max(p, 100.f);
    }
}

// Without a level, 64 units make one colour step, so 6400 gives red 100. With level 1000 and porog
// 200, a value of 600 gives 400 * 255 / 800 = 127, and values up to porog stay black.
uint32_t MagnetometerPixel(float v, int level, int porog, int alertKind) {
    const int k = int(v);
    int r = 0, g = 0, b = 0;
    if (level <= 0) {
        const int c = std::clamp(k >> 6, -255, 255);
        r = c > 0 ? c : 0;
        b = c < 0 ? -c : 0;
    } else {
        const int a = std::abs(k);
        if (a > porog) {
            // A level at or below the threshold would divide by nothing: full strength.
            const int x = a >= level || level <= porog ? 255 : (a - porog) * 255 / (level - porog);
            if (alertKind <= 0) {
                (k >= 0 ? r : b) = x;
            } else if (alertKind == 1) {
                b = x;
                if (k >= 0)
                    r = x;
            } else {
                g = x;
                if (k >= 0)
                    r = x;
            }
        }
    }
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

float ColourBlocksColumn(const float *buffer, int n, int blocks, const uint32_t *palette, float refMax,
                         const ColourLevels &l, const BlockOverlays &o, uint32_t *out) {
    blocks = std::clamp(blocks, 1, kMaxBlocks);
    if (n < 1)
        return refMax;
    if (o.marked) {
        std::fill(out, out + size_t(blocks) * size_t(n), o.markColour);
        return refMax;
    }
    // Taken from the incoming reference and shared by the blocks, so their zero bands get the same
    // palette entry although their scales differ.
    const int zeroIndex = MakeColourScale(refMax, l.brightness, l.contrast, l.contrastLow, l.zeroBand).zeroIndex;
    const int band = o.gapBand ? std::max(3, n / 64) : 0;
    for (int b = 0; b < blocks; ++b) {
        const float *col = buffer + size_t(b) * size_t(n + 1);
        refMax = col[n];
        // Each block by its own peak; the step leaves out half the zero band only.
        ColourScale s = MakeColourScale(refMax, l.brightness, l.contrast, l.contrastLow, l.zeroBand);
        s.step = std::fabs(s.upper - s.lower - s.half) * 0.003937008f;
        if (s.step == 0)
            s.step = 0.01f;
        s.zeroIndex = zeroIndex;
        for (int k = 0; k <= n; ++k) {
            const int i = b * (n + 1) + k;
            if (i < band)
                out[i] = kGapBandColour;
            else if (o.magnetometer && i >= n && i < 2 * n)
                out[i] = MagnetometerPixel(col[k], o.magnitLevel, o.magnitPorog, o.alertKind);
            else
                out[i] = palette[ColourIndex(s, col[k])] | 0xFF000000u;
        }
    }
    // Slot n holds a peak and not a sample, so its pixel becomes a separator line; 2n + 1 is the
    // same slot of the second block.
    out[n] = kMarkColour;
    if (blocks > 1)
        out[2 * n + 1] = kMarkColour;
    DetectorOverlay(out, n, o.areas, o.layerPair);
    if (o.layerPair2) {
        const int total = blocks * (n + 1);
        // Tints the rows from the first bound up to, not including, the second, skipping the first
        // block. Green 100 becomes 150; from 205 on it is set to 255, and red and blue keep their
        // top three bits, so 0xFF5AD03C becomes 0xFF40FF20.
        for (int i = std::max(o.layerPair2[0], n); i < std::min(o.layerPair2[1], total); ++i) {
            uint32_t &p = out[i];
            const uint32_t green = (p >> 8) & 0xFF;
            if (green < 0xCD)
                p += 0x32u << 8;
            else
                p = (p & 0xFFE000E0u) | 0x0000FF00u;
        }
    }
    return refMax;
}

} // namespace dlv
