/*
 * Keeps a row of layer boundaries for each trace of a radar profile and uses it to convert between
 * samples, depths and amplitudes. m_nKind picks the profile behind it: 0 is the 16-bit one, 1 the
 * float one. BuildDefaultRows gives each row a top (id 0) and a bottom (id 1), and the editing
 * methods put further boundaries between them, updating sample, depth and thickness together.
 * Lookups find the boundary above the wanted point and interpolate linearly, or in depth type 1
 * use the antenna geometry from HyperOf for the top layer. Edits don't refresh the cached depth
 * range that SampleToDepth relies on, so UpdateDepthRange has to follow them.
 */
#include "LayersProf.h"

#include "NumText.h"

#include "AppOptions.h"
#include "LayerStrings.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace dlv {
namespace {

const char* const kSection = "LayerProf";
// Settings are found by this exact spelling; another one would make the reads below fall back to
// 0.
const char* const kDepthTypeKey = "DeepType";

// The arithmetic below is the original's 32-bit integer arithmetic: products
// wrap, doubles are truncated towards zero. Values from files may be extreme,
// so wrapping and clamping are explicit rather than left undefined.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Multiplying as unsigned keeps overflow defined, and only the low 32 bits survive: 100000 * 50000
// gives 705032704.
int32_t Mul32(int64_t a, int64_t b) { return Wrap(int64_t(uint64_t(a) * uint64_t(b))); }

int32_t Div32(int32_t a, int32_t b) {
    if (b == 0)
        return 0;
    // INT_MIN / -1 doesn't fit an int and is undefined in C++; negating in 64 bits and wrapping
    // gives INT_MIN back.
    if (b == -1)
        return Wrap(-int64_t(a));
    return a / b;
}


// Saturates where Wrap would wrap, so an extreme depth stays at the end of the range instead of
// changing sign.
int ClampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Unused slots get the same free value that RemoveBoundary puts into a slot it vacates.
LayerRow EmptyRow() {
    LayerRow r;
    r.nCount = 0;
    std::fill(std::begin(r.b), std::end(r.b), kFreeBoundary);
    return r;
}

} // namespace

// New layer sets hold float profiles: the application has no data-format
// option that would choose the 16-bit kind.
CLayersProf::CLayersProf()
    : m_bDataOnDisk(AppOptions::Instance().dataOnDisk.load()), m_gprProf(m_bDataOnDisk), m_profile(m_bDataOnDisk) {
    // Both profiles are initialised from m_bDataOnDisk, so the class must declare that member
    // ahead of them.
    m_strProfilePath = LoadString(IDS_NO_DATA_FILE);
    m_nSamplesPerTrace = m_profile.m_nStride;
    m_nTimeRange = m_profile.m_header.nTimeRange;
}

CLayersProf::CLayersProf(bool bDataOnDisk)
    : m_bDataOnDisk(bDataOnDisk), m_gprProf(bDataOnDisk), m_profile(bDataOnDisk) {
    m_strProfilePath = LoadString(IDS_NO_DATA_FILE);
    m_nSamplesPerTrace = m_profile.m_nStride;
    m_nTimeRange = m_profile.m_header.nTimeRange;
}

// Refreshes the cached counts from the profile in use. HyperOf and LinearThickness work with the
// cached values, so they need this after the profile has changed. Any other kind leaves the cache
// as it was.
void CLayersProf::TakeLiveCounts() {
    if (m_nKind == 0) {
        m_nSamplesPerTrace = m_gprProf.m_nStride;
        m_nSamples = m_gprProf.GetSampleCount();
        m_nTimeRange = m_gprProf.m_header.TimeRange;
    } else if (m_nKind == 1) {
        m_nSamplesPerTrace = m_profile.m_nStride;
        m_nSamples = m_profile.m_header.nSamples;
        m_nTimeRange = m_profile.m_header.nTimeRange;
    }
}

CLayersProf::CLayersProf(const CF4Profile* profile) : CLayersProf() {
    // The kind and the counts below must be set before BuildDefaultRows, which chooses its source
    // and scales depths by them. A null profile leaves the default one in use.
    m_nKind = 1;
    if (profile)
        m_profile.CopyFrom(*profile);
    m_nTimeRange = m_profile.m_header.nTimeRange;
    m_nSamplesPerTrace = m_profile.m_nStride;
    m_nSamples = m_profile.m_header.nSamples;
    BuildDefaultRows();
}

