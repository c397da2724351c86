// The profile image: colour, wiggle, position and circle displays.
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "ImageLevels.h"
#include "ParallelTeam.h"
#include "ProfileViewCore.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {

using Levels = ColourLevels;

// The colour of what a loading profile has not brought yet.
constexpr uint32_t kNotArrived = 0x00FFFFFF;

// Raw extremes of one trace; the display range for trace 0 or outside.
void TraceExtremes(CF4Profile& p, int trace, double* mn, double* mx) {
    *mn = p.m_fDisplayMin;
    *mx = p.m_fDisplayMax;
    if (trace <= 0 || trace >= p.m_header.nTraces)
        return;
    // A NaN sample fails both comparisons, so it leaves the extremes as they were.
    double a = 1e30, b = -1e30;
    for (int i = 0; i < p.m_header.nSamples; ++i) {
        const double v = p.GetSample(trace, i);
        a = std::min(a, v);
        b = std::max(b, v);
    }
    *mn = a;
    *mx = b;
}

// Levels for one trace alone, made symmetric about zero so that equal swings either way get equal
// weight. Both drawing routines use it when m_bTraceLevels is set. It scans the whole trace
// through GetSample, so it costs a full trace read per call.
Levels TraceLevels(CF4Profile& p, int trace, double dead) {
    double mn, mx;
    TraceExtremes(p, trace, &mn, &mx);
    Levels l;
    l.low = ScaleLevel(p.m_header, mn, p.m_header.nWhitePercent, true);
    l.high = ScaleLevel(p.m_header, mx, p.m_header.nBlackPercent, false);
    // The end further from zero sets the other: -300 and 500 become -500 and 500, while -800 and
    // 500 become -800 and 800.
    if (std::fabs(l.low) > std::fabs(l.high))
        l.high = std::fabs(l.low);
    else
        l.low = -std::fabs(l.high);
    // Finish comes after both ends are settled and before Index is used, the same order as in
    // MakeImage.
    l.Finish(dead);
    return l;
}

// Falling thresholds, one per row from the top. A row is lit when the level exceeds its entry, so
// the bar grows upwards from row 14: level 100 passes 70 but not 110 and lights rows 7 to 14.
// Levels 0 and 1 light nothing.
constexpr int kBarThresholds[15] = {800, 580, 400, 300, 220, 170, 110, 70, 45, 25, 15, 10, 7, 4, 1};

// The order of the tests is the priority when several bits are set: 2 beats 1, 1 beats 4, 4 beats
// 8. Flags 5 therefore give yellow, not red. Colours are 0xRRGGBB, as the RGB32 image expects.
uint32_t PickColour(int flags, uint32_t normal) {
    if (flags & 2)
        return 0xFF0000;
    if (flags & 1)
        return 0xFFFF00;
    if (flags & 4)
        return 0xFF0000;
    if (flags & 8)
        return 0x0000FF;
    return normal;
}

} // namespace

