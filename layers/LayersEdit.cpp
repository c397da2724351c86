// Operations on whole boundary lines: drawn through edit points, straight,
// traced from a click, relabelled, split off; trace shifts and the surface
// filled by position.
#include "LayersProf.h"

#include "CubicSpline.h"
#include "LayerStrings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {
// Index of the first boundary of the row with id, or nCount.
int IndexOfId(const LayerRow& r, int id) {
    // The callers compare the result with nCount to learn that the id is missing, so they must do
    // that before indexing.
    int k = 0;
    while (k < r.nCount && r.b[k].nId != id)
        ++k;
    return k;
}
} // namespace

bool CLayersProf::DepthOfId(int trace, int id, int* depth) const {
    // On false *depth is left untouched; that covers a trace outside the rows as well as a row
    // without the id.
    if (trace < 0 || trace >= m_nRows)
        return false;
    const LayerRow& r = m_pRows[size_t(trace)];
    const int k = IndexOfId(r, id);
    if (k == r.nCount)
        return false;
    *depth = r.b[k].nDepth;
    return true;
}

// Inserts a straight line from trace to trace in either direction, with c counting the steps from
// the start. From trace 10 at depth 100 to trace 14 at 200, trace 12 gets 150. The loop ends only
// on reaching to, so from and to must differ when includeFrom is false. On failure the boundaries
// inserted so far stay.
bool CLayersProf::FillLinear(int from, int d0, int to, int d1, int* id, bool includeFrom) {
    const int step = to >= from ? 1 : -1;
    const int span = std::max(std::abs(to - from), 1);
    const float w = float(d1 - d0) / float(span);
    for (int t = includeFrom ? from : from + step, c = includeFrom ? 0 : 1;; t += step, ++c) {
        if (t < 0 || t >= m_nRows)
            return false;
        if (!InsertBoundary(t, d0 + int(float(c) * w), 0, id))
            return false;
        if (t == to)
            return true;
    }
}