CLayersProf::~CLayersProf() = default;

void CLayersProf::Copy(const CLayersProf& o) {
    if (&o == this)
        return;
    m_nSamplesPerTrace = o.m_nSamplesPerTrace;
    m_bDataOnDisk = o.m_bDataOnDisk;
    m_nKind = o.m_nKind;
    m_nSamples = o.m_nSamples;
    m_nMaxDepth = o.m_nMaxDepth;
    m_nMinDepth = o.m_nMinDepth;
    m_pEditPoints = o.m_pEditPoints;
    m_nEditPoints = o.m_nEditPoints;
    m_pNames = o.m_pNames;
    m_nLastNameId = o.m_nLastNameId;
    m_nTimeRange = o.m_nTimeRange;
    m_strProfilePath = o.m_strProfilePath;
    m_gprProf = o.m_gprProf;
    if (o.m_profile.m_header.nTraces > 0) {
        m_profile.CopyFrom(o.m_profile);
    } else {
        // With no traces to copy, only the header is taken over. The old trace headers must go,
        // since their number serves as the trace count in GetAmplitudeAtPosition.
        m_profile.m_header = o.m_profile.m_header;
        m_profile.m_pTraceHeaders.clear();
    }
    m_pRows = o.m_pRows;
    m_nRows = o.m_nRows;
    m_nTrackEnd = o.m_nTrackEnd;
    m_nTrackId = o.m_nTrackId;
    m_bSaveProfile = o.m_bSaveProfile;
    m_nDepthType = o.m_nDepthType;
}

int CLayersProf::GetTraceCount() const {
    return m_nKind == 0 ? m_gprProf.GetTraceCount() : m_nKind == 1 ? m_profile.m_header.nTraces : 0;
}

int CLayersProf::GetSampleCount() const {
    return m_nKind == 0 ? m_gprProf.GetSampleCount() : m_nKind == 1 ? m_profile.m_header.nSamples : 0;
}

// Prepares the geometry for a separated transmitter and receiver: g is depth per sample, D the
// delay across half the antenna base in samples, and C the square of that half base in tenths of a
// depth unit. For time range 100, 500 samples per trace, permittivity 9 and base 400: g = 15000 /
// 500 / 3 = 10, D = 200 / 10 = 20, C = 160000 / 400 = 400.
CLayersProf::Hyper CLayersProf::HyperOf(const LayerRow& row) const {
    // An empty row counts as permittivity 1, so nothing is read from a free slot.
    const double eps0 = row.nCount > 0 ? row.b[0].dEpsilon : 1.0;
    Hyper q;
    q.g = double(uint32_t(Mul32(m_nTimeRange, 150))) / std::max(m_nSamplesPerTrace, 1) / std::sqrt(eps0);
    uint32_t a;
    if (m_nKind == 0) {
        // A 16-bit profile keeps the same quantities in its own header.
        const GprProfHeader& h = m_gprProf.m_header;
        a = uint32_t(int32_t(h.La));
        q.S = h.Shift;
        q.F = h.FirstArrival;
    } else {
        const F4ProfileHeader& h = m_profile.m_header;
        a = uint32_t(h.nAntennaBase);
        q.S = h.nCutSamples;
        q.F = h.nFirstArrival;
    }
    q.D = SaturateToInt(a * 0.5 / q.g);
    // The square is taken in unsigned arithmetic, where overflow wraps instead of being undefined.
    q.C = uint32_t(a * a) / 400u;
    return q;
}

// The divisor's 2 accounts for the way down and back. Thirty samples at time range 100, velocity
// 100 and 500 samples per trace give 3000 * 100 / 1000 = 300. The result is negative when s1 lies
// above s0.
int CLayersProf::LinearThickness(int s0, int s1, double velocity) const {
    const int32_t p = Mul32(Wrap(int64_t(s1) - s0), m_nTimeRange);
    return SaturateToInt(p * velocity / (2.0 * std::max(m_nSamplesPerTrace, 1)));
}