namespace {

// Where row j of the image reads its trace: the sample and the fraction
// towards the next one. Rows above or below the trace read two zeros past
// its end.
struct RowSample {
    // Index into the gained samples of TraceColumn, at most n + 1, because the entry after it is
    // read as well.
    int i = 0;
    double frac = 0;
};

// The displayed values of one trace at every row (0 for a trace outside):
// the trace's samples are gained once into work (n + 3 values), the rows
// then interpolate between them.
void TraceColumn(const float* s, const float* gain, int n, const RowSample* rows, int height, float* work,
                 double* out) {
    if (!s) {
        std::fill(out, out + height, 0.0);
        return;
    }
#pragma omp simd
    // The self-comparison is true for NaN alone. Such a sample counts as zero, otherwise it would
    // spread into the rows interpolated from it.
    for (int i = 0; i < n; ++i)
        work[i] = gain[i] * (s[i] != s[i] ? 0.0f : s[i]);
    // Three zeros are needed: a row on the last sample, n - 1, also reads entry n, and a row
    // outside the trace reads n + 1 and n + 2.
    work[n] = work[n + 1] = work[n + 2] = 0.0f;
    for (int j = 0; j < height; ++j) {
        const RowSample r = rows[j];
        const double v = work[r.i], w = work[r.i + 1];
        // With no fraction the sample is taken as it is, so a neighbour that is infinite cannot
        // turn it into NaN.
        out[j] = r.frac > 0 ? v + (w - v) * r.frac : v;
    }
}

// The colour display of a profile in memory without relief: each row reads
// the same sample of every trace, so the rows' samples and gains are found
// once a frame; a column reads only its two traces, and a trace that serves
// several columns is read once. The team splits the columns.
// With arrived, only the traces of its spans are read: the columns of the
// others stay blank. Gives the columns drawn from data.
int RenderPlainColumns(CF4Profile& p, int firstTrace, int nTraces, const std::vector<std::pair<int, int>>* arrived,
                       int nSamples, uint32_t* pixels, int width, int height, double ppt, double pps,
                       const ColourLevels& lv, const uint32_t* pal, int threads) {
    const float* block = p.SampleBlock();
    const int64_t stride = p.m_nStride;
    static thread_local std::vector<RowSample> rowTable;
    rowTable.resize(size_t(height));
    // The table is thread_local, so inside the team its name would mean each worker's own vector.
    // The pointer taken here lets them all read the one filled by the calling thread.
    RowSample* rows = rowTable.data();
    for (int j = 0; j < height; ++j) {
        // Row to sample: with 400 rows for 200 samples pps is 2, so row 301 gives 150.5, sample
        // 150 and fraction 0.5.
        const double x = j / pps;
        RowSample& r = rows[j];
        // Written as a negation so that NaN is caught too. Past the last sample there is nothing
        // to interpolate towards: with 400 rows for 200 samples, row 398 still reads sample 199
        // while row 399, at 199.5, becomes zero.
        if (!(x >= 0) || x > nSamples - 1) {
            r.i = nSamples + 1;
            r.frac = 0;
            continue;
        }
        r.i = int(x);
        r.frac = x - r.i;
    }
    const float* gain = p.m_gain;
    // A trace outside the profile reads as zeros and is never waited for.
    auto here = [&](int t) {
        if (!arrived || t < 0 || t >= nTraces)
            return true;
        // Spans are half open: first belongs to the span, second does not.
        for (const auto& s : *arrived)
            if (t >= s.first && t < s.second)
                return true;
        return false;
    };
    auto traceAt = [&](int index) -> const float* {
        const int t = firstTrace + index;
        // The trace number is widened before the multiplication, so the offset into a large block
        // does not overflow an int. A null result makes TraceColumn write zeros.
        return t >= 0 && t < nTraces ? block + int64_t(t) * stride : nullptr;
    };
    int drawn = 0;
#pragma omp parallel num_threads(threads) if (threads > 1) reduction(+ : drawn)
    {
        CTeamAffinity affinity;
        static thread_local std::vector<double> curBuf, nextBuf;
        static thread_local std::vector<float> work;
        // The buffers stay with the thread from frame to frame, so they are resized here, and the
        // pointers are taken only afterwards because a resize may move the data.
        curBuf.resize(size_t(height));
        nextBuf.resize(size_t(height));
        work.resize(size_t(nSamples) + 3);
        double* cur = curBuf.data();
        double* next = nextBuf.data();
        // The buffers still hold the previous frame's columns. A number that no column can have
        // forces the first load; J is never negative.
        int curTrace = INT_MIN, nextTrace = INT_MIN;
#pragma omp for schedule(static)
        // A static schedule hands each thread one run of neighbouring columns, which is what makes
        // keeping cur and next worthwhile.
        for (int c = 0; c < width; ++c) {
            const double pos = c / ppt;
            // With 10 pixels per trace, column 25 lies at 2.5: J is 2 and the column is an even
            // mix of traces 2 and 3 of the view.
            const int J = int(pos);
            const int t = firstTrace + J;
            // Both neighbours must have arrived, even for a column that falls exactly on the left
            // one.
            if (!here(t) || !here(t + 1)) {
                for (int j = 0; j < height; ++j)
                    pixels[size_t(j) * size_t(width) + size_t(c)] = kNotArrived;
                continue;
            }
            ++drawn;
            if (J != curTrace) {
                // When J moves on by one, the old right neighbour becomes the left one and a
                // single trace is read. With more traces than pixels J jumps, for example 0, 4, 8
                // at 0.25 pixels per trace, and both are read anew.
                if (nextTrace == J)
                    std::swap(cur, next);
                else
                    TraceColumn(traceAt(J), gain, nSamples, rows, height, work.data(), cur);
                curTrace = J;
                TraceColumn(traceAt(J + 1), gain, nSamples, rows, height, work.data(), next);
                nextTrace = J + 1;
            }
            const double frac = pos - J;
            uint32_t* col = pixels + c;
            for (int j = 0; j < height; ++j) {
                const double v = cur[j] + (next[j] - cur[j]) * frac;
                col[size_t(j) * size_t(width)] = pal[lv.Index(v)];
            }
        }
    }
    return drawn;
}

} // namespace