// Draws a boundary through the edit points, as a spline or as straight pieces, and makes it the
// current track. The points should ascend by trace: a straight piece that runs backwards inserts
// nothing.
bool CLayersProf::ApplyEditPoints(bool byPosition, bool smooth, int* id) {
    if (m_pEditPoints.size() < 2 || !id)
        return false;
    // Positions are read from the headers of m_profile, whereas kind 0 has its samples in
    // m_gprProf; there the trace number serves as abscissa.
    if (m_nKind == 0)
        byPosition = false;
    // Two points define only a straight line, so they take the linear branch even when smooth is
    // asked for.
    const bool spline = smooth && m_pEditPoints.size() >= 3;
    // An existing id keeps its own look on every inserted trace.
    LayerBoundary props{};
    const LayerBoundary* pProps = nullptr;
    // Searched from the last trace backwards, and the first hit decides. If no row carries the id,
    // pProps stays null.
    if (*id > 0)
        for (int t = m_nRows - 1; t >= 0 && !pProps; --t) {
            const LayerRow& r = m_pRows[size_t(t)];
            for (int k = 0; k < r.nCount; ++k)
                if (r.b[k].nId == *id) {
                    props = r.b[k];
                    pProps = &props;
                    break;
                }
        }
    const std::vector<LayerEditPoint> pts = m_pEditPoints;
    // The first point needs its own insertion, because the straight pieces below start one trace
    // after their left end.
    if (!InsertBoundary(pts[0].nTrace, pts[0].nDepth, 0, id, pProps))
        return false;
    bool ok = true;
    if (spline) {
        const auto xOf = [&](int t) {
            if (byPosition && t >= 0 && t < int(m_profile.m_pTraceHeaders.size()))
                return double(m_profile.m_pTraceHeaders[size_t(t)].nPosition);
            return double(t);
        };
        std::vector<double> xs, ys;
        for (const LayerEditPoint& p : pts) {
            const double x = xOf(p.nTrace);
            // Equal abscissae would divide by zero in the spline.
            if (!xs.empty() && x <= xs.back())
                continue;
            xs.push_back(x);
            ys.push_back(p.nDepth);
        }
        CCubicSpline cs;
        cs.Build(int(xs.size()), xs.data(), ys.data());
        int last = pts[0].nTrace;
        for (int t = pts.front().nTrace; t < pts.back().nTrace && t < m_nRows; ++t) {
            if (t < 0)
                continue;
            const LayerRow& r = m_pRows[size_t(t)];
            // The spline may swing beyond its points, so the depth is held between the row's first
            // and last boundary. std::clamp requires the first to be no deeper than the last.
            int d = cs.built ? int(cs.Evaluate(xOf(t))) : pts[0].nDepth;
            d = std::clamp(d, r.b[0].nDepth, r.b[std::max(r.nCount - 1, 0)].nDepth);
            if (!InsertBoundary(t, d, 0, id, pProps))
                break;
            last = t;
        }
        if (!byPosition)
            m_nTrackEnd = last;
    } else {
        for (size_t i = 0; i + 1 < pts.size() && ok; ++i) {
            const int a = pts[i].nTrace, p = pts[i].nDepth;
            // Two points on one trace would divide by zero, so the second moves one trace on:
            // depths 100 and 160 at trace 10 put 160 at trace 11.
            const int b = pts[i + 1].nTrace == a ? a + 1 : pts[i + 1].nTrace;
            const float w = float(pts[i + 1].nDepth - p) / float(b - a);
            for (int t = a + 1, c = 1; t <= b; ++t, ++c) {
                if (t < 0 || t >= m_nRows || !InsertBoundary(t, p + int(float(c) * w), 0, id, pProps)) {
                    ok = false;
                    break;
                }
                m_nTrackEnd = t;
            }
        }
    }
    m_nTrackId = *id;
    // After a failure the edit points are kept, as are the boundaries already inserted.
    if (ok) {
        m_pEditPoints.clear();
        m_nEditPoints = 0;
    }
    return ok;
}

// Replaces a stretch of one boundary. Id 0, the surface, is special: it carries the whole row
// along instead of being removed and inserted again.
bool CLayersProf::SetBoundaryLine(int trace1, int depth1, int trace2, int depth2, int* id) {
    if (!id)
        return false;
    if (trace2 == trace1)
        trace2 = trace1 + 1;
    const double x = double(depth2 - depth1) / double(trace2 - trace1);
    const int step = trace2 >= trace1 ? 1 : -1;
    // Before the first trace that had the id, the boundary above lends its look.
    bool haveProps = false;
    LayerBoundary props{};
    for (int t = trace1, k = 0;; t += step, ++k) {
        // Traces outside the rows are passed over without ending the loop, and k still counts
        // them, so the line keeps its slope.
        if (t >= 0 && t < m_nRows) {
            LayerRow& r = m_pRows[size_t(t)];
            const int target = depth1 + int(k * x);
            if (*id == 0) {
                // The same amount goes to the whole row, which leaves the thicknesses valid: a
                // surface moved from 50 to 80 adds 30 to the deeper boundaries as well.
                const int d = target - r.b[0].nDepth;
                for (int j = 0; j < r.nCount; ++j)
                    r.b[j].nDepth += d;
            } else if (r.nCount >= 2) {
                // Runs downwards so that a removal doesn't disturb the slots still to be visited.
                // Starting at nCount - 2 spares the row's last boundary.
                for (int j = r.nCount - 2; j >= 0; --j)
                    if (r.b[j].nId == *id) {
                        props = r.b[j];
                        haveProps = true;
                        RemoveBoundary(t, j);
                    }
                InsertBoundary(t, target, 0, id, haveProps ? &props : nullptr);
            }
        }
        if (t == trace2)
            break;
    }
    return true;
}

