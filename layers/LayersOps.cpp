// Operations that rewrite the whole layer set: straightening one layer,
// thinning the profile to every second trace, copying the layers of another
// layer file.
#include "LayersProf.h"

#include "ParallelTeam.h"

#include <algorithm>
#include <cstring>

namespace dlv {

namespace {

// The first boundary of id in the row (never its last one), -1 when none.
int FirstOfId(const LayerRow& r, int id) {
    // Stopping one short of nCount keeps the row's closing boundary out; StraightenLayer then
    // leaves a row alone if id turns up only there.
    for (int j = 0; j + 1 < r.nCount; ++j)
        if (r.b[j].nId == id)
            return j;
    return -1;
}

} // namespace

int CLayersProf::StraightenLayer(int id, std::vector<int>* samples) {
    const int rows = m_nRows;
    // One entry per trace, 0 where the layer is absent; StraightenedProfile skips traces with 0.
    std::vector<int> S(size_t(rows), 0);
    TeamFor(rows, [&](int t) {
        const LayerRow& r = m_pRows[size_t(t)];
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id) {
                S[size_t(t)] = r.b[k].nSample;
                break;
            }
    });
    // The deepest position of the layer is the common target. Starting from 0 means the target is
    // never negative.
    int D = 0;
    for (const LayerRow& r : m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id)
                D = std::max(D, r.b[k].nDepth);
    // Bytes rather than vector<bool>: TeamFor may run rows in parallel, and packed bits would make
    // neighbouring rows write to the same byte.
    std::vector<char> moved(size_t(rows), 0);
    TeamFor(rows, [&](int t) {
        LayerRow& r = m_pRows[size_t(t)];
        const int j = FirstOfId(r, id);
        if (j < 0)
            return;
        // The whole row moves, so thicknesses stay as they are. With D = 500 and the layer at 320,
        // every boundary of the row goes down by 180.
        const int delta = D - r.b[j].nDepth;
        for (int k = 0; k < r.nCount; ++k)
            r.b[k].nDepth += delta;
        moved[size_t(t)] = delta != 0;
    });
    if (samples)
        *samples = std::move(S);
    return int(std::count(moved.begin(), moved.end(), 1));
}

// Shifts each trace up so that the layer lies at B, its smallest positive sample. With B = 40 and
// an entry of 55 in a 512-sample trace, samples 15..511 move to 0..496 and the last 15 become
// zero. A trace that can't be read is skipped, while a failed write stops the loop with the
// earlier traces already changed.
bool StraightenedProfile(CF4Profile& p, const std::vector<int>& S) {
    int B = 0;
    for (int s : S)
        if (s > 0 && (B == 0 || s < B))
            B = s;
    const int traces = std::min(int(S.size()), p.m_header.nTraces);
    const int N = p.m_header.nSamples;
    std::vector<float> buf(size_t(std::max(p.m_nStride, N)));
    for (int t = 0; t < traces; ++t) {
        if (S[size_t(t)] <= 0)
            continue;
        // Capping at N keeps N - n from going negative in the move below.
        const int n = std::min(S[size_t(t)] - B, N);
        if (n <= 0 || !p.ReadTrace(buf.data(), t))
            continue;
        std::memmove(buf.data(), buf.data() + n, size_t(N - n) * sizeof(float));
        std::fill(buf.begin() + (N - n), buf.begin() + N, 0.0f);
        if (!p.WriteTrace(buf.data(), t))
            return false;
    }
    return true;
}

int CLayersProf::ThinTraces() {
    CF4Profile& p = m_profile;
    const int traces = std::min(p.m_header.nTraces, m_nRows);
    if (traces < 1)
        return 0;
    // Every even trace stays, the last one of an odd count too.
    const int H = (traces + 1) / 2;
    std::vector<float> buf(size_t(std::max(p.m_nStride, 1)));
    // Works in place: trace 2a is read before any write reaches it, because a < 2a. Trace 0 is
    // already in position.
    for (int a = 1; a < H; ++a) {
        if (p.ReadTrace(buf.data(), 2 * a))
            p.WriteTrace(buf.data(), a);
        F4TraceHeader h = p.m_pTraceHeaders[size_t(2 * a)];
        const F4TraceHeader& dropped = p.m_pTraceHeaders[size_t(2 * a - 1)];
        // A mark on the dropped trace passes to the kept one after it, unless that one has an
        // equal or higher mark id.
        if (dropped.nMarkId != 0 && h.nMarkId < dropped.nMarkId) {
            h.nMarkId = dropped.nMarkId;
            h.nMarkValue = dropped.nMarkValue;
        }
        p.m_pTraceHeaders[size_t(a)] = h;
        m_pRows[size_t(a)] = m_pRows[size_t(2 * a)];
    }
    if (!p.AllocTraces(H, p.m_header.nSamples, false))
        return 0;
    // Neighbouring traces are now two old steps apart.
    p.m_header.nStepX *= 2;
    m_pRows.resize(size_t(H));
    m_nRows = H;
    return H;
}

void CLayersProf::CopyLayersFrom(const CLayersProf& src) {
    const int m = src.m_nRows;
    if (m < 1)
        return;
    const int S = src.m_profile.m_header.nSamples;
    for (int i = 0; i < m_nRows; ++i) {
        LayerRow& r = m_pRows[size_t(i)];
        // Rows past the end of the source repeat its last row, without the shift.
        if (i >= m) {
            r = src.m_pRows[size_t(m - 1)];
            continue;
        }
        const LayerRow& s = src.m_pRows[size_t(i)];
        // A later first arrival in the source moves its boundaries up here.
        const int shift = r.b[0].nSample - s.b[0].nSample;
        const int count = std::clamp(s.nCount, 0, kMaxBoundaries);
        for (int k = 0; k < count; ++k) {
            r.b[k] = s.b[k];
            r.b[k].nSample += shift;
            // With S = 512 and a shift of 20, a boundary at 500 would reach 520; it is held at 512
            // with no thickness.
            if (r.b[k].nSample >= S) {
                r.b[k].nSample = S;
                r.b[k].nThickness = 0;
            }
        }
        r.nCount = count;
    }
    // Boundary ids index the name list, so names and last id must come along with the rows.
    m_pNames = src.m_pNames;
    m_nLastNameId = src.m_nLastNameId;
}

} // namespace dlv
