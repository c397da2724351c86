#include "HeightTable.h"

#include "LayersProf.h"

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

int ImportHeightTable(CLayersProf& L, std::string_view data) {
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

    std::u16string line;
    std::string narrow;
    size_t at = 0;
    int taken = 0, trace = 0;
    int64_t ref = 0;
    while (ReadTextLine(data, at, line, kLineChars) > 0) {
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
        if (end == c || errno == ERANGE || picket < INT32_MIN || picket > INT32_MAX)
            continue;
        c = end;
        const double metres = std::strtod(c, &end);
        if (end == c)
            continue;
        c = end;
        const double height = std::strtod(c, &end);
        if (end == c || !std::isfinite(metres) || !std::isfinite(height) || std::fabs(metres) > 1e12 ||
            std::fabs(height) > 1e9)
            continue;
        const int64_t x = int64_t(picket) * 100000 + int64_t(std::trunc(metres * 1000));
        if (x < start || x > start + span)
            continue;
        const int64_t rel = x - start;
        const int64_t h = int64_t(std::trunc(height * 1000));
        if (taken++ == 0)
            ref = h;
        while (trace < traces && pos[size_t(trace)] < rel)
            ++trace;
        if (trace < traces)
            L.m_pRows[size_t(trace)].b[0].nDepth = int32_t(std::clamp<int64_t>(ref - h, INT32_MIN / 2, INT32_MAX / 2));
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