// Samples of downward shift per unit of trace height. It clears *relief and returns 0 when the
// time range is zero or fEpsilon is not positive, since both enter the formula. With a stride of
// 512, fEpsilon 9 and a range of 100 the result is 512 * 3 / 15000 = 0.1024.
double CProfileViewCore::ReliefFactor(bool* relief) {
    CF4Profile& p = m_pDoc->m_profile;
    const double tr = double(uint32_t(p.m_header.nTimeRange));
    if (!*relief || tr <= 0 || !(p.m_header.fEpsilon > 0)) {
        *relief = false;
        return 0;
    }
    return Stride() * std::sqrt(double(p.m_header.fEpsilon)) / (tr * 150.0);
}

// What drawing one frame needs, worked out once by MakeImage.
struct CProfileViewCore::Frame {
    // The references and pointers are borrowed from the document, so a Frame is good only during
    // the MakeImage call that built it.
    CF4Profile& p;
    CGPRProf& o;
    const F4ProfileHeader& h;
    bool native;
    int width, height;
    Levels lv;
    double range, dead;
    bool relief;
    const uint32_t* pal;
    int threads, stride;
    // N is the relief factor in samples per height unit, pps the image rows per sample, ppt the
    // image columns per trace. The drawing code divides by the last two, so they must be above
    // zero.
    double N, pps, ppt;
    const float* block; // the samples, read straight by every thread; null otherwise
    int nSamples, nTraces;
    uint32_t flags;

    // The relief's downward shift of a trace, in samples.
    double ShiftOf(int trace) const {
        // The highest trace stays put and lower ones move down: with m_nHeightMax 120, a height of
        // 100 and N 0.5 the shift is 10 samples. Callers subtract it from the sample a row stands
        // for.
        if (!relief || trace < 0 || trace >= nTraces)
            return 0;
        return (p.m_nHeightMax - p.m_pTraceHeaders[size_t(trace)].nHeight) * N;
    }
    // Display value of a trace at a fractional sample, pick flags ORed in.
    double Value(int trace, double x, int* pick) const {
        if (trace < 0 || trace >= nTraces)
            return 0;
        if (!native)
            return o.GetGainedSample(trace, x);
        // The same range and NaN rules as RenderPlainColumns, read from memory without touching
        // the profile's state, so several threads may be here at once. No pick flags arise on this
        // path.
        if (block) {
            if (!(x >= 0) || x > nSamples - 1)
                return 0;
            const int i = int(x);
            const float* s = block + int64_t(trace) * p.m_nStride;
            const auto clean = [](float v) { return std::isnan(v) ? 0.0f : v; };
            double v = p.m_gain[i] * clean(s[i]);
            const double frac = x - i;
            // The next sample is read only when there is a fraction. At exactly the last sample no
            // next one exists.
            if (frac > 0)
                v += (p.m_gain[i + 1] * clean(s[i + 1]) - v) * frac;
            return v;
        }
        int f = 0;
        const double v = p.GetDisplayValueAt(trace, x, &f);
        *pick |= f;
        return v;
    }
};

