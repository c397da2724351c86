#include "HeightTable.h"

#include "LayersProf.h"
#include "ProfileTextImports.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace dlv {

namespace {
constexpr int kLineChars = 32767;
}

int ReadTextLine(std::string_view data, size_t& pos, std::u16string& line, int count) {
    line.clear();
    while (int(line.size()) < count && pos < data.size()) {
        const unsigned char c = static_cast<unsigned char>(data[pos++]);
        if (c == 0)
            continue;
        line.push_back(c == ';' ? u' ' : char16_t(c));
        if (c == '\r')
            break;
    }
    return int(line.size());
}

namespace {

struct HeightPoint {
    int64_t x;      // position, mm
    int64_t height; // mm
};

// The lines of the table that read as "%d %f %f", or the refusal of the
// first number out of range.
std::vector<HeightPoint> ReadHeightPoints(std::string_view data, const std::string& path, std::string& refusal) {
    std::vector<HeightPoint> points;
    std::u16string line;
    std::string narrow;
    size_t at = 0;
    int number = 0;
    while (ReadTextLine(data, at, line, kLineChars) > 0) {
        ++number;
        if (line[0] == u'#' || (line.size() > 1 && line[1] == u'#'))
            continue;
        // Characters beyond ASCII are no part of a number.
        narrow.assign(line.size(), ' ');
        std::transform(line.begin(), line.end(), narrow.begin(), [](char16_t c) { return c < 128 ? char(c) : ' '; });
        // "%d %f %f", without the undefined overflow of scanf.
        const char* c = narrow.c_str();
        char* end = nullptr;
        errno = 0;
        const long long picket = std::strtoll(c, &end, 10);
        if (end == c)
            continue;
        c = end;
        const double metres = std::strtod(c, &end);
        if (end == c)
            continue;
        c = end;
        const double height = std::strtod(c, &end);
        if (end == c)
            continue;
        // A picket beyond 32 bits is no number of the table: the line is passed over.
        if (errno == ERANGE || picket < INT32_MIN || picket > INT32_MAX)
            continue;
        if (!(std::fabs(metres) <= kTableMaxDistance)) {
            refusal = TableRangeRefusal(path, number, LoadString(70403), metres, -kTableMaxDistance, kTableMaxDistance);
            return {};
        }
        if (!(std::fabs(height) <= kTableMaxHeight)) {
            refusal = TableRangeRefusal(path, number, LoadString(70402), height, -kTableMaxHeight, kTableMaxHeight);
            return {};
        }
        points.push_back({int64_t(picket) * 100000 + int64_t(std::trunc(metres * 1000)),
                          int64_t(std::trunc(height * 1000))});
    }
    return points;
}

} // namespace

int ImportHeightTable(CLayersProf& L, std::string_view data, std::string* refusal, const std::string& path,
                      const std::function<void()>& beforeChange) {
    std::string why;
    const std::vector<HeightPoint> points = ReadHeightPoints(data, path, why);
    if (!why.empty()) {
        if (refusal)
            *refusal = why;
        return -1;
    }
    if (beforeChange)
        beforeChange();
    CF4Profile& p = L.m_profile;
    const int traces = std::min(L.m_nRows, int(p.m_pTraceHeaders.size()));
    // Positions from 0 on, of a copy: the profile itself keeps its own.
    std::vector<int64_t> pos(size_t(std::max(traces, 0)));
    for (int i = 0; i < traces; ++i)
        pos[size_t(i)] = p.m_pTraceHeaders[size_t(i)].nPosition;
    int64_t span = 0;
    if (traces > 0) {
        const int64_t lo = *std::min_element(pos.begin(), pos.end());
        for (int64_t& v : pos)
            v -= lo;
        span = *std::max_element(pos.begin(), pos.end());
    }
    const int64_t start = p.m_header.llStartCoordinate;

    for (LayerRow& r : L.m_pRows) {
        for (int k = 1; k < r.nCount && k < kMaxBoundaries; ++k)
            r.b[k].nDepth -= r.b[0].nDepth;
        r.b[0].nDepth = 0;
    }

    int taken = 0, trace = 0;
    int64_t ref = 0;
    for (const HeightPoint& pt : points) {
        if (pt.x < start || pt.x > start + span)
            continue;
        const int64_t rel = pt.x - start;
        if (taken++ == 0)
            ref = pt.height;
        while (trace < traces && pos[size_t(trace)] < rel)
            ++trace;
        if (trace < traces)
            L.m_pRows[size_t(trace)].b[0].nDepth = int32_t(ref - pt.height);
    }
    if (taken > 0) {
        p.m_header.dRefHeight = double(ref);
        // Without two points to extrapolate from, the surface stays where the
        // lines put it; the deeper boundaries follow it either way.
        if (!L.FillSurfaceByPosition(1))
            for (LayerRow& r : L.m_pRows)
                for (int k = 1; k < r.nCount && k < kMaxBoundaries; ++k)
                    r.b[k].nDepth += r.b[0].nDepth;
    }
    L.UpdateDepthRange();
    return taken;
}

} // namespace dlv