// Takes the half base off the slanted path by Pythagoras. With the numbers at HyperOf, S = F = 0
// and s = 30: m = (30 + 20) * 10 * 0.1 = 50, and sqrt(2500 - 400) * 10 gives 458.
bool CLayersProf::HyperThickness(const Hyper& q, int s, int& thickness) const {
    const double m = (double(s) + q.S + q.D - q.F) * q.g * 0.1;
    // The negated test also catches NaN. On false, thickness is left untouched and the callers
    // keep their linear value.
    if (!(m * m > q.C))
        return false;
    thickness = SaturateToInt(std::sqrt(m * m - q.C) * 10);
    return true;
}

// Discards all existing rows. m_nRows must equal the vector's size, because the trace checks
// elsewhere test only m_nRows.
void CLayersProf::SetRowCount(int rows) {
    m_pRows.assign(size_t(std::max(rows, 0)), EmptyRow());
    m_nRows = int(m_pRows.size());
}

// Empties the rows but keeps their number, and rereads the stored depth type.
void CLayersProf::ResetRows() {
    m_nDepthType = GetProfileInt(kSection, kDepthTypeKey, 0);
    std::fill(m_pRows.begin(), m_pRows.end(), EmptyRow());
}

// Stored boundary depths are not recomputed here, while the conversions switch formula at once.
void CLayersProf::SetDepthType(int type) {
    m_nDepthType = type;
    WriteProfileInt(kSection, kDepthTypeKey, type);
}

void CLayersProf::SetPalette555(bool on) {
    if (m_nKind == 0)
        m_gprProf.SetPalette555(on);
    else if (m_nKind == 1)
        m_profile.SetPalette555(on);
}

bool CLayersProf::UpdateDirectWave() {
    if (m_nRows < 1)
        return false;
    // The direct wave of a 16-bit profile is its first arrival, 0 until found.
    if (m_nKind == 0 && m_gprProf.m_header.FirstArrival == 0)
        m_gprProf.FindDirectWave();
    // True means that there are rows, not that a direct wave was found.
    return true;
}

void CLayersProf::AppendName(const char* name) {
    ++m_nLastNameId;
    LayerName n;
    n.bUsed = 1;
    n.name = name ? std::string(name) : StrFormat(LoadString(IDS_LAYER_N).c_str(), std::max(m_nLastNameId, 1));
    // Keeps each name at the index equal to its id. After the two default names the last id is 1;
    // the next call makes it 2 and the name lands at index 2.
    m_pNames.resize(size_t(m_nLastNameId));
    m_pNames.push_back(std::move(n));
}