// Follows a reflection from the clicked point to one or both sides and inserts a boundary sample
// by sample. m_nTrackId and m_nTrackEnd carry the line from one click to the next.
void CLayersProf::TrackFromPick(const TrackRequest& q) {
    if (!q.left && !q.right)
        return;
    const int traces = std::min(GetTraceCount(), m_nRows);
    if (traces < 1 || m_nSamples < 3 || m_nKind != 1)
        return;
    CF4Profile& p = m_profile;
    const int trace = std::clamp(q.trace, 0, traces - 1);
    // Keeps a neighbour on both sides of the sample, which is why fewer than three samples are
    // refused above.
    int sample = std::clamp(DepthToSample(trace, q.depth), 1, m_nSamples - 2);
    // The sign at the click is fixed for the whole trace run and used by criterion 2 on the later
    // traces.
    const int polarity = p.GetSample(trace, sample) > 0 ? 1 : 2;
    // Declared outside the lambda so that what one zero-crossing search leaves in it is passed to
    // the next.
    int zeroDir = 0;
    const auto search = [&](int t, int from) {
        switch (q.criterion) {
        case -1: return p.FindNearestMinimum(t, from);
        case 0: return p.FindNearestZeroCrossing(t, from, &zeroDir);
        case 1: return p.FindNearestMaximum(t, from);
        case 2: return p.FindExtremumNear(t, from, q.shift + 1, polarity);
        // t is the lambda's own copy, so a change made through its address doesn't reach the loops
        // below.
        default: return p.TrackLayer(&t, from, q.shift + 1, t < trace);
        }
    };
    // Only these three criteria move the click itself; with the others the line starts at the
    // clicked sample.
    if (q.criterion >= -1 && q.criterion <= 1)
        sample = search(trace, sample);
    if (sample < 0)
        return;
    // A local copy, so a refused insertion leaves the current track as it was.
    int id = m_nTrackId;
    if (!InsertBoundary(trace, SampleToDepth(trace, sample), 0, &id))
        return;
    m_nTrackId = id;

    // A boundary that ended beyond the click on the side not traced is joined first.
    int d = 0;
    if (q.left && !q.right && m_nTrackEnd > trace && m_nTrackEnd < traces && DepthOfId(m_nTrackEnd, id, &d))
        FillLinear(m_nTrackEnd, d, trace, SampleToDepth(trace, sample), &id, false);
    else if (q.right && !q.left && m_nTrackEnd >= 0 && m_nTrackEnd < trace && DepthOfId(m_nTrackEnd, id, &d))
        FillLinear(m_nTrackEnd, d, trace, SampleToDepth(trace, sample), &id, false);

    int lastRight = trace, firstLeft = trace;
    if (q.right) {
        int prev = sample;
        for (int t = trace + 1; t < std::min(traces, trace + q.length); ++t) {
            const int s = search(t, prev);
            // The jump is measured from the last accepted sample, not from the click, so the line
            // may drift far in small steps. The first miss ends this side and keeps what was
            // inserted.
            if (s < 0 || std::abs(s - prev) > q.shift + 1)
                break;
            if (!InsertBoundary(t, SampleToDepth(t, s), 0, &id))
                break;
            prev = s;
            lastRight = t;
        }
    }
    if (q.left) {
        int prev = sample;
        for (int t = trace - 1; t >= std::max(0, trace - q.length); --t) {
            const int s = search(t, prev);
            if (s < 0 || std::abs(s - prev) > q.shift)
                break;
            if (!InsertBoundary(t, SampleToDepth(t, s), 0, &id))
                break;
            prev = s;
            firstLeft = t;
        }
    }
    m_nTrackId = id;
    if (q.left && q.right) {
        // A line traced to both sides has no open end; -1 fails both joining conditions at the
        // next click.
        m_nTrackEnd = -1;
    } else if (q.right) {
        int t = lastRight;
        // Moves on over traces that already carry the id, so that a later join starts at the true
        // end of the line.
        while (t + 1 < traces && DepthOfId(t + 1, id, &d))
            ++t;
        m_nTrackEnd = t;
    } else {
        int t = firstLeft;
        while (t - 1 >= 0 && DepthOfId(t - 1, id, &d))
            --t;
        m_nTrackEnd = t;
    }
}