bool CProfileViewCore::MakeImage() {
    RefreshCounts();
    // This exit comes before the image is dropped, so the previous picture remains. The later
    // failures leave m_image null.
    if (m_nSamples < 1 || m_nTraces < 1)
        return false;
    const int width = std::max(1, m_nImageWidth), height = std::max(1, m_nImageHeight);
    CF4Profile& p = m_pDoc->m_profile;
    CGPRProf& o = m_pDoc->m_oldProfile;
    const bool native = m_nProfileKind != 0;
    const F4ProfileHeader& h = p.m_header;

    Levels lv;
    double range = 2, dead = 0;
    bool relief = m_bTrueTraceZ;
    const uint32_t* pal;
    if (!native) {
        relief = false;
        // The floor of 8 keeps the unit in DrawGraph, which is divided by, above zero for a flat
        // profile.
        range = std::max(o.m_nMax - o.m_nMin, 8);
        // The white and black settings are in thousandths here: 500 with a minimum of -2000 gives
        // a low level of -1000.
        lv.low = o.m_nWhite * double(o.m_nMin) * 0.001;
        lv.high = o.m_nBlack * double(o.m_nMax) * 0.001;
        pal = o.m_palette;
    } else {
        if (p.GetDataMode() == 1 || p.m_nHeightMax < p.m_nHeightMin)
            relief = false;
        range = std::max(double(p.m_fDisplayMax) - p.m_fDisplayMin, 8.0);
        lv.low = ScaleLevel(h, p.m_fDisplayMin, h.nWhitePercent, true);
        lv.high = ScaleLevel(h, p.m_fDisplayMax, h.nBlackPercent, false);
        dead = h.nDeadZone;
        pal = p.m_palette;
    }
    lv.Finish(dead);

    // Reads through the profile's own accessors touch its cache and gain
    // state, so they run on one thread; plain memory profiles are read
    // directly by every thread.
    const bool direct = native && !p.m_bInFile && p.SampleBlock() &&
                        !(h.dwFlags & (F4F_AUTOGAIN | F4F_TWO_SAMPLE_MARKS | F4F_SIX_SAMPLE_MARKS));
    int threads = TeamThreads();
    if (native && !direct)
        threads = 1;
    if (!native)
        threads = 1;
    // Zero or less means no cap.
    if (m_nMaxRenderThreads > 0)
        threads = std::min(threads, m_nMaxRenderThreads);
    m_nRenderThreads = threads;

    const int stride = Stride();
    // This call may switch relief off, so it has to come before relief is used for the vertical
    // scale and the choice of display.
    const double N = native ? ReliefFactor(&relief) : 0;
    double pps;
    // With relief the height must also hold the largest shift: 600 rows for 512 samples plus 200
    // height units at 0.44 give 600 / 600 = 1 row per sample.
    if (relief)
        pps = height / (m_nSamples + (p.m_nHeightMax - p.m_nHeightMin) * N);
    else
        pps = double(height) / m_nSamples;
    if (pps <= 0)
        pps = 0.0001;
    double ppt;
    // The view may ask for more traces than the profile has, so the smaller count sets the scale.
    const int shown = std::min(m_nTraces, m_nVisibleTraces);
    // The width is shared among the gaps between traces, one fewer than the traces: 101 traces on
    // 1000 pixels give 10 pixels each.
    if (m_nVisibleTraces < 2)
        ppt = width;
    else
        ppt = double(width) / std::max(shown - 1, 1);
    if (ppt <= 0)
        ppt = 0.0001;
    // One past the last trace shown.
    m_nLastTrace = m_nFirstTrace + shown;

    const float* block = direct ? p.SampleBlock() : nullptr;
    const int nSamples = m_nSamples, nTraces = m_nTraces;

    // The pixel buffer lives on from frame to frame: a fresh one of this size
    // costs a page fault per 4 KB. The spare row stays zero.
    m_image = QImage();
    const size_t pixelCount = size_t(width) * size_t(height + 1);
    // At an unchanged size the old picture is still in the buffer, so each display has to write
    // every pixel of the visible rows. The old image had to be dropped first, since it points into
    // this buffer.
    if (m_pixels.size() != pixelCount)
        m_pixels.assign(pixelCount, 0);
    else
        std::fill(m_pixels.end() - width, m_pixels.end(), 0u);
    std::vector<uint32_t>& pixels = m_pixels;
    const bool positionDisplay = native && m_bTruePositions && !m_bGraphMode;
    const uint32_t flags = native ? h.dwFlags : 0;

    // The plain path has neither pick flags, marks, trace shifts nor levels per trace, so anything
    // that needs one of these goes to DrawColumns instead.
    const bool plain = block && !relief && !m_bTraceLevels &&
                       !(flags & (F4F_KEEP_POSITIONS | F4F_LEVEL_DATA | F4F_DRAW_MODE)) && !p.m_bLevelData;
    // Of a profile still loading only the plain colour display is drawn,
    // which reads nothing but the traces that have arrived.
    if (m_bArriving && (!plain || m_bGraphMode || positionDisplay))
        return false;
    // The fields are filled by position, so this list must keep the order in which Frame declares
    // them.
    const Frame f{p, o, h, native, width, height, lv, range, dead, relief, pal, threads, stride, N, pps, ppt,
                  block, nSamples, nTraces, flags};
    if (m_bGraphMode) {
        DrawGraph(f);
    } else if (positionDisplay) {
        if (!DrawPositions(f))
            return false;
    } else if (plain) {
        m_nDataColumns = RenderPlainColumns(p, m_nFirstTrace, nTraces, m_bArriving ? &m_arrived : nullptr, nSamples,
                                            pixels.data(), width, height, ppt, pps, lv, pal, threads);
    } else {
        DrawColumns(f);
    }
    // QImage does not copy this buffer, it only points to it. m_pixels must not be resized or
    // freed while m_image is in use.
    m_image = QImage(reinterpret_cast<const uchar*>(m_pixels.data()), width, height, width * 4,
                     QImage::Format_RGB32);
    return true;
}