// Throws away all rows and names and starts again with one layer per trace, reaching from the top
// boundary to the last sample.
void CLayersProf::BuildDefaultRows() {
    m_pNames.clear();
    m_pNames.push_back({1, LoadString(IDS_TOP_BOUNDARY)});
    m_pNames.push_back({1, LoadString(IDS_BOTTOM_BOUNDARY)});
    m_nLastNameId = 1;

    const F4ProfileHeader& h = m_profile.m_header;
    const bool isFloat = m_nKind == 1;
    SetRowCount(isFloat ? h.nTraces : m_nKind == 0 ? m_gprProf.GetTraceCount() : 0);
    ResetRows();
    // Has to come after SetRowCount, as it does nothing without rows, and before FirstArrival is
    // read below, as it may fill that in.
    UpdateDirectWave();
    // Swapped extremes let the first row set both limits.
    m_nMaxDepth = -2147483647;
    m_nMinDepth = 2147483647;

    double eps;
    int S, F;
    if (isFloat) {
        // The lower limit keeps the square root below from dividing by zero.
        eps = std::max(double(h.fEpsilon), 0.1);
        S = h.nCutSamples;
        F = h.nFirstArrival;
        m_nSamples = h.nSamples;
    } else {
        const GprProfHeader& g = m_gprProf.m_header;
        // Er10 holds tenths: 90 means permittivity 9.
        eps = std::max<int>(g.Er10, 1) * 0.1;
        S = g.Shift;
        F = g.FirstArrival;
        m_nSamples = m_gprProf.GetSampleCount();
    }
    const double vel = 300.0 / std::sqrt(eps);
    const int T = m_nTimeRange;
    const double twoN = 2.0 * std::max(m_nSamplesPerTrace, 1);
    bool heights = false;
    // One non-zero height is enough to turn on the height correction for all rows.
    if (isFloat)
        for (const F4TraceHeader& th : m_profile.m_pTraceHeaders)
            heights = heights || th.nHeight != 0;
    m_nDepthType = GetProfileInt(kSection, kDepthTypeKey, 0);

    for (int i = 0; i < m_nRows; ++i) {
        LayerRow& r = m_pRows[size_t(i)];
        // Count and permittivity must be in place before HyperOf(r), which reads both from the
        // row.
        r.nCount = 2;
        LayerBoundary& b0 = r.b[0];
        b0.dEpsilon = eps;
        b0.dVelocity = vel;
        // Samples cut off the start still count as depth: 10 of them at velocity 100, time range
        // 100 and twoN = 1000 put the top at 100.
        b0.nDepth = SaturateToInt(vel * S * T / twoN);
        // Depth grows downwards, so a higher trace starts at a smaller depth: 100 with height 250
        // becomes -150.
        if (heights && size_t(i) < m_profile.m_pTraceHeaders.size())
            b0.nDepth = ClampInt(int64_t(b0.nDepth) - m_profile.m_pTraceHeaders[size_t(i)].nHeight);
        b0.crColor = 0xFF00FF;
        b0.nId = 0;
        b0.nSample = isFloat && (h.dwFlags & F4F_FIRST_ARRIVAL_DONE) ? F : 0;
        b0.nThickness = 0;
        m_nMinDepth = std::min(m_nMinDepth, b0.nDepth);

        bool hyper = false;
        if (m_nDepthType == 1) {
            const Hyper q = HyperOf(r);
            // The same formula as HyperThickness, taken at the end of the trace.
            const double j = (double(S) + m_nSamples + q.D - F) * q.g * 0.1;
            if (j * j > q.C) {
                b0.nThickness = SaturateToInt(std::sqrt((j * j - q.C) * 100));
                hyper = true;
            }
        }
        // Covers both the linear depth type and a geometry with no solution.
        if (!hyper)
            b0.nThickness = SaturateToInt(vel * T * (double(m_nSamples) - F) / twoN);

        LayerBoundary& b1 = r.b[1];
        b1.dEpsilon = b0.dEpsilon;
        b1.dVelocity = b0.dVelocity;
        b1.nDepth = ClampInt(int64_t(b0.nDepth) + b0.nThickness);
        b1.nSample = m_nSamples;
        b1.crColor = 0xFFFFFF;
        b1.nId = 1;
        // Nothing lies below the bottom boundary, and DepthToSample passes over boundaries of zero
        // thickness.
        b1.nThickness = 0;
        b1.bSelected = 0;
        m_nMaxDepth = std::max(m_nMaxDepth, b1.nDepth);
    }
}

int CLayersProf::DepthToSample(int trace, int depth) const {
    if (trace < 0 || trace >= m_nRows)
        return 0;
    const LayerRow& r = m_pRows[size_t(trace)];
    const int n = std::min<int>(r.nCount, kMaxBoundaries);
    int k = n - 1;
    // Searches from below for a boundary at or above the depth. Those without thickness are
    // skipped, as there is nothing to interpolate in them.
    while (k >= 0 && !(depth >= r.b[k].nDepth && r.b[k].nThickness != 0))
        --k;
    if (k < 0)
        return 0;
    if (k == n - 1)
        return m_nSamples - 1;
    const LayerBoundary& a = r.b[k];
    int64_t s;
    if (m_nDepthType == 1 && k == 0) {
        const Hyper q = HyperOf(r);
        // Inverts HyperThickness: the half base is put back under the root, then the path is
        // turned into samples.
        const double dd = double(depth) - a.nDepth;
        const double hs = std::sqrt(q.C + dd * dd * 0.01) / (q.g * 0.1);
        s = int64_t(SaturateToInt(hs)) + a.nSample - q.D - q.S;
    } else {
        const LayerBoundary& b = r.b[k + 1];
        // Multiplies before dividing, since the integer quotient alone would often be 0. From
        // depth 100 at sample 50, thickness 200 and the next boundary at sample 90, depth 150
        // gives 50 + 50 * 40 / 200 = 60.
        s = int64_t(a.nSample) + Div32(Mul32(Wrap(int64_t(depth) - a.nDepth), Wrap(int64_t(b.nSample) - a.nSample)),
                                       std::max(a.nThickness, 1));
    }
    if (s > m_nSamples - 1)
        s = m_nSamples - 1;
    // Tested after the upper limit, so that m_nSamples = 0 ends in 0 and not in -1.
    if (s < 0)
        s = 0;
    return int(s);
}