// Gives a boundary another id in the rows that carry it and returns the id in force afterwards.
// Ids 0 and 1 can be neither source nor target.
int CLayersProf::RelabelBoundary(int oldId, int newId) {
    if (oldId == newId || oldId < 2 || newId < 2)
        return oldId;
    uint32_t colour = 0xFFFFFFFF;
    if (newId > m_nLastNameId) {
        for (int t = 0; t < m_nRows && colour == 0xFFFFFFFF; ++t) {
            const LayerRow& r = m_pRows[size_t(t)];
            for (int k = 0; k < r.nCount; ++k)
                if (r.b[k].nId == newId) {
                    colour = r.b[k].crColor;
                    break;
                }
        }
        // Copied by value, since the resize on the next line may move the strings.
        const std::string name = oldId <= m_nLastNameId ? m_pNames[size_t(oldId)].name : std::string();
        m_pNames.resize(size_t(newId) + 1);
        m_pNames[size_t(newId)].name = name;
        m_nLastNameId = newId;
    }
    bool any = false;
    for (int t = 0; t < m_nRows; ++t) {
        LayerRow& r = m_pRows[size_t(t)];
        int k = IndexOfId(r, oldId);
        if (k == r.nCount)
            continue;
        r.b[k].crColor = colour;
        // Removes another boundary that already has the new id, so the row doesn't hold it twice.
        // Removing one above shifts the relabelled slot: with k = 3 and j = 1, k becomes 2.
        if (k != 0)
            for (int j = r.nCount - 2; j >= 0; --j)
                if (j != k && r.b[j].nId == newId) {
                    RemoveBoundary(t, j);
                    if (j < k)
                        --k;
                }
        r.b[k].nId = newId;
        any = true;
    }
    // If no row carried the old id, the caller gets that one back.
    const int result = any ? newId : oldId;
    if (oldId <= m_nLastNameId)
        m_pNames[size_t(oldId)].bUsed = 0;
    if (result <= m_nLastNameId)
        m_pNames[size_t(result)].bUsed = 1;
    return result;
}

// Gives the boundary a new id from this trace rightwards, up to the first trace that lacks it;
// beyond such a gap the old id stays. Returns the number of traces changed, 0 for the surface or
// an index outside the row.
int CLayersProf::SplitLayer(int index, int trace) {
    if (index == 0 || trace < 0 || trace >= m_nRows || index < 0 || index >= m_pRows[size_t(trace)].nCount)
        return 0;
    const int oldId = m_pRows[size_t(trace)].b[index].nId;
    // One past the last name; the AppendName call after the loop must add exactly this entry.
    const int newId = m_nLastNameId + 1;
    int changed = 0;
    for (int t = trace; t < m_nRows; ++t) {
        LayerRow& r = m_pRows[size_t(t)];
        const int k = IndexOfId(r, oldId);
        if (k == r.nCount)
            break;
        r.b[k].nId = newId;
        r.b[k].bSelected = 1;
        // Inverts the colour so the split part stands out: 0x0000FF becomes 0xFFFF00. The mask
        // also clears the hatch pattern in the high byte.
        r.b[k].crColor = ~r.b[k].crColor & 0xFFFFFF;
        ++changed;
    }
    if (changed > 0)
        AppendName(nullptr);
    return changed;
}