// The traces as wiggle graphs, filled on the positive side when asked.
void CProfileViewCore::DrawGraph(const Frame& f) {
    const int width = f.width, height = f.height;
    const double range = f.range, ppt = f.ppt, pps = f.pps;
    std::vector<uint32_t>& pixels = m_pixels;
    auto shiftOf = [&](int trace) { return f.ShiftOf(trace); };
    auto value = [&](int trace, double x, int* pick) { return f.Value(trace, x, pick); };
    std::fill(pixels.begin(), pixels.end(), 0x00FFFFFFu);
    // Draws every W-th trace so that the graphs do not crowd: 400 * 5 * 8 / 1000 = 16 for an
    // amplitude of 5 on 1000 pixels. At least 1, or the loop would not advance.
    const int W = std::max(1, (m_nLastTrace - m_nFirstTrace + 1) * m_nAmpGr * 8 / width);
    // Half the range swings by m_nAmpGr * m_nScaleGr pixels. With range 2000, scale 4 and
    // amplitude 5 the unit is 250, and a value of 500 moves 10 pixels.
    const double unit = range / (2.0 * std::max(m_nScaleGr, 1));
    auto off = [&](double v) { return int(m_nAmpGr * v / unit); };
    const size_t total = pixels.size();
    auto put = [&](int64_t idx, uint32_t c) {
        if (idx >= 0 && size_t(idx) < total)
            pixels[size_t(idx)] = c;
    };
    int dummy = 0;
    for (int k = m_nFirstTrace; k < m_nLastTrace; k += W) {
        // The first trace's baseline lies one trace width in from the left, which leaves room for
        // its negative swings.
        const double base = (k - m_nFirstTrace + 1) * ppt;
        const int ib = int(base);
        const double sh = shiftOf(k);
        double u = value(k, 0 / pps - sh, &dummy);
        {
            // The top row has no row above to join to, so it gets a single point.
            const int cx = int(base + off(u));
            if (cx >= 0 && cx < width)
                put(cx, 0);
        }
        for (int r = 1; r < height; ++r) {
            const double v = value(k, r / pps - sh, &dummy);
            // Each row covers the stretch from the previous row's value to its own, which keeps
            // the curve connected where it jumps sideways.
            const int a0 = off(std::min(u, v)), a1 = off(std::max(u, v));
            const int64_t row = int64_t(r) * width;
            // The order from left to right matters when filling: on the negative side each step
            // whitens the pixels to its right, up to the baseline, and then sets its own. Going
            // the other way would wipe the black pixels already drawn.
            for (int a = a0; a <= a1; ++a) {
                if (ib + a < 0 || ib + a >= width)
                    continue;
                if (a >= 1) {
                    for (int s = m_bFill ? 0 : a; s <= a; ++s)
                        put(row + ib + s, 0);
                } else {
                    if (m_bFill)
                        for (int s = a + 1; s <= 0; ++s)
                            put(row + ib + s, 0xFFFFFFFFu);
                    put(row + ib + a, 0);
                }
            }
            u = v;
        }
    }
}

