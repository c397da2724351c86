/*
 * Prepares an imported GPS track for use along a profile: reads the offsets file, fills missing
 * coordinates and builds spline curves over time. The gap filling changes the points in place and
 * the curves copy their values from those points, so gaps must be filled before the curves are
 * built. FreeTrack drops both the points and the curves.
 */
#include "GpsImportData.h"

#include "MessageSink.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace dlv {

bool GpsImportData::ReadOffsetFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        ShowMessage(std::strerror(errno), "Error opening CFG-file", MsgIcon::Warning);
        return false;
    }
    char line[500];
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = 0;
        // Lines of up to 8 characters are skipped, so even a complete "1 0 0 0" sets nothing.
        if (len <= 8)
            continue;
        int n = 0, x = 0, y = 0, z = 0;
        // Four integers with a first one of 1 to 9 set that entry; other lines are ignored, and a
        // repeated number overwrites the earlier entry.
        if (std::sscanf(line, "%d %d %d %d", &n, &x, &y, &z) == 4 && n >= 1 && n <= 9)
            m_offsets[n] = {x, y, z};
    }
    std::fclose(f);
    // Entry 0 always mirrors entry 1.
    m_offsets[0] = m_offsets[1];
    return true;
}

namespace {

// Runs of zeros after the first known point are filled towards the next
// non-zero value; the last point of a run already takes that value. A run
// that reaches the end of the track stays zero.
void FillGaps(std::vector<GpsTrackPoint>& pts, size_t start, double GpsTrackPoint::*field) {
    const size_t n = pts.size();
    size_t i = start + 1;
    while (i + 1 < n) {
        if (pts[i].*field != 0) {
            ++i;
            continue;
        }
        size_t k = i + 1;
        while (k < n && pts[k].*field == 0)
            ++k;
        if (k >= n)
            return;
        const double v = pts[i - 1].*field;
        const double vk = pts[k].*field;
        // For 10, 0, 0, 16 the run has two points, so the step is 6 / 2 = 3 and they become 13 and
        // 16.
        for (size_t l = i; l < k; ++l)
            pts[l].*field = v + double(l - i + 1) * (vk - v) / double(k - i);
        i = k + 1;
    }
}

} // namespace

void GpsImportData::FillCoordinateGaps() {
    // A track that does not overlap the profile in time is left as it is.
    if (m_points.size() <= 1 || m_trackEnd <= m_profileStart || m_trackStart >= m_profileEnd)
        return;
    size_t start = 0;
    while (start < m_points.size() && m_points[start].latitude == 0 && m_points[start].longitude == 0)
        ++start;
    if (start == m_points.size())
        start = 0;
    // The two coordinates are filled separately, as their zero runs may differ.
    FillGaps(m_points, start, &GpsTrackPoint::longitude);
    FillGaps(m_points, start, &GpsTrackPoint::latitude);
}

void GpsImportData::BuildTrackCurves() {
    // A curve of an earlier track must not survive a track too short to rebuild it.
    for (CCubicSpline* c : {&m_lonCurve, &m_latCurve, &m_altCurve, &m_gpcCurve1, &m_angleCurve, &m_gpcCurve2,
                            &m_gpcCurve3})
        *c = CCubicSpline();
    if (m_points.size() <= 1)
        return;
    size_t first = 0;
    while (first < m_points.size() && m_points[first].time == 0)
        ++first;
    if (first == m_points.size())
        return;
    // The first point with a time decides for the whole track whether the four extra curves are
    // built.
    const bool gpc = m_points[first].gpcAngle > 0;
    std::vector<double> t, lon, lat, alt, d1, ang, d2, d3;
    for (size_t i = first; i < m_points.size(); ++i) {
        const GpsTrackPoint& p = m_points[i];
        const double ti = double((p.time - m_profileStart) / 1000);
        // The spline needs strictly increasing abscissae.
        if (!t.empty() && ti <= t.back())
            continue;
        t.push_back(ti);
        lon.push_back(p.longitude);
        lat.push_back(p.latitude);
        alt.push_back(p.altitude);
        if (gpc) {
            d1.push_back(p.gpc1);
            // The stored angle carries an offset of 1000 degrees: 1090 means 90 degrees, or pi /
            // 2.
            ang.push_back((p.gpcAngle - 1000.0) * std::numbers::pi / 180.0);
            d2.push_back(p.gpc2);
            d3.push_back(p.gpc3);
        }
    }
    const int n = int(t.size());
    m_lonCurve.Build(n, t.data(), lon.data());
    m_latCurve.Build(n, t.data(), lat.data());
    m_altCurve.Build(n, t.data(), alt.data());
    if (gpc) {
        m_gpcCurve1.Build(n, t.data(), d1.data());
        m_angleCurve.Build(n, t.data(), ang.data());
        m_gpcCurve2.Build(n, t.data(), d2.data());
        m_gpcCurve3.Build(n, t.data(), d3.data());
    }
}

void GpsImportData::FreeTrack() {
    m_points.clear();
    // Clearing alone would keep the capacity, so the vector is also asked to give its memory back.
    m_points.shrink_to_fit();
    for (CCubicSpline* c : {&m_lonCurve, &m_latCurve, &m_altCurve, &m_gpcCurve1, &m_angleCurve, &m_gpcCurve2,
                            &m_gpcCurve3})
        c->Free();
}

} // namespace dlv