bool CLayersProf::ShiftTrace(int trace, int shift) {
    if (shift == 0)
        return false;
    const int n = GetSampleCount();
    // Both kinds share one copying loop through float, which holds every 16-bit integer exactly.
    const auto get = [&](int i) { return m_nKind == 0 ? float(m_gprProf.GetSample(trace, i)) : m_profile.GetSample(trace, i); };
    const auto set = [&](int i, float v) {
        if (m_nKind == 0)
            m_gprProf.SetSample(trace, i, short(v));
        else
            m_profile.SetSample(trace, i, v);
    };
    // The trace is moved in place, so the direction matters: a positive shift copies from the end,
    // a negative one from the start, or samples would be overwritten before they are read. Samples
    // a b c d e shifted by 2 become 0 0 a b c, by -2 c d e 0 0. A shift of the trace's length or
    // more clears it.
    if (shift > 0) {
        for (int i = n - 1; i >= shift; --i)
            set(i, get(i - shift));
        for (int i = 0; i < std::min(n, shift); ++i)
            set(i, 0);
    } else {
        for (int i = 0; i < n + shift; ++i)
            set(i, get(i - shift));
        for (int i = std::max(n + shift, 0); i < n; ++i)
            set(i, 0);
    }
    return true;
}

namespace {

// A depth of the surface's interpolation: far surfaces extrapolated from
// steep neighbours stay within half the 32-bit range, so that the deeper
// boundaries added to them still fit.
int32_t SurfaceDepth(double v) {
    return int32_t(std::clamp(v, double(INT32_MIN / 2), double(INT32_MAX / 2)));
}

} // namespace

// Fills the surface between the traces where it is set, then moves the deeper boundaries with it.
// On entry those must be relative to the surface, as ImportHeightTable leaves them.
bool CLayersProf::FillSurfaceByPosition(int mode) {
    if (mode != 1 || m_nRows < 1)
        return false;
    const auto pos = [&](int t) -> int64_t {
        return t < int(m_profile.m_pTraceHeaders.size()) ? m_profile.m_pTraceHeaders[size_t(t)].nPosition : t;
    };
    const auto depth = [&](int t) -> int32_t& { return m_pRows[size_t(t)].b[0].nDepth; };
    // a is the last set trace and prevA the one before. Trace 0 counts as set whatever its depth.
    int a = 0, prevA = -1;
    for (int k = 1; k < m_nRows; ++k) {
        // Depth 0 means not set, so such a trace is interpolated.
        if (depth(k) == 0)
            continue;
        // Equal positions would divide by zero below; the earlier trace's depth wins.
        if (pos(k) == pos(a)) {
            depth(k) = depth(a);
        } else {
            // Weighted by position, not trace number: between depth 0 at 0 and -500 at 1000, a
            // trace at 400 gets -200.
            for (int t = a + 1; t < k; ++t)
                depth(t) = SurfaceDepth(depth(a) + std::trunc(double(pos(t) - pos(a)) * (double(depth(k)) - depth(a)) /
                                                                   double(pos(k) - pos(a))));
        }
        prevA = a;
        a = k;
    }
    bool ok = true;
    if (a < m_nRows - 1) {
        // Beyond the last set trace the slope of the last two goes on, which needs two traces at
        // rising positions.
        if (prevA < 0 || pos(a) - pos(prevA) <= 0) {
            ok = false;
        } else {
            const int64_t dp = pos(a) - pos(prevA), dd = int64_t(depth(a)) - depth(prevA);
            for (int t = a + 1; t < m_nRows; ++t)
                depth(t) = SurfaceDepth(depth(a) + std::trunc(double(pos(t) - pos(a)) * double(dd) / double(dp)));
        }
    }
    // The gaps between set traces are filled by now, but the deeper boundaries aren't moved; on
    // false the caller has to add the surface itself.
    if (!ok)
        return false;
    for (LayerRow& r : m_pRows)
        for (int k = 1; k < r.nCount; ++k)
            r.b[k].nDepth = SurfaceDepth(double(r.b[k].nDepth) + r.b[0].nDepth);
    return true;
}

} // namespace dlv