// The traces at their positions along the line (or round the circle): false
// when the column map cannot be had.
bool CProfileViewCore::DrawPositions(const Frame& f) {
    CF4Profile& p = f.p;
    const int width = f.width, height = f.height, nSamples = f.nSamples;
    const double dead = f.dead, N = f.N, pps = f.pps;
    const Levels& lv = f.lv;
    const uint32_t* pal = f.pal;
    std::vector<uint32_t>& pixels = m_pixels;
    auto indicator = [&](uint32_t* col, int trace, bool posMode) { DrawIndicator(f, col, trace, posMode); };
    // Resets the map to -1 for this frame. It is left empty when memory runs out, which is tested
    // next.
    AllocColumnTraces(f.threads);
    if (m_pColumnTraces.empty())
        return false;
    // The extent in tenths. In the circle it is compared with an angle in tenths of a degree.
    const int64_t L = int64_t(GetProfileExtent().cx) * 10;
    // Slot 0 holds the width the map was made for, so the columns start at slot 1.
    int* columns = m_pColumnTraces.data() + 1;
    for (int c = width - 1; c >= 0; --c) {
        uint32_t* col = pixels.data() + c;
        if (m_bCircleView) {
            // The radius is counted in samples, so the centre is sample 0. Both axes are scaled to
            // the image separately, so the circle becomes an ellipse in an image that is not
            // square.
            const double R = nSamples;
            for (int j = 0; j < height; ++j) {
                const double dx = c * (2 * R / width) - R, dy = R - j * (2 * R / height);
                const double radius = std::sqrt(dx * dx + dy * dy);
                // With dx given first, zero points up and angles grow clockwise: a point to the
                // right gives 900, one to the left gives -900 and so 2700.
                double angle = std::atan2(dx, dy) * 1800 / M_PI;
                if (angle < 0)
                    angle += 3600;
                uint32_t colour = pal[0];
                // Pixels beyond the rim, or past the end of the line, keep palette entry 0.
                if (radius <= R && angle <= L) {
                    int f = 0, hint[2] = {-1, columns[c]};
                    const double v = p.GetDisplayValueAtPosition(int(angle), radius, hint, N, &f);
                    columns[c] = hint[0];
                    colour = PickColour(f, pal[lv.Index(v)]);
                }
                col[size_t(j) * width] = colour;
            }
            continue;
        }
        // With L 5000 and 1000 columns, column 250 stands at position 1250. The product is formed
        // in 64 bits before it is divided.
        const int position = int(int64_t(c) * L / width);
        Levels cl = lv;
        const int found = p.FindTraceByPosition(position);
        if (m_bTraceLevels)
            cl = TraceLevels(p, found, dead);
        for (int j = 0; j < height; ++j) {
            // This f is the pick mask and hides the Frame of the same name. The trace kept for the
            // column goes in as hint[1], and what comes back in hint[0] replaces it for the next
            // row unless it is negative.
            int f = 0, hint[2] = {-1, columns[c]};
            const double v = p.GetDisplayValueAtPosition(position, j / pps, hint, N, &f);
            if (hint[0] >= 0)
                columns[c] = hint[0];
            col[size_t(j) * width] = PickColour(f, pal[cl.Index(v)]);
        }
        // Comes after the column, since the marks overwrite its top rows.
        indicator(col, found, true);
    }
    return true;
}