int CLayersProf::SampleToDepth(int trace, int sample) const {
    if (trace < 0 || trace >= m_nRows)
        return 0;
    const LayerRow& r = m_pRows[size_t(trace)];
    const int n = std::min<int>(r.nCount, kMaxBoundaries);
    int k = n - 1;
    while (k >= 0 && !(r.b[k].nSample <= sample))
        --k;
    // At or past the last boundary the answer is the greatest depth of the whole set, not of this
    // row.
    if (k == n - 1)
        return m_nMaxDepth;
    if (k < 0)
        return n > 0 ? r.b[0].nDepth : 0;
    const LayerBoundary& a = r.b[k];
    int64_t d;
    if (m_nDepthType == 1 && a.nDepth == 0) {
        const Hyper q = HyperOf(r);
        const double o = (double(q.S) + q.D + sample - q.F) * q.g * 0.1;
        d = a.nDepth;
        if (o * o > q.C)
            d += SaturateToInt(std::sqrt(o * o - q.C) * 10);
    } else {
        const LayerBoundary& b = r.b[k + 1];
        // Between depth 100 at sample 50 and depth 300 at sample 90, sample 60 gives 100 + 200 *
        // 10 / 40 = 150.
        d = int64_t(a.nDepth) + Div32(Mul32(Wrap(int64_t(b.nDepth) - a.nDepth), Wrap(int64_t(sample) - a.nSample)),
                                      std::max(Wrap(int64_t(b.nSample) - a.nSample), 1));
    }
    // Staying one below the maximum keeps a sample inside the layers distinct from one past the
    // last boundary.
    return int(std::min<int64_t>(d, int64_t(m_nMaxDepth) - 1));
}

// Unlike DepthToSample, it doesn't clamp: a depth above the top, or at or below the last boundary,
// gives 0.
double CLayersProf::GetAmplitudeAtDepth(int trace, int depth) {
    if (trace < 0 || trace >= m_nRows)
        return 0;
    const LayerRow& r = m_pRows[size_t(trace)];
    const int n = std::min<int>(r.nCount, kMaxBoundaries);
    int k = n - 1;
    while (k >= 0 && !(r.b[k].nDepth <= depth))
        --k;
    if (k < 0 || k == n - 1)
        return 0;
    const LayerBoundary& a = r.b[k];
    int64_t s;
    if (m_nDepthType == 1 && k == 0) {
        const Hyper q = HyperOf(r);
        const double dd = double(depth) - a.nDepth;
        s = int64_t(SaturateToInt(std::sqrt(q.C + dd * dd * 0.01) / (q.g * 0.1))) + a.nSample - q.D - q.S;
    } else {
        const LayerBoundary& b = r.b[k + 1];
        // The search above accepts boundaries of zero thickness, hence the divisor of at least 1.
        s = int64_t(a.nSample) + Div32(Mul32(Wrap(int64_t(depth) - a.nDepth), Wrap(int64_t(b.nSample) - a.nSample)),
                                       std::max(a.nThickness, 1));
    }
    if (m_nKind == 0 && s >= 0 && s < m_gprProf.GetSampleCount())
        return m_gprProf.GetDisplayValue(trace, int(s));
    if (m_nKind == 1 && s >= 0 && s < m_nSamples)
        return m_profile.GetDisplayValue(trace, int(s));
    return 0;
}

