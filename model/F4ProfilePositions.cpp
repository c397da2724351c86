// Trace positions along the line, east/north/height coordinates from the
// reference point, and tying a GPS track to the traces by time.
#include "F4Profile.h"

#include "NumText.h"

#include "CubicSpline.h"
#include "GpsImportData.h"
#include "MessageSink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <numbers>

namespace dlv {

namespace {

constexpr double kMmPerDegree = 111196846.50673594;   // sphere of radius 6371 km
// One sixtieth of kMmPerDegree, while kDegreesPerMm is the inverse of that same figure; the three
// must change together.
constexpr double kMmPerMinute = 1853280.7751122655;
constexpr double kDegreesPerMm = 8.993060787379644e-9;
// On the ground this is about 0.002 mm, so it only filters out rounding noise.
constexpr double kMinuteEpsilon = 1.2e-9;   // minutes of arc that count as a move


// Folds a channel number into 0 to 9, the range of the ten-entry tables. 12 gives 2, and -3 gives
// 7, where a plain remainder would give a negative index.
int ChannelSlot(int channel) { return ((channel % 10) + 10) % 10; }

// Meridians draw together away from the equator, so a minute of longitude shrinks with the cosine
// of the latitude. At 3600 minutes, which is 60 degrees, the cosine is 0.5 and the result about
// 926640 mm.
double MmPerMinuteLon(double latMinutes) {
    return std::cos(latMinutes / 60.0 * std::numbers::pi / 180.0) * kMmPerMinute;
}

FileTime TraceTime(const F4TraceHeader& h) { return Join(h.ftTime); }
void SetTraceTime(F4TraceHeader& h, FileTime t) { h.ftTime = Split(t); }

// Traces counted by the header, never more than there are headers for.
int HeaderTraces(const CF4Profile& p) {
    return std::max(0, std::min<int>(p.m_header.nTraces, int(p.m_pTraceHeaders.size())));
}

} // namespace

// Position 0 stands for "not known", except at trace 0, which is always taken as the first anchor.
// Gaps between known positions are filled evenly by trace number, and traces after the last known
// one continue at the header's step.
bool CF4Profile::InterpolatePositions() {
    const int n = HeaderTraces(*this);
    if (n < 2)
        return false;
    auto& h = m_pTraceHeaders;
    int a = 0;
    for (int k = 1; k < n; ++k) {
        if (h[k].nPosition == 0)
            continue;
        const int64_t pa = h[a].nPosition, pb = h[k].nPosition;
        // With trace 0 at 0 and trace 4 at 100, traces 1 to 3 become 25, 50 and 75. The arithmetic
        // is 64-bit because the product can exceed 32 bits.
        for (int j = a + 1; j < k; ++j)
            h[j].nPosition = int32_t(pa + (pb - pa) * (j - a) / (k - a));
        a = k;
    }
    // After a last known position of 100 and a step of 20, the next traces get 120 and 140. If
    // ClearPositions ran before, no anchor but trace 0 exists and the whole line becomes k times
    // the step.
    for (int k = a + 1; k < n; ++k)
        h[k].nPosition = int32_t(int64_t(h[a].nPosition) + int64_t(m_header.nStepX) * (k - a));
    return true;
}

bool CF4Profile::ClearPositions() {
    const int n = HeaderTraces(*this);
    if (n < 1)
        return false;
    for (int k = 0; k < n; ++k)
        m_pTraceHeaders[k].nPosition = 0;
    return true;
}

// Zero is what InterpolateCoordinates reads as a missing value, so clearing also marks the traces
// as open to being filled.
bool CF4Profile::ClearCoordinates() {
    const int n = HeaderTraces(*this);
    if (n < 1)
        return false;
    for (int k = 0; k < n; ++k) {
        m_pTraceHeaders[k].nX = 0;
        m_pTraceHeaders[k].nY = 0;
        m_pTraceHeaders[k].nHeight = 0;
    }
    return true;
}

// Type 1 joins the known points by straight lines over position, type 3 fits a spline; other types
// fail. The two differ in what counts as missing: type 1 skips a trace only when all three
// coordinates are 0, type 3 judges each coordinate by itself.
bool CF4Profile::InterpolateCoordinates(int type) {
    const int n = HeaderTraces(*this);
    if (n < 2 || (type != 1 && type != 3))
        return false;
    auto& h = m_pTraceHeaders;
    if (type == 1) {
        // Places trace k on the line through anchors a and b, also beyond them, so the anchors'
        // positions must differ. Anchors at 100 and 300 with values 0 and 50 give 25 at position
        // 200. The product of two 32-bit differences may not fit in 64 bits, hence the 128-bit
        // step.
        auto lerp = [&](int32_t F4TraceHeader::*f, int k, int a, int b) {
            const int64_t dp = int64_t(h[b].nPosition) - h[a].nPosition;
            const int64_t va = h[a].*f, vb = h[b].*f;
            h[k].*f = int32_t(va + __int128(int64_t(h[k].nPosition) - h[a].nPosition) * (vb - va) / dp);
        };
        int prev = -1, a = 0;
        for (int k = 1; k < n; ++k) {
            if (h[k].nX == 0 && h[k].nY == 0 && h[k].nHeight == 0)
                continue;
            // Anchors at one position leave lerp nothing to divide by, so the traces up to and
            // including k take the coordinates of a.
            if (h[k].nPosition == h[a].nPosition) {
                for (int j = a + 1; j <= k; ++j) {
                    h[j].nX = h[a].nX;
                    h[j].nY = h[a].nY;
                    h[j].nHeight = h[a].nHeight;
                }
            } else {
                for (int j = a + 1; j < k; ++j) {
                    if (h[j].nPosition == h[a].nPosition) {
                        h[j].nX = h[a].nX;
                        h[j].nY = h[a].nY;
                        h[j].nHeight = h[a].nHeight;
                        continue;
                    }
                    lerp(&F4TraceHeader::nX, j, a, k);
                    lerp(&F4TraceHeader::nY, j, a, k);
                    lerp(&F4TraceHeader::nHeight, j, a, k);
                }
            }
            // The last two anchors are remembered because the tail of the line is extended from
            // them.
            prev = a;
            a = k;
        }
        if (a == n - 1)
            return true;
        // Extending the line needs two anchors at rising positions. On this failure the gaps
        // before the last anchor have already been filled.
        if (prev < 0 || int64_t(h[a].nPosition) - h[prev].nPosition <= 0)
            return false;
        // The slope of the last stretch carries on: anchors at 100 and 200 with X of 10 and 30
        // give 40 at position 250.
        for (int j = a + 1; j < n; ++j) {
            lerp(&F4TraceHeader::nX, j, prev, a);
            lerp(&F4TraceHeader::nY, j, prev, a);
            lerp(&F4TraceHeader::nHeight, j, prev, a);
        }
        return true;
    }

    bool any = false;
    try {
        std::vector<double> px, py;
        px.reserve(n);
        py.reserve(n);
        for (int32_t F4TraceHeader::*f : {&F4TraceHeader::nX, &F4TraceHeader::nY, &F4TraceHeader::nHeight}) {
            px.clear();
            py.clear();
            for (int k = 0; k < n; ++k) {
                if (h[k].*f == 0)
                    continue;
                // A repeated or backward position would divide by zero in the spline.
                if (!px.empty() && double(h[k].nPosition) <= px.back())
                    continue;
                px.push_back(h[k].nPosition);
                py.push_back(h[k].*f);
            }
            // A coordinate with fewer than three usable points keeps its values, and the other
            // coordinates are still tried.
            if (px.size() <= 2)
                continue;
            CCubicSpline s;
            s.Build(int(px.size()), px.data(), py.data());
            // Known values are replaced by the curve as well, not just the missing ones, and
            // results beyond the int range are clamped.
            for (int k = 0; k < n; ++k)
                h[k].*f = SaturateToInt(s.Evaluate(h[k].nPosition));
            any = true;
        }
    } catch (const std::bad_alloc&) {
        ShowMessage("Not enough memory for interpolation");
        return false;
    }
    // True as soon as one of the three coordinates was fitted.
    return any;
}

// Without shift nothing changes and the largest position is returned. With shift the smallest
// position is moved to 0 and the span is returned: positions from 500 to 2500 give 2500 without
// shift, and 2000 with it. The result is 0 when there are no traces or the header asks to keep
// positions.
int CF4Profile::NormalizePositions(bool shift) {
    const int n = HeaderTraces(*this);
    if (n < 1 || (m_header.dwFlags & F4F_KEEP_POSITIONS))
        return 0;
    auto& h = m_pTraceHeaders;
    int lo = h[0].nPosition, hi = h[0].nPosition;
    for (int k = 1; k < n; ++k) {
        lo = std::min(lo, int(h[k].nPosition));
        hi = std::max(hi, int(h[k].nPosition));
    }
    if (!shift)
        return hi;
    if (lo != 0) {
#pragma omp parallel for if (n > 2000)
        for (int k = 0; k < n; ++k)
            h[k].nPosition = int32_t(int64_t(h[k].nPosition) - lo);
    }
    return int32_t(int64_t(hi) - lo);
}

// Finds the last trace at or before pos, for positions that rise along the line. With traces at 0,
// 10 and 20, position 15 gives trace 1 whether the search starts at trace 0 or trace 2. A good
// starting trace only shortens the walk; hint, when given, must point to two ints, where a
// negative one means unset.
int CF4Profile::FindTraceByPosition(int pos, int* hint) {
    const int n = HeaderTraces(*this);
    if (n < 1)
        return 0;
    int start;
    if (hint && hint[0] >= 0)
        start = hint[0];
    else if (hint && hint[1] >= 0)
        start = hint[1];
    else
        start = std::max(m_nCachedTrace.load(), 0);
    start = std::min(start, n - 1);
    const auto& h = m_pTraceHeaders;
    const int p0 = h[start].nPosition;
    if (p0 == pos)
        return start;
    if (p0 < pos) {
        for (int k = start + 1; k < n; ++k)
            if (h[k].nPosition >= pos)
                return h[k].nPosition == pos ? k : k - 1;
        // Nothing after the start reaches pos, so the earlier traces are tried too; this matters
        // only where positions do not rise steadily.
        for (int k = 0; k < start; ++k)
            if (h[k].nPosition >= pos)
                return h[k].nPosition == pos ? k : std::max(k - 1, 0);
        return n - 1;
    }
    for (int k = start - 1; k >= 0; --k)
        if (h[k].nPosition <= pos)
            return k;
    for (int k = n - 1; k > start; --k)
        if (h[k].nPosition <= pos)
            return k;
    return 0;
}

// Turns the millimetre offsets of a trace back into degrees. Out-of-range trace numbers are
// clamped to the nearest end, both pointers must be valid, and they are left untouched when the
// profile has no georeference.
bool CF4Profile::GetTraceLatLon(int trace, double* lat, double* lon) {
    const int n = HeaderTraces(*this);
    if (n < 1 || !(m_header.dwFlags & F4F_GEOREF))
        return false;
    const F4TraceHeader& h = m_pTraceHeaders[std::clamp(trace, 0, n - 1)];
    // The header holds the reference point in minutes of arc, while the results are in degrees.
    const double L = m_header.dRefLatitude / 60.0;
    *lon = h.nX / (std::cos(L * std::numbers::pi / 180.0) * kMmPerDegree) + m_header.dRefLongitude / 60.0;
    *lat = h.nY * kDegreesPerMm + L;
    return true;
}

void CF4Profile::CalcHeightRange() {
    const int n = HeaderTraces(*this);
    // Start values lie at opposite ends, so that the first height replaces them. With no traces
    // the minimum stays above the maximum, which marks an empty range.
    m_nHeightMin = 2147483646;
    m_nHeightMax = -2147483647;
    for (int k = 0; k < n; ++k) {
        m_nHeightMin = std::min(m_nHeightMin, int(m_pTraceHeaders[k].nHeight));
        m_nHeightMax = std::max(m_nHeightMax, int(m_pTraceHeaders[k].nHeight));
    }
}

// Stretches the line to the given length. Positions must start at 0 before they are multiplied,
// which is why NormalizePositions shifts them first. With a span of 2000 and a length of 3000,
// position 500 becomes 750; X and Y scale by the same factor about the reference point, and
// heights stay.
void CF4Profile::CorrectHorizontalScale(int length) {
    const int span = NormalizePositions(true);
    const int n = HeaderTraces(*this);
    auto& h = m_pTraceHeaders;
    const int64_t step = m_header.nStepX;
#pragma omp parallel for
    for (int k = 0; k < n; ++k) {
        if (span != 0) {
            h[k].nPosition = int32_t(int64_t(h[k].nPosition) * length / span);
            h[k].nX = int32_t(int64_t(h[k].nX) * length / span);
            h[k].nY = int32_t(int64_t(h[k].nY) * length / span);
        } else {
            // A zero span cannot be divided by, so the traces are laid out evenly at the header's
            // step.
            h[k].nPosition = int32_t(k * step);
        }
    }
}

// Returns one array of 2n ints: n upper bin limits, then n counts of the distances between
// neighbouring traces. Fewer than two bins gives null.
std::unique_ptr<int[]> CF4Profile::CalcStepHistogram(int step, int n) {
    if (n < 2)
        return nullptr;
    std::unique_ptr<int[]> r(new int[2 * size_t(n)]());
    int* limit = r.get();
    int* count = r.get() + n;
    // Bin 0 takes backward steps and bin 1 traces that did not move. For step 20 and n = 5 the
    // limits are 0, 1, 20, 40 and 60.
    limit[0] = 0;
    limit[1] = 1;
    for (int i = 2; i < n; ++i)
        limit[i] = int(int64_t(i - 1) * step);
    const int traces = HeaderTraces(*this);
    for (int k = 0; k + 1 < traces; ++k) {
        const int64_t d = int64_t(m_pTraceHeaders[k + 1].nPosition) - m_pTraceHeaders[k].nPosition;
        // The last bin takes whatever no earlier limit exceeds. With the limits 0, 1, 20, 40 and
        // 60, a distance of 25 lands in bin 3, and 40 or 70 in bin 4.
        int bin = n - 1;
        for (int i = 0; i < n - 1; ++i)
            if (limit[i] > d) {
                bin = i;
                break;
            }
        ++count[bin];
    }
    return r;
}

// On false the outputs are not written. The GPS imports preset them to 0, so a null table simply
// means no antenna offset.
bool CF4Profile::RotatePoint(const AntennaOffset* table, int i, double angle, double* x, double* y, double* z) {
    if (!table || i < 0 || i > 9)
        return false;
    RotateOffset(table[i], angle, x, y, z);
    return true;
}

namespace {

// Times not later than the largest so far move just past it, so the track
// curves see the traces in order.
void MakeTimesIncreasing(std::vector<F4TraceHeader>& h, int n) {
    FileTime largest = 0;
    for (int k = 0; k < n; ++k) {
        FileTime t = TraceTime(h[k]);
        // Trace 0 keeps its time. Times 1000, 900, 1000 become 1000, 1007, 1014; a trace with time
        // 0 is moved up in the same way.
        if (k > 0 && t <= largest) {
            t = largest + 7;
            SetTraceTime(h[k], t);
        }
        largest = std::max(largest, t);
    }
}

} // namespace

// Places each trace by evaluating the curves at its time since trace 0. All curves must be built,
// or nothing is changed. In scan mode 1 the trace times themselves are rewritten before the curves
// are read.
bool CF4Profile::ImportGpsByTime(const AntennaOffset* table, const CCubicSpline& lon, const CCubicSpline& lat,
                                 const CCubicSpline& height, const CCubicSpline& distance,
                                 const CCubicSpline& heading, const CCubicSpline& extra1,
                                 const CCubicSpline& extra2, bool useHeight, bool setPositions) {
    if (!lon.built || !lat.built || !height.built || !distance.built || !heading.built || !extra1.built ||
        !extra2.built)
        return false;
    const int n = HeaderTraces(*this);
    if (n < 1)
        return false;
    auto& h = m_pTraceHeaders;

    // Mean interval between consecutive traces of one channel.
    int64_t sum = 0, pairs = 0;
    {
        // Last time seen per channel slot, 0 for none yet. Times 1000, 2000 and 4000 on one
        // channel give two intervals and a mean of 1500; traces without a time are left out.
        FileTime last[10] = {};
        for (int k = 0; k < n; ++k) {
            const FileTime t = TraceTime(h[k]);
            if (t == 0)
                continue;
            const int c = ChannelSlot(h[k].nChannel);
            if (last[c] != 0) {
                sum += t - last[c];
                ++pairs;
            }
            last[c] = t;
        }
    }
    const int64_t mean = pairs > 0 ? sum / pairs : 0;

    m_header.dwFlags |= F4F_GEOREF;
    const FileTime t0 = TraceTime(h[0]);

    if (m_header.nScanMode == 1) {
        MakeTimesIncreasing(h, n);
        // Traces that arrived bunched after a stall get times spread by position.
        int prevOf[10];
        std::fill(std::begin(prevOf), std::end(prevOf), -1);
        // Index of the trace that ended a long gap, or -1 while no bunch is being followed.
        int open = -1;
        for (int k = 0; k < n; ++k) {
            const int c = ChannelSlot(h[k].nChannel);
            const int p = prevOf[c];
            prevOf[c] = k;
            if (k == 0 || p < 0)
                continue;
            const int64_t dt = TraceTime(h[k]) - TraceTime(h[p]);
            if (open < 0) {
                // A gap of over ten mean intervals on a channel marks a stall. The bunch lasts
                // until an interval exceeds half the mean again.
                if (dt > 10 * mean)
                    open = k;
            } else if (2 * dt > mean) {
                // Times between the two ends are shared out by position. From 1000 to 1400 over
                // 8000 time units, a trace at 1100 is set 2000 after the start. If the position
                // did not advance, the times stay as they are.
                const int64_t pa = h[open].nPosition, pb = h[k].nPosition;
                const FileTime ta = TraceTime(h[open]), tb = TraceTime(h[k]);
                if (pa < pb)
                    for (int j = open; j < k; ++j)
                        SetTraceTime(h[j], FileTime(ta + __int128(int64_t(h[j].nPosition) - pa) * (tb - ta) / (pb - pa)));
                open = -1;
            }
        }
    }

    double t = 0;
    const double dist0 = distance.Evaluate(0);
    for (int k = 0; k < n; ++k) {
        const FileTime tk = TraceTime(h[k]);
        // A trace without a time keeps the t of the trace before it and so lands on the same track
        // point.
        if (tk != 0)
            t = double((tk - t0) / 1000);
        const double vLon = lon.Evaluate(t), vLat = lat.Evaluate(t), angle = heading.Evaluate(t);
        const double vHeight = useHeight ? height.Evaluate(t) : 0.0;
        const double mmLon = MmPerMinuteLon(vLat);
        double dx = 0, dy = 0, dz = 0;
        RotatePoint(table, ChannelSlot(h[k].nChannel), angle, &dx, &dy, &dz);
        // The reference point is the antenna of trace 0, offset included, so that trace gets 0 for
        // X and Y. With an offset of 500 mm east, the reference moves 500 mm east and the sum
        // below is -500 + 500.
        if (k == 0) {
            m_header.dRefLongitude = vLon + dx / mmLon;
            m_header.dRefLatitude = vLat + dy / kMmPerMinute;
            if (useHeight)
                m_header.dRefHeight = vHeight + dz;
        }
        h[k].nX = SaturateToInt((vLon - m_header.dRefLongitude) * mmLon + dx);
        h[k].nY = SaturateToInt((vLat - m_header.dRefLatitude) * kMmPerMinute + dy);
        if (useHeight)
            h[k].nHeight = SaturateToInt(dz + vHeight - m_header.dRefHeight);
        if (setPositions)
            h[k].nPosition = SaturateToInt(distance.Evaluate(t) - dist0);
    }
    return true;
}

// Works like ImportGpsByTime, but derives heading and distance from the track itself. The
// reference is the bare track point at trace 0, so the antenna offset remains visible in that
// trace's coordinates.
bool CF4Profile::ImportGpsTrack(const AntennaOffset* table, const CCubicSpline& lon, const CCubicSpline& lat,
                                const CCubicSpline& height, double correction, bool useHeight,
                                bool setPositions) {
    if (!lon.built || !lat.built || !height.built)
        return false;
    const int n = HeaderTraces(*this);
    if (n < 1)
        return false;
    auto& h = m_pTraceHeaders;
    correction = std::clamp(correction, -1.0, 1.0);

    m_header.dwFlags |= F4F_GEOREF;
    const FileTime t0 = TraceTime(h[0]);

    const double lon0 = lon.Evaluate(0), lat0 = lat.Evaluate(0);
    // One longitude scale, taken at the start, serves all traces; it matches GetTraceLatLon, which
    // scales by the reference latitude.
    const double mmLon0 = MmPerMinuteLon(lat0);
    double angle = 0;
    // Looks ahead for the first real movement, so that traces recorded while standing still
    // already have a heading. The angle is in radians, 0 for east and a quarter turn for north; a
    // track that never moves keeps 0.
    for (int s = 10; s < 10000000; s += 10) {
        const double dLon = lon.Evaluate(s) - lon0, dLat = lat.Evaluate(s) - lat0;
        if (std::fabs(dLon) > kMinuteEpsilon || std::fabs(dLat) > kMinuteEpsilon) {
            angle = std::atan2(dLat * kMmPerMinute, dLon * mmLon0);
            break;
        }
    }

    MakeTimesIncreasing(h, n);
    double t = 0;
    double run = 0, lastF = 0, lastG = 0;
    int followed = 0;
    for (int k = 0; k < n; ++k) {
        const FileTime tk = TraceTime(h[k]);
        if (tk != 0)
            t = double((tk - t0) / 1000);
        const double vLon = lon.Evaluate(t), vLat = lat.Evaluate(t);
        const double vHeight = useHeight ? height.Evaluate(t) : 0.0;
        const double dLon = lon.Evaluate(t + 30000) - vLon, dLat = lat.Evaluate(t + 30000) - vLat;
        // While the track stands still the last heading is kept, since the direction of a
        // near-zero movement is only noise.
        if (std::fabs(dLon) > kMinuteEpsilon || std::fabs(dLat) > kMinuteEpsilon)
            angle = std::atan2(dLat * kMmPerMinute, dLon * mmLon0);
        if (k == 0) {
            m_header.dRefLongitude = vLon;
            m_header.dRefLatitude = vLat;
            if (useHeight)
                m_header.dRefHeight = vHeight;
        }
        double dx = 0, dy = 0, dz = 0;
        RotatePoint(table, ChannelSlot(h[k].nChannel), angle, &dx, &dy, &dz);
        const double F = (vLon - m_header.dRefLongitude) * mmLon0;
        const double G = (vLat - m_header.dRefLatitude) * kMmPerMinute;
        h[k].nX = SaturateToInt(dx + F);
        h[k].nY = SaturateToInt(dy + G);
        if (useHeight)
            h[k].nHeight = SaturateToInt(dz + vHeight - m_header.dRefHeight);
        if (setPositions) {
            if (k == 0) {
                // Distance is summed along the channel of trace 0 alone; traces of other channels
                // take the sum reached so far. Otherwise interleaved channels would each add to
                // the path.
                followed = h[0].nChannel;
                run = 0;
                lastF = F;
                lastG = G;
            } else if (h[k].nChannel == followed) {
                // Measured between track points, without antenna offsets. A move of 300 east and
                // 400 north with a correction of 0.1 adds 1.1 * 500 = 550.
                run += (1.0 + correction) * std::hypot(F - lastF, G - lastG);
                lastF = F;
                lastG = G;
            }
            h[k].nPosition = SaturateToInt(run);
        }
    }
    return true;
}

} // namespace dlv
