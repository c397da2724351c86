/*
 * Turns a layer set into a pixel matrix in which rows are depths and columns run along the
 * profile. The request picks one of three ways to draw: wiggle traces in graph mode, a lookup by
 * true position for float profiles, or evenly spaced traces with interpolation between neighbours.
 * Colour levels, scales and the reading path are settled first and shared by these branches. Only
 * the evenly spaced branch runs on several threads, and only when samples can be read straight
 * from memory.
 */
#include "LayersRender.h"

#include "ImageLevels.h"
#include "LayersProf.h"
#include "ParallelTeam.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace dlv {

namespace {

// Reads display values of one layer set; the direct path reads the sample
// block of a profile held in memory, which every thread may do at once.
struct ValueReader {
    CLayersProf& L;
    // Null means values are fetched through L. When it is set, stride and gain must be set too, as
    // the direct path uses all three.
    const float* block = nullptr;
    int stride = 0, samples = 0, traces = 0;
    const float* gain = nullptr;

    double At(int trace, double depth) const {
        if (trace < 0 || trace >= traces)
            return 0;
        if (!block)
            return L.GetAmplitudeAtDepthF(trace, depth);
        const double x = L.SampleAtDepthF(trace, depth);
        // Written as a negated test so that NaN is refused along with negative positions.
        if (!(x >= 0) || x > samples - 1)
            return 0;
        const int i = int(x);
        const float* s = block + int64_t(trace) * stride;
        const auto clean = [](float v) { return std::isnan(v) ? 0.0f : v; };
        double v = gain[i] * clean(s[i]);
        const double frac = x - i;
        // Linear between two gained samples: x = 10.25 takes three quarters of sample 10 and one
        // quarter of sample 11. With a fraction above 0, i + 1 is still within samples - 1, so the
        // last sample is never read past.
        if (frac > 0)
            v += (gain[i + 1] * clean(s[i + 1]) - v) * frac;
        return v;
    }
};

} // namespace