// Keeps the fraction that the integer versions cut off: with the numbers at HyperOf, depth 458
// gives about 29.98 here and 29 in DepthToSample. A result of -1 means no sample, which
// GetAmplitudeAtDepthF rejects by its s >= 0 test.
double CLayersProf::SampleAtDepthF(int trace, double depth) const {
    if (trace < 0 || trace >= m_nRows)
        return -1;
    const LayerRow& r = m_pRows[size_t(trace)];
    const int n = std::min<int>(r.nCount, kMaxBoundaries);
    int k = n - 1;
    while (k >= 0 && !(r.b[k].nDepth <= depth))
        --k;
    if (k < 0 || k == n - 1)
        return -1;
    const LayerBoundary& a = r.b[k];
    if (m_nDepthType == 1 && k == 0) {
        const Hyper q = HyperOf(r);
        const double dd = depth - a.nDepth;
        return std::sqrt(q.C + dd * dd * 0.01) / (q.g * 0.1) + a.nSample - q.D - q.S;
    }
    const LayerBoundary& b = r.b[k + 1];
    return a.nSample + (depth - a.nDepth) * (double(b.nSample) - a.nSample) / std::max(a.nThickness, 1);
}

double CLayersProf::GetAmplitudeAtDepthF(int trace, double depth) {
    const double s = SampleAtDepthF(trace, depth);
    if (m_nKind == 0 && s >= 0 && s < m_gprProf.GetSampleCount())
        return m_gprProf.GetGainedSample(trace, s);
    if (m_nKind == 1 && s >= 0 && s < m_nSamples)
        return m_profile.GetDisplayValueAt(trace, s);
    return 0;
}

// Interpolates between two neighbouring traces of a float profile; other kinds give 0. For
// positions 100 and 110 with amplitudes 20 and 30, position 104 gives 20 + 10 * 4 / 10 = 24.
float CLayersProf::GetAmplitudeAtPosition(int position, double depth, int* trace) {
    const int traces = int(m_profile.m_pTraceHeaders.size());
    if (m_nKind != 1 || traces < 1)
        return 0;
    // The search starts at the trace the caller had.
    int hint[2] = {trace ? *trace : -1, -1};
    const int t1 = std::clamp(m_profile.FindTraceByPosition(position, hint), 0, traces - 1);
    const int p1 = m_profile.m_pTraceHeaders[size_t(t1)].nPosition;
    const int t2 = (p1 != position && t1 + 1 < traces) ? t1 + 1 : t1;
    const int p2 = m_profile.m_pTraceHeaders[size_t(t2)].nPosition;
    // Handing the trace back lets the next call start its search there.
    if (trace)
        *trace = t1;
    const double a1 = GetAmplitudeAtDepthF(t1, depth);
    // Covers an exact hit, the last trace and two traces at one position, where the division below
    // would be by zero.
    if (p1 == p2)
        return float(a1);
    const double a2 = GetAmplitudeAtDepthF(t2, depth);
    return float(a1 + (a2 - a1) * (double(position) - p1) / (double(p2) - p1));
}

int CLayersProf::UpdateDepthRange() {
    m_nMaxDepth = -2147483647;
    m_nMinDepth = 2147483647;
    for (const LayerRow& r : m_pRows) {
        // A row without a valid count has no usable first or last boundary.
        if (r.nCount < 1 || r.nCount > kMaxBoundaries)
            continue;
        m_nMaxDepth = std::max(m_nMaxDepth, r.b[r.nCount - 1].nDepth);
        m_nMinDepth = std::min(m_nMinDepth, r.b[0].nDepth);
    }
    // Keeps the two limits apart: 0 and 0 become -1 and 0.
    if (m_nMinDepth == m_nMaxDepth)
        --m_nMinDepth;
    return m_nMaxDepth;
}