// Every column interpolated between its two traces, with their pick flags,
// levels, delay line and indicators.
void CProfileViewCore::DrawColumns(const Frame& f) {
    CF4Profile& p = f.p;
    const F4ProfileHeader& h = f.h;
    const bool native = f.native;
    const int width = f.width, height = f.height, threads = f.threads, stride = f.stride, nTraces = f.nTraces;
    const double dead = f.dead, pps = f.pps, ppt = f.ppt;
    const uint32_t flags = f.flags;
    const Levels& lv = f.lv;
    const uint32_t* pal = f.pal;
    std::vector<uint32_t>& pixels = m_pixels;
    auto shiftOf = [&](int trace) { return f.ShiftOf(trace); };
    auto value = [&](int trace, double x, int* pick) { return f.Value(trace, x, pick); };
    auto indicator = [&](uint32_t* col, int trace, bool posMode) { DrawIndicator(f, col, trace, posMode); };
    const double shift0 = shiftOf(m_nFirstTrace);
    const int firstTrace = m_nFirstTrace;
    // The time range is a divisor in the line's formula, so zero rules the line out.
    const bool delayLine = native && (flags & F4F_KEEP_POSITIONS) && h.nTimeRange != 0;
    // The first visible trace is computed once for the first thread.
    std::vector<double> firstColumn(size_t(height) + 1, 0);
    std::vector<int> firstFlags(size_t(height) + 1, 0);
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    // More than one thread is possible here only when the samples are read straight from memory.
    // Each row writes its own slots, so no locking is needed.
    for (int j = 0; j < height; ++j)
        firstColumn[size_t(j)] = value(firstTrace, j / pps - shift0, &firstFlags[size_t(j)]);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        CTeamAffinity affinity;
        std::vector<double> cur(size_t(height) + 1), next(size_t(height) + 1);
        std::vector<int> pick(size_t(height) + 1, 0);
        int curTrace = -1, nextTrace = -1;
        // The static schedule gives thread 0 the columns from 0 on, where J is 0. Entering the
        // ready column as next lets the first swap take it over.
        if (omp_get_thread_num() == 0) {
            next = firstColumn;
            pick = firstFlags;
            nextTrace = 0;
        }
        auto load = [&](std::vector<double>& dst, int index) {
            std::fill(pick.begin(), pick.end(), 0);
            const int trace = firstTrace + index;
            // Each trace has its own relief shift, so the row table of the plain display cannot
            // serve here.
            const double sh = shiftOf(trace);
            for (int j = 0; j < height; ++j)
                dst[size_t(j)] = value(trace, j / pps - sh, &pick[size_t(j)]);
        };
#pragma omp for schedule(static)
        for (int c = 0; c < width; ++c) {
            const double pos = c / ppt;
            const int J = int(pos);
            if (J != curTrace) {
                if (nextTrace == J)
                    std::swap(cur, next);
                else
                    load(cur, J);
                curTrace = J;
                load(next, J + 1);
                nextTrace = J + 1;
            }
            Levels cl = lv;
            // TraceLevels goes through the profile's accessor, so threads take turns.
            if (m_bTraceLevels && native) {
#pragma omp critical(dlv_view_levels)
                cl = TraceLevels(p, firstTrace + J, dead);
            }
            const double frac = pos - J;
            uint32_t* col = pixels.data() + c;
            for (int j = 0; j < height; ++j) {
                const double v = cur[size_t(j)] + (next[size_t(j)] - cur[size_t(j)]) * frac;
                col[size_t(j) * width] = PickColour(pick[size_t(j)], pal[cl.Index(v)]);
            }
            if (delayLine) {
                const int t = firstTrace + J + 1;
                if (t < nTraces) {
                    // The delay in samples plus the first arrival: stride 512, position 300 and
                    // range 100 give 10.24, and with a first arrival of 20 the line is at 30.24.
                    // At 2 rows per sample that is row 60.
                    const double v = double(stride) * p.m_pTraceHeaders[size_t(t)].nPosition /
                                         (double(uint32_t(h.nTimeRange)) * 150.0) +
                                     h.nFirstArrival;
                    const int row = int(v * pps);
                    // Row 0 is left out because the line is two pixels thick and also marks the
                    // row above.
                    if (row > 0 && row < height) {
                        col[size_t(row) * width] = 0x0000FF;
                        col[size_t(row - 1) * width] = 0x0000FF;
                    }
                }
            }
            if (native && ((flags & (F4F_LEVEL_DATA | F4F_DRAW_MODE)) || p.m_bLevelData)) {
#pragma omp critical(dlv_view_indicator)
                indicator(col, firstTrace + J, false);
            }
        }
    }
}