bool RenderDepthImage(CLayersProf& L, const DepthImageRequest& q, DepthImage& out) {
    const int traces = std::min(L.GetTraceCount(), L.m_nRows);
    const int samples = L.GetSampleCount();
    if (traces < 1 || samples < 1)
        return false;
    const int cols = std::max(1, q.columns), rows = std::max(1, q.rows);
    const bool native = L.m_nKind == 1;
    CF4Profile& p = L.m_profile;
    const F4ProfileHeader& h = p.m_header;

    ColourLevels lv;
    double range = 2, dead = 0;
    const uint32_t* pal = L.m_gprProf.m_palette;
    if (!native) {
        const CGPRProf& o = L.m_gprProf;
        // The floor of 8 keeps a flat profile from giving a zero divisor in the graph scale.
        range = std::max(o.m_nMax - o.m_nMin, 8);
        lv.low = (o.m_nWhite - h.nShiftPercent) * double(o.m_nMin) * 0.001;
        lv.high = (o.m_nBlack + h.nShiftPercent) * double(o.m_nMax) * 0.001;
    } else {
        pal = p.m_palette;
        range = std::max(double(p.m_fDisplayMax) - p.m_fDisplayMin, 8.0);
        lv.low = ScaleLevel(h, p.m_fDisplayMin, h.nWhitePercent, true);
        lv.high = ScaleLevel(h, p.m_fDisplayMax, h.nBlackPercent, false);
        dead = h.nDeadZone;
    }
    lv.Finish(dead);
    // Evenly placed traces take no zero band.
    ColourLevels plain = lv;
    plain.half = 0;

    ValueReader rd{L};
    rd.traces = traces;
    rd.samples = samples;
    // Direct reading applies just the gain table to one float per sample, so profiles flagged for
    // automatic gain or marks in several samples go through L instead.
    const bool direct = native && !p.m_bInFile && p.SampleBlock() &&
                        !(h.dwFlags & (F4F_AUTOGAIN | F4F_TWO_SAMPLE_MARKS | F4F_SIX_SAMPLE_MARKS));
    if (direct) {
        rd.block = p.SampleBlock();
        rd.stride = p.m_nStride;
        rd.gain = p.m_gain;
    }
    // Without the direct path all reads go through the shared L, so one thread does the work.
    int threads = direct ? TeamThreads() : 1;
    if (q.maxThreads > 0)
        threads = std::min(threads, q.maxThreads);
    threads = std::max(threads, 1);

    const int D = std::max(1, L.m_nMaxDepth - L.m_nMinDepth);
    // Image rows per millimetre: 500 rows over 2000 mm give 0.25, so each row is 4 mm deeper than
    // the one above.
    double v = double(rows) / D;
    if (!(v > 0))
        v = 0.0001;
    const int first = std::clamp(q.first, 0, traces - 1);
    // Limited by the total trace count, not by what is left after first. In the evenly spaced
    // branch, traces past the end read as 0.
    const int shown = std::min(traces, std::max(q.visibleCount, 1));
    // Columns per trace gap: 800 columns and 5 traces make 4 gaps of 200. Column 300 then lies
    // halfway between the second and third visible traces.
    double A = q.visibleCount >= 2 ? double(cols) / std::max(1, shown - 1) : double(cols);
    if (!(A > 0))
        A = 0.0001;
    const double minDepth = L.m_nMinDepth;

    // The matrix of the last render is reused: a fresh one costs more to fault in than to draw.
    std::vector<uint32_t>& px = out.pixels;
    // The extra row at the bottom is part of the matrix; the two colour branches leave it at 0.
    px.assign(size_t(cols) * size_t(rows + 1), 0);
    std::vector<int> colTraces;

    if (q.graphMode) {
        std::fill(px.begin(), px.end(), 0xFFFFFFu);
        const double W = std::max(8.0, shown >= 1 ? 1000.0 / shown : 1000.0);
        // Sideways swing in columns: with 50 traces W is 20, so an amplitude of half the range
        // moves 20 * 8 * 0.5 = 80 columns.
        const auto dx = [&](double a) { return W * 8 * a / range; };
        const auto set = [&](int r, int c, uint32_t colour) {
            r = std::clamp(r, 0, rows);
            c = std::clamp(c, 0, cols - 1);
            px[size_t(r) * size_t(cols) + size_t(c)] = colour;
        };
        for (int i = first; i < first + shown; ++i) {
            const double base = (i - first + 1) * A;
            const int b = int(base);
            double prev = L.GetAmplitudeAtDepth(i, L.m_nMinDepth);
            set(0, int(base + dx(prev)), 0);
            for (int j = 1; j < rows; ++j) {
                const double a = L.GetAmplitudeAtDepthF(i, minDepth + j / v);
                // Covers the stretch from the previous amplitude to this one, so the curve stays
                // joined between rows.
                const int lo = int(dx(std::min(a, prev))), hi = int(dx(std::max(a, prev)) + 1);
                for (int x = lo; x < hi; ++x) {
                    // Skipped here because set clamps, which would pile points outside the image
                    // onto its edge columns.
                    if (x < -base || x >= cols - base)
                        continue;
                    // Positive swings are filled black from the base line; negative ones are
                    // cleared to white and keep a single black point at the tip.
                    if (x > 0) {
                        for (int k = 0; k <= x; ++k)
                            set(j, b + k, 0);
                    } else {
                        for (int k = 0; k > x; --k)
                            set(j, b + k, 0xFFFFFF);
                        set(j, b + x, 0);
                    }
                }
                prev = a;
            }
        }
    } else if (q.truePositions && native) {
        colTraces.assign(size_t(cols) + 2, -1);
        colTraces[0] = cols;
        const int64_t Lmm = std::max<int64_t>(q.extentMm, 1);
        for (int c = cols - 1; c >= 0; --c) {
            // Multiplied in 64 bits before dividing: column 200 of 800 over 400000 mm gives 100000
            // mm.
            const int P = int(int64_t(c) * Lmm / cols);
            // Reset for each column and handed to every lookup down it; what it holds after the
            // last row becomes the trace recorded for the column.
            int entry = -1;
            for (int r = 0; r < rows; ++r) {
                const double a = L.GetAmplitudeAtPosition(P, minDepth + r / v, &entry);
                px[size_t(r) * size_t(cols) + size_t(c)] = pal[lv.Index(a)];
            }
            colTraces[size_t(c) + 1] = entry;
        }
    } else {
        // Two depth columns per thread, so threads share no scratch space.
        std::vector<double> buffers(size_t(threads) * 2 * size_t(rows));
#pragma omp parallel num_threads(threads)
        {
            CTeamAffinity keep;
            const int t = omp_get_thread_num();
            double* left = &buffers[size_t(t) * 2 * size_t(rows)];
            double* right = left + rows;
            // Starting at -2 makes the first g, which is at least 0, differ from loaded + 1. With
            // -1, column 0 would swap in a buffer that was never filled.
            int loaded = -2; // the trace index g whose pair is in left/right
            const auto load = [&](double* col, int trace) {
                if (!rd.block || L.m_nDepthType == 1 || trace < 0 || trace >= traces || trace >= L.m_nRows) {
                    for (int r = 0; r < rows; ++r)
                        col[r] = rd.At(trace, minDepth + r / v);
                    return;
                }
                // Depths grow down the column: the layer under each row moves one way only.
                const LayerRow& row = L.m_pRows[size_t(trace)];
                const int n = std::min<int>(row.nCount, kMaxBoundaries);
                const float* smp = rd.block + int64_t(trace) * rd.stride;
                int k = -1;
                for (int r = 0; r < rows; ++r) {
                    const double depth = minDepth + r / v;
                    // k ends on the last boundary at or above this depth. This relies on the
                    // boundaries of a row being in order of depth.
                    while (k + 1 < n && row.b[k + 1].nDepth <= depth)
                        ++k;
                    // Above the first boundary, and from the last one down, there is no layer to
                    // map the depth through, so the value is 0.
                    if (k < 0 || k >= n - 1) {
                        col[r] = 0;
                        continue;
                    }
                    const LayerBoundary& a = row.b[k];
                    // Depth maps linearly to samples within a layer: from depth 500 and sample
                    // 100, with thickness 250 and next sample 200, depth 600 gives 140. The floor
                    // of 1 avoids dividing by zero.
                    const double x = a.nSample + (depth - a.nDepth) * (double(row.b[k + 1].nSample) - a.nSample) /
                                                     std::max(a.nThickness, 1);
                    if (!(x >= 0) || x > samples - 1) {
                        col[r] = 0;
                        continue;
                    }
                    const int i = int(x);
                    const auto clean = [](float f) { return std::isnan(f) ? 0.0f : f; };
                    double val = rd.gain[i] * clean(smp[i]);
                    const double frac = x - i;
                    if (frac > 0)
                        val += (rd.gain[i + 1] * clean(smp[i + 1]) - val) * frac;
                    col[r] = val;
                }
            };
#pragma omp for schedule(static)
            // The static schedule gives each thread one unbroken run of columns, so g only rises
            // within a thread and buffers can be reused.
            for (int c = 0; c < cols; ++c) {
                const int g = int(c / A);
                const double f = c / A - g;
                if (g != loaded) {
                    // Neighbouring pairs share a trace: the old right column becomes the left by
                    // swapping pointers, and only the new right one is read.
                    if (g == loaded + 1) {
                        std::swap(left, right);
                    } else {
                        load(left, first + g);
                    }
                    load(right, first + g + 1);
                    loaded = g;
                }
                for (int r = 0; r < rows; ++r) {
                    const double a = left[r] + (right[r] - left[r]) * f;
                    px[size_t(r) * size_t(cols) + size_t(c)] = pal[plain.Index(a)];
                }
            }
        }
    }

    // Empty unless the true position branch ran, which also clears what an earlier render left in
    // out.
    out.columnTraces = std::move(colTraces);
    out.columns = cols;
    out.rows = rows;
    out.depthSpan = D;
    out.visibleEnd = first + shown;
    out.threads = threads;
    return true;
}

} // namespace dlv