bool CLayersProf::AddLayerPoint(int trace, int sample, int id, int color, const char* name) {
    if (trace < 0 || trace >= m_nRows)
        return false;
    LayerRow& r = m_pRows[size_t(trace)];
    // A layer has one point per trace, so its old one is taken out first. The bottom boundary is
    // not looked at, and RemoveBoundary refuses ids below 2.
    if (id >= 0) {
        for (int k = 0; k < r.nCount - 1; ++k) {
            if (r.b[k].nId == id) {
                RemoveBoundary(trace, k);
                break;
            }
        }
    }
    int i = 0;
    while (i < r.nCount && r.b[i].nSample <= sample)
        ++i;
    // A row has no 13th slot, and a point above the top boundary has no
    // boundary to take its depth from.
    if (r.nCount >= kMaxBoundaries || i == 0)
        return false;
    // A known id keeps its name, and the name passed in is ignored.
    if (id > m_nLastNameId)
        AppendName(name);

    // Copying from the back keeps the overlapping slots from being overwritten before they have
    // moved.
    std::copy_backward(r.b + i, r.b + r.nCount, r.b + r.nCount + 1);
    ++r.nCount;
    LayerBoundary& above = r.b[i - 1];
    LayerBoundary& nb = r.b[i];
    const bool last = i == r.nCount - 1;
    // Below a boundary without thickness the new point falls onto that boundary's sample.
    nb.nSample = above.nThickness != 0 ? sample : above.nSample;
    above.nThickness = LinearThickness(above.nSample, nb.nSample, above.dVelocity);
    if (m_nDepthType == 1 && i == 1) {
        int t;
        if (HyperThickness(HyperOf(r), nb.nSample, t))
            above.nThickness = t;
    }
    nb.nDepth = ClampInt(int64_t(above.nDepth) + above.nThickness);
    // The boundaries below keep their depth, so the new layer gets whatever gap is left, at least
    // 0.
    nb.nThickness = last ? 0 : std::max(ClampInt(int64_t(r.b[i + 1].nDepth) - nb.nDepth), 0);
    nb.dEpsilon = above.dEpsilon;
    nb.dVelocity = above.dVelocity;
    nb.crColor = uint32_t(color);
    nb.nId = id;
    nb.bSelected = 1;
    return true;
}

// Adds a boundary at a depth. An id of -1 asks for a new layer, whose number is handed back
// through id; any other id first loses its old boundaries in this trace.
bool CLayersProf::InsertBoundary(int trace, int depth, int /*ignored*/, int* id, const LayerBoundary* props) {
    if (trace < 0 || trace >= m_nRows || !id)
        return false;
    LayerRow& r = m_pRows[size_t(trace)];
    if (*id != -1) {
        for (int k = 0; k < r.nCount - 1;) {
            // After a removal the next boundary has slid into slot k, so k must not advance.
            if (r.b[k].nId == *id && RemoveBoundary(trace, k))
                continue;
            ++k;
        }
    }
    if (r.nCount >= kMaxBoundaries)
        return false;
    int i = 0;
    while (i < r.nCount && !(r.b[i].nDepth > depth))
        ++i;
    if (i == 0)
        return false;
    // Done after the checks, so a refused call doesn't use up an id.
    if (*id == -1) {
        AppendName(nullptr);
        *id = m_nLastNameId;
    }

    // Taken before nCount grows; AddLayerPoint tests the same thing afterwards and therefore
    // compares with nCount - 1.
    const bool last = i == r.nCount;
    LayerBoundary& above = r.b[i - 1];
    const Hyper q = HyperOf(r);
    int sample = above.nSample;
    if (above.nThickness != 0 && !last) {
        if (m_nDepthType == 1 && i == 1) {
            const double dd = double(depth) - r.b[0].nDepth;
            // Solves the HyperThickness formula for the sample.
            sample = ClampInt(int64_t(SaturateToInt(std::sqrt(dd * dd * 0.01 + q.C) / (q.g * 0.1))) - q.S + q.F - q.D);
        } else {
            const LayerBoundary& below = r.b[i];
            sample = ClampInt(int64_t(above.nSample) +
                              Div32(Mul32(Wrap(int64_t(depth) - above.nDepth), Wrap(int64_t(below.nSample) - above.nSample)),
                                    above.nThickness));
        }
    }
    std::copy_backward(r.b + i, r.b + r.nCount, r.b + r.nCount + 1);
    ++r.nCount;
    LayerBoundary& nb = r.b[i];
    // Inherits colour, permittivity and velocity from the layer above, which stand when props is
    // null.
    nb = above;
    nb.nSample = sample;
    above.nThickness = LinearThickness(above.nSample, sample, above.dVelocity);
    if (m_nDepthType == 1 && i == 1) {
        int t;
        if (HyperThickness(q, sample, t))
            above.nThickness = t;
    }
    // Worked out from the whole-numbered sample, so the depth can differ a little from the one
    // asked for.
    nb.nDepth = ClampInt(int64_t(above.nDepth) + above.nThickness);
    auto thicknessBelow = [&](double velocity) {
        return last ? 0 : std::max(LinearThickness(sample, r.b[i + 1].nSample, velocity), 0);
    };
    nb.nThickness = thicknessBelow(nb.dVelocity);
    if (props) {
        nb.crColor = props->crColor;
        nb.dEpsilon = props->dEpsilon;
        nb.dVelocity = props->dVelocity;
        const int old = nb.nThickness;
        nb.nThickness = thicknessBelow(nb.dVelocity);
        // A new velocity changes the layer's thickness and everything below follows: going from
        // 100 to 150 turns a thickness of 200 into 300 and moves the lower boundaries down by 100.
        const int64_t shift = int64_t(nb.nThickness) - old;
        for (int k = i + 1; k < r.nCount; ++k)
            r.b[k].nDepth = ClampInt(r.b[k].nDepth + shift);
    }
    nb.nId = *id;
    nb.bSelected = 0;
    return true;
}

