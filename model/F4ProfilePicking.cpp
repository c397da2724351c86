/*
 * Picks features on traces: nearest extrema and zero crossings, extrema within a lobe or on nearby
 * traces, and the boundary of a layer followed sideways. Polarity is 1 for samples above zero and
 * 2 for the rest, zero included. FindNeighbourExtremum first tries the given trace through
 * FindLobeExtremum, which falls back on FindLobeEdge, and then compares nearby traces using
 * FindExtremumNear. The extremum searches return 0 for nothing found, whereas the climbing,
 * zero-crossing and tracking methods return -1.
 */
#include "F4Profile.h"
#include "F4ProfileFilterUtil.h"

#include <algorithm>
#include <cstdlib>

namespace dlv {
namespace {

float XF4ProfilePicking(CF4Profile& p, int t, int i) { return filters::SampleAt(p, t, i); }

// 1 above zero, 2 otherwise.
int Class(float v) { return v > 0 ? 1 : 2; }

// Climbs to the nearest local maximum of sign x v (a minimum for sign -1).
int ClimbToExtremum(CF4Profile& p, int trace, int sample, float sign) {
    // Moves a window L, m, R uphill until its middle is higher than both sides. For 0, 2, 5, 3
    // from sample 1, the window goes from 0, 1, 2 to 1, 2, 3 and returns 2.
    const int n = p.m_header.nSamples;
    if (n < 3)
        return -1;
    const int last = n - 1;
    auto v = [&](int i) { return sign * XF4ProfilePicking(p, trace, i); };
    int m = std::clamp(sample, 1, n - 2);
    int L = m - 1, R = std::min(m + 1, last);
    // Every step moves the window or widens it; the bound only guards NaN runs.
    for (int guard = 0; guard < 4 * n + 16; ++guard) {
        const float a = v(L), b = v(m), c = v(R);
        if (b == c) {
            // On level ground the window widens both ways until one side differs; a trace that is
            // flat throughout gives -1.
            if (a == b) {
                L = std::max(L - 1, 0);
                R = std::min(R + 1, last);
                if (L < 1 && R >= last)
                    return -1;
            } else if (a > b) {
                m = L;
                L = L - 1;
                R = std::min(m + 1, last);
            } else {
                m = R;
                R = R + 1;
            }
        } else if (c < b) {
            if (a == b) {
                L = L - 1;
                if (L < 0)
                    return m;
            } else if (a > b) {
                R = m;
                m = L;
                L = L - 1;
            } else {
                // The middle of a plateau that was widened.
                return R - L > 3 ? (L + R) / 2 : m;
            }
        } else if (c > b) {
            if (a == b) {
                L = std::max(R - 1, 0);
                m = R;
                R = R + 1;
            } else if (a > b && (c < a || R == last)) {
                // Both neighbours are higher, so the start lies in a dip. The climb takes the
                // higher side, and goes right on a tie unless the window already touches the end.
                R = m;
                m = L;
                L = L - 1;
            } else {
                L = m;
                m = R;
                R = R + 1;
            }
        } else {
            return -1; // not a number
        }
        // The first and last samples have a neighbour on one side only, so they are not accepted
        // as extrema.
        if (m <= 0 || m >= last)
            return -1;
    }
    return -1;
}

// The index range of a search around centre.
void Bounds(int n, int centre, int half, int& lo, int& hi) {
    // The range is half open, [lo, hi). Both forms avoid int overflow for a very large half. With
    // n = 512, centre 10 and half 20 it is 0 to 29.
    lo = half >= centre ? 0 : centre - half;
    hi = int(std::min<int64_t>(int64_t(centre) + half, n));
}

} // namespace

int CF4Profile::FindNearestMaximum(int trace, int sample) { return ClimbToExtremum(*this, trace, sample, 1.0f); }

int CF4Profile::FindNearestMinimum(int trace, int sample) { return ClimbToExtremum(*this, trace, sample, -1.0f); }

// A negative *dir asks for a crossing that falls with rising index, a positive one for a crossing
// that rises, and 0 or a null dir for the nearest of either kind. In the last case the kind found
// is written back to dir.
int CF4Profile::FindNearestZeroCrossing(int trace, int sample, int* dir) {
    const int n = m_header.nSamples;
    const int given = dir ? *dir : 0;
    const float y0 = XF4ProfilePicking(*this, trace, sample);
    int result;
    int found = 0;
    if (y0 == 0) {
        result = sample;
        found = given;
    } else {
        // Side of the probes: +1 after the start, -1 before, 0 both in turn.
        int side = 0;
        // The sign of the start sample fixes the side: from a positive sample a falling crossing
        // lies ahead and a rising one behind.
        if (given < 0)
            side = y0 >= 0 ? 1 : -1;
        else if (given > 0)
            side = y0 > 0 ? -1 : 1;
        result = -1;
        int where = 0;
        float p = 0;
        for (int k = 0; k < n; ++k) {
            int i;
            if (side != 0)
                i = sample + side * (k + 1);
            else
                i = (k % 2 == 0) ? sample + (k / 2 + 1) : sample - (k / 2 + 1);
            p = XF4ProfilePicking(*this, trace, i);
            if (p * y0 <= 0) {
                result = i;
                where = i < sample ? -1 : 1;
                break;
            }
        }
        if (result < 0)
            return -1;
        if (given == 0) {
            // A lower value before the start, or a higher one after it, means that the trace rises
            // through zero.
            found = (p <= y0) == (where < 0) ? 1 : -1;
        } else {
            found = given;
            // With a given direction the result is the last sample on the start's side. For values
            // 2, 1, -1 at 10 to 12 and *dir = -1 the probe stops at 12 and 11 is returned.
            result += where < 0 ? 1 : -1;
        }
    }
    if (dir)
        *dir = found;
    // Probes may run past the trace, and results there or on its first or last sample are refused.
    if (result < 1 || result >= n - 1)
        return -1;
    return result;
}

int CF4Profile::FindExtremumNear(int trace, int centre, int half, int polarity) {
    if (polarity != 1 && polarity != 2)
        return 0;
    int lo, hi;
    Bounds(m_header.nSamples, centre, half, lo, hi);
    // Only values beyond zero on the wanted side count, and the first of equal ones wins. 0 means
    // none, so callers cannot use it as a sample index.
    int best = 0;
    float bv = 0;
    for (int i = lo; i < hi; ++i) {
        const float v = XF4ProfilePicking(*this, trace, i);
        if (polarity == 1 ? v > bv : v < bv) {
            bv = v;
            best = i;
        }
    }
    return best;
}

// Walks both ways from start while the sign holds, so the result belongs to the same lobe as
// start. If start itself has the wrong sign, both walks end at once and FindLobeEdge decides.
int CF4Profile::FindLobeExtremum(int trace, int start, int half, int polarity, bool next) {
    if (polarity != 1 && polarity != 2)
        return FindLobeEdge(trace, start, half, polarity, next);
    int lo, hi;
    Bounds(m_header.nSamples, start, half, lo, hi);
    const float sign = polarity == 1 ? 1.0f : -1.0f;
    int best = 0;
    float bv = 0;
    for (int i = start; i < hi; ++i) {
        const float v = sign * XF4ProfilePicking(*this, trace, i);
        if (!(v > 0))
            break;
        if (v > bv) {
            bv = v;
            best = i;
        }
    }
    for (int i = start; i > lo; --i) {
        const float v = sign * XF4ProfilePicking(*this, trace, i);
        if (!(v > 0))
            break;
        if (v > bv) {
            bv = v;
            best = i;
        }
    }
    return best != 0 ? best : FindLobeEdge(trace, start, half, polarity, next);
}

int CF4Profile::FindLobeEdge(int trace, int start, int half, int polarity, bool next) {
    const int q = next ? trace + 1 : trace - 1;
    int lo, hi;
    Bounds(m_header.nSamples, start, half, lo, hi);
    // Forward: the neighbour keeps the polarity from start on.
    int i = 0;
    // For polarity 1 both traces must be positive at k; for polarity 2 the neighbour's sample at k
    // - 1 is enough. The walk ends where the neighbour changes class, whereas the backward walk
    // below steps over such samples.
    for (int k = start + 1; k < hi; ++k) {
        if (Class(XF4ProfilePicking(*this, q, k - 1)) != polarity)
            break;
        if (polarity != 1 || (XF4ProfilePicking(*this, trace, k) > 0 && XF4ProfilePicking(*this, q, k) > 0)) {
            i = k;
            break;
        }
    }
    int j = -1;
    for (int k = start - 1; k > lo; --k) {
        const float w = XF4ProfilePicking(*this, q, k);
        if (Class(w) != polarity)
            continue;
        if (polarity != 1 || (XF4ProfilePicking(*this, trace, k) > 0 && w > 0)) {
            j = k;
            break;
        }
    }
    return j >= 0 && start - j < i - start ? j : i;
}

// Polarity 0 takes the side of the given sample. n is both the half-width of the sample search and
// the reach in traces. The output pointers may be null and are written only on success.
bool CF4Profile::FindNeighbourExtremum(int trace, int sample, int* outTrace, int* outSample, int n, int polarity,
                                       bool back) {
    const float v = XF4ProfilePicking(*this, trace, sample);
    if (polarity == 0)
        polarity = v >= 0 ? 1 : 2;
    const bool crest = polarity == 1;
    const int own = FindLobeExtremum(trace, sample, n, polarity, back);
    if (own != 0) {
        if (outTrace)
            *outTrace = trace;
        if (outSample)
            *outSample = own;
        return true;
    }
    // A neighbour may be weaker than the start by less than 3000: from a crest of 10000 it must
    // exceed 7000. Each hit then becomes the new threshold, so the strongest one remains.
    float threshold = crest ? v - 3000.0f : v + 3000.0f;
    int bt = -1, bs = 0;
    auto consider = [&](int t) {
        if (t < 0 || t >= m_header.nTraces)
            return;
        const int i = FindExtremumNear(t, sample, n, polarity);
        if (i == 0)
            return;
        const float x = XF4ProfilePicking(*this, t, i);
        if (crest ? x > threshold : x < threshold) {
            threshold = x;
            bt = t;
            bs = i;
        }
    };
    if (back) {
        for (int t = trace + 1; t >= trace - n; --t)
            consider(t);
    } else {
        const int reach = crest ? n : n / 2;
        for (int t = trace + 1; t <= trace + reach; ++t)
            consider(t);
    }
    if (bt < 0)
        return false;
    if (outTrace)
        *outTrace = bt;
    if (outSample)
        *outSample = bs;
    return true;
}

// Looks over up to ten traces, beginning with the given one, for the strongest change to the other
// class near start, and returns the sample at which the boundary is expected in the next trace.
int CF4Profile::TrackLayer(const int* trace, int start, int count, bool back) {
    const int t0 = *trace;
    const int n = m_header.nSamples;
    const float y0 = XF4ProfilePicking(*this, t0, start);
    const int P = y0 < 0 ? 2 : 1;
    const int D = std::max(start - count, 0), U = std::min(start + count, n);
    double best = 0;
    int kb = -1, ib = 0;
    for (int step = 0; step < 10; ++step) {
        const int k = back ? t0 - step : t0 + step;
        if (k < 0 || k >= m_header.nTraces)
            break;
        auto score = [&](int i, int w) {
            const float x = XF4ProfilePicking(*this, k, i);
            if (Class(x) == P)
                return;
            // The amplitude difference is weighted by closeness to start. With start = 100 and
            // count = 20, sample 100 weighs 20 and sample 119 weighs 1, as long as the window is
            // not cut by the trace ends.
            const double s = double(w) * (P == 1 ? double(y0) - x : double(x) - y0);
            if (s > best) {
                best = s;
                kb = k;
                ib = i;
            }
        };
        for (int i = start; i < U; ++i)
            score(i, U - i);
        for (int i = start; i > D; --i)
            score(i, i - D);
    }
    if (kb < 0)
        return -1; // nothing on the other side of the boundary nearby
    // The best score may lie deep inside the other lobe, so the first sample of the other class on
    // the way there is used instead. With start = 100, e = 112 and a trace three steps away, the
    // result is 104.
    int e = ib;
    const int dir = ib >= start ? 1 : -1;
    for (int i = start; i != ib; i += dir)
        if (Class(XF4ProfilePicking(*this, kb, i)) != P) {
            e = i;
            break;
        }
    // Spread over the traces between: the boundary moves that part of the
    // way in the first of them, whichever way the tracking goes.
    return kb != t0 ? start + (e - start) / std::abs(kb - t0) : e;
}

} // namespace dlv