// The level and draw-mode marks at the top of a trace's column.
void CProfileViewCore::DrawIndicator(const Frame& f, uint32_t* col, int trace, bool posMode) const {
    CF4Profile& p = f.p;
    const F4ProfileHeader& h = f.h;
    const int width = f.width, height = f.height;
    const uint32_t flags = f.flags;
    if (!f.native || trace < 0 || trace >= f.nTraces)
        return;
    const F4TraceHeader& th = p.m_pTraceHeaders[size_t(trace)];
    const bool levelBars = flags & F4F_LEVEL_DATA;
    // Position mode takes the level colour from a flag of its own; column mode takes it from the
    // level data.
    const bool levelColour = posMode ? (flags & F4F_LEVEL_TRACES) != 0 : (levelBars || p.m_bLevelData);
    // From version 2 on the level word is in the trace header. Before that it is the first sample.
    int d = h.nVersion >= 2 ? th.nLevel : int(p.GetSample(trace, 0));
    if (levelColour) {
        const int m = d & 0xFF;
        int red, blue = 0;
        if (m_nMagnitLevel < 1) {
            red = m >> 6;
            blue = (-(m >> 6)) & 0xFF;
        } else if (m <= m_nMagnitPorog)
            red = 0;
        else if (m >= m_nMagnitLevel)
            red = 255;
        else
            red = (m - m_nMagnitPorog) * 255 / (m_nMagnitLevel - m_nMagnitPorog);
        for (int r = 0; r < 15 && r < height; ++r)
            col[size_t(r) * width] = uint32_t(red << 16) | uint32_t(blue);
    }
    // The bars rewrite the same rows as the level colour, dark ones included, so they win when
    // both apply. Draw mode is considered only without them.
    if (levelBars) {
        // The low two bits are the kind, the ten above them the level: 402 splits into level 100
        // and kind 2.
        const int level = (d & 0xFFF) >> 2, kind = d & 3;
        uint32_t bar;
        if (kind == 0)
            bar = 0x373732;
        else if ((kind == 1) != posMode)
            bar = 0x1E1EFF;
        else
            bar = 0xFF1E1E;
        for (int r = 0; r < 15 && r < height; ++r)
            col[size_t(r) * width] = level > kBarThresholds[r] ? bar : 0;
    } else if (flags & F4F_DRAW_MODE) {
        // The step between the first two samples, blue when rising and red when falling: 10 to 18
        // gives 120, so blue 120 and green 70 - 32 = 38. The clamp keeps each part within its byte
        // and green above zero.
        const int S = std::clamp(int((p.GetSample(trace, 1) - p.GetSample(trace, 0)) * 15), -255, 255);
        const int red = S <= 0 ? -S : 0, blue = S > 0 ? S : 0, green = 70 - std::abs(S) * 70 / 256;
        for (int r = 0; r < 15 && r < height; ++r)
            col[size_t(r) * width] = uint32_t(red << 16 | green << 8 | blue);
    }
}

// Makes the map from image column to trace used by DrawPositions, with every entry at -1 for not
// known yet. Profiles of kind 0 have no use for it and leave it alone.
void CProfileViewCore::AllocColumnTraces(int rows) {
    if (m_nProfileKind == 0)
        return;
    const size_t need = size_t(std::max(rows, 1)) * size_t(std::max(m_nImageWidth, 1)) + 2;
    // The size alone does not prove a match: 2 rows of 300 and 3 rows of 200 both need 602
    // entries. The size test comes first, so slot 0 of an empty map is not read.
    if (m_pColumnTraces.size() != need || m_pColumnTraces[0] != m_nImageWidth) {
        try {
            m_pColumnTraces.assign(need, -1);
        } catch (const std::bad_alloc&) {
            // An empty map is how the caller learns of the failure.
            m_pColumnTraces.clear();
            m_pColumnTraces.shrink_to_fit();
            return;
        }
    } else {
        std::fill(m_pColumnTraces.begin(), m_pColumnTraces.end(), -1);
    }
    // Set last, because both ways of resetting the map overwrite slot 0 as well.
    m_pColumnTraces[0] = m_nImageWidth;
}

} // namespace dlv