bool CLayersProf::RemoveBoundary(int trace, int index) {
    if (trace < 0 || trace >= m_nRows)
        return false;
    LayerRow& r = m_pRows[size_t(trace)];
    // Ids 0 and 1 are the top and bottom of the row and can't be removed.
    if (index < 0 || index >= r.nCount || r.nCount > kMaxBoundaries || r.b[index].nId < 2)
        return false;
    LayerBoundary& gone = r.b[index];
    if (gone.nThickness != 0 && index > 0 && index + 1 < r.nCount) {
        LayerBoundary& above = r.b[index - 1];
        const int oldAbove = above.nThickness;
        // The layer above now reaches the next boundary, at its own velocity. If layers of 100 and
        // 150 merge into one of 220, everything below moves by 220 - 100 - 150 = -30.
        above.nThickness = LinearThickness(above.nSample, r.b[index + 1].nSample, above.dVelocity);
        const int64_t shift = int64_t(above.nThickness) - oldAbove - gone.nThickness;
        for (int k = index + 1; k < r.nCount; ++k)
            r.b[k].nDepth = ClampInt(r.b[k].nDepth + shift);
    }
    std::copy(r.b + index + 1, r.b + r.nCount, r.b + index);
    --r.nCount;
    r.b[r.nCount] = kFreeBoundary;
    // Thickness is taken again from the depth differences; boundaries with zero thickness keep it.
    for (int k = index; k + 1 < r.nCount; ++k)
        if (r.b[k].nThickness > 0)
            r.b[k].nThickness = ClampInt(int64_t(r.b[k + 1].nDepth) - r.b[k].nDepth);
    return true;
}

void CLayersProf::SetEditPoint(int trace, int depth) {
    // The list is sorted by trace with one point per trace. The binary search depends on that
    // order, and inserting at its result preserves it.
    auto it = std::lower_bound(m_pEditPoints.begin(), m_pEditPoints.end(), trace,
                               [](const LayerEditPoint& p, int t) { return p.nTrace < t; });
    if (it != m_pEditPoints.end() && it->nTrace == trace)
        it->nDepth = depth;
    else
        m_pEditPoints.insert(it, LayerEditPoint{trace, depth});
    m_nEditPoints = int(m_pEditPoints.size());
}

// Removes the point nearest to the trace, not just an exact match. On a tie the earlier one goes:
// with points at 10 and 20, trace 15 removes 10.
void CLayersProf::RemoveEditPoint(int trace) {
    if (m_pEditPoints.empty())
        return;
    auto best = m_pEditPoints.begin();
    for (auto it = m_pEditPoints.begin(); it != m_pEditPoints.end(); ++it)
        if (std::llabs(int64_t(it->nTrace) - trace) < std::llabs(int64_t(best->nTrace) - trace))
            best = it;
    m_pEditPoints.erase(best);
    m_nEditPoints = int(m_pEditPoints.size());
}

bool CLayersProf::ClearEditPoints() {
    // A single point is left in place and reported as false.
    if (m_pEditPoints.size() < 2)
        return false;
    m_pEditPoints.clear();
    m_nEditPoints = 0;
    return true;
}

} // namespace dlv
