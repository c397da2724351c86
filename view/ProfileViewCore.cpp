// View state, settings, measurement and layout functions, mouse tools and
// the update rules of the view's commands.
#include "ProfileViewCore.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "MessageSink.h"
#include "ProgramLibrary.h"
#include "Settings.h"
#include "StringTable.h"
#include "ViewStrings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {
// Both the constructor and SaveSettings use this section for nearly all keys. KrazType lives under
// "Ampcurve" and AverSubScale under "ProfSection", so a key moved in one of them must be moved in
// the other.
const char* const kSect = "SectView";
}

// Read in the constructor, so a change affects views created afterwards and not those already
// open.
bool CProfileViewCore::s_bRebarSearch = false;
// Shared by the views and read on every SetImageSize, which reserves the picture strip below the
// image when this is set and the profile has pictures.
bool CProfileViewCore::s_bShowPictures = true;

// Loads the stored settings, then repairs combinations the view does not allow. The profile kind
// has to come first, because the label sheet, rebar mode and true positions depend on it.
// Registration with the document comes last, when the members are filled in.
CProfileViewCore::CProfileViewCore(CDelvora32Doc* doc) : m_pDoc(doc) {
    m_nProfileKind = doc->m_nLiveProfile;
    m_nKrazType = GetProfileInt("Ampcurve", "KrazType", 0);
    m_nVertStep = GetProfileInt(kSect, "VertStep", 0);
    m_nHorStep = GetProfileInt(kSect, "HorStep", 0);
    m_nImageHeight = GetProfileInt(kSect, "HeightProf", 500);
    m_nImageWidth = GetProfileInt(kSect, "WidthProf", 400);
    m_nBmpFilter = GetProfileInt(kSect, "nBMPFilterLoad", 1);
    m_bGrid = GetProfileInt(kSect, "GridVert", 0) != 0;
    m_bTrueTraceZ = GetProfileInt(kSect, "TrueTraceZ", 0) != 0;
    m_bScaleMode = GetProfileInt(kSect, "Scale", 0) != 0;
    m_nVertScale = GetProfileInt(kSect, "VertScale", 100);
    m_nHorScale = GetProfileInt(kSect, "HorScale", 100);
    m_nDeconvLength = GetProfileInt(kSect, "PredictiveFiltrLength", 16);
    m_nDeconvLag = GetProfileInt(kSect, "PredictiveLag", 12);
    m_bCsvGain = GetProfileInt(kSect, "CSV_Gane", 0) != 0;
    m_nSubPercent = GetProfileInt(kSect, "SubProcent", 1);
    m_bShowMarks = GetProfileInt(kSect, "MetkiEn", 1) != 0;
    m_nMouseMode = m_nPrevMouseMode = GetProfileInt(kSect, "MoMode", 1);
    if (m_nProfileKind != 0)
        m_bTruePositions = GetProfileInt(kSect, "bTrueTracePosition", 0) != 0;
    m_bLabelSheet = GetProfileInt(kSect, "DrawLabelSheet", 0) != 0;
    m_nMagnitLevel = GetProfileInt(kSect, "MagnitLevel", 5000);
    m_nMagnitPorog = GetProfileInt(kSect, "MagnitPorog", 100);
    m_bGraphMode = GetProfileInt(kSect, "GraphTraceEn", 0) != 0;
    m_bFill = GetProfileInt(kSect, "Zalivka", 1) != 0;
    m_nAmpGr = GetProfileInt(kSect, "AmpGr", 15);
    m_nScaleGr = GetProfileInt(kSect, "ScaleGr", 4);
    // Stored as a whole percentage, so the default 100 becomes a factor of 1.0.
    m_fAverSubScale = GetProfileInt("ProfSection", "AverSubScale", 100) * 0.01f;
    m_bRebarMode = s_bRebarSearch && m_nProfileKind == 1;
    if (m_nProfileKind == 0 || m_bRebarMode)
        m_bLabelSheet = false;
    // Mode 2 is the hyperbola tool, which is not started together with true positions or relief.
    // m_nPrevMouseMode still holds the stored value.
    if ((m_bTruePositions || m_bTrueTraceZ) && m_nMouseMode == 2)
        m_nMouseMode = 1;
    doc->AddView(this);
}

// Finishes the setup that needs the profile's data. RefreshCounts has to run before the section is
// set from m_nTraces, and SetImageSize comes last because it lays out and builds the image from
// everything decided above it.
void CProfileViewCore::InitialUpdate() {
    RefreshCounts();
    if (m_nProfileKind == 0) {
        // Er10 holds epsilon times ten, so 90 gives 9.0.
        m_dEpsilon = m_pDoc->m_oldProfile.m_header.Er10 * 0.1;
    } else {
        const F4ProfileHeader& h = m_pDoc->m_profile.m_header;
        m_dEpsilon = h.fEpsilon;
        // A circular profile is laid out by position, so relief and graph mode are dropped, and
        // the hyperbola tool with them.
        m_bRadial = (h.dwFlags & F4F_CIRCULAR) != 0;
        if (m_bRadial) {
            m_bTruePositions = true;
            m_bTrueTraceZ = m_bGraphMode = false;
            if (m_nMouseMode == 2)
                m_nMouseMode = 1;
        }
    }
    // The whole profile is the first visible section.
    m_nFirstTrace = 0;
    m_nVisibleTraces = m_nLastTrace = m_nTraces;
    // This check comes after the circular case and so overrides it: a profile with the
    // keep-positions flag starts with an even trace step.
    if (m_nProfileKind == 1 && (m_pDoc->m_profile.m_header.dwFlags & F4F_KEEP_POSITIONS))
        m_bTruePositions = false;
    SetImageSize();
}

// Called after the data has changed. The cached position span and the thumbnails describe the old
// data and must go first. In scale mode the image size follows from the profile's length and
// depth, so it has to be worked out again as well.
void CProfileViewCore::Update() {
    m_nPositionSpan = -1;
    m_thumbnails.clear();
    if (m_bScaleMode)
        SetImageSize();
    MakeImage();
}

// The three values are stored as given, so the caller must keep them consistent with each other
// and with the trace count. LogicalToProfile later maps the mouse through the first trace and the
// size.
bool CProfileViewCore::ApplyVisibleSection(int first, int size, int last) {
    m_nFirstTrace = first;
    m_nVisibleTraces = size;
    m_nLastTrace = last;
    return SetImageSize();
}

// In scale mode this changes the scale denominator, where a smaller number means a larger picture:
// 100 goes to 90 when zooming in and to 111 when zooming out. Otherwise the pixel width alone
// changes, for example 400 to 440 or 360.
bool CProfileViewCore::Zoom(bool in) {
    int size[2] = {m_nImageWidth, m_nImageHeight};
    if (m_bScaleMode) {
        int& n = m_nHorScale;
        // Up to 10 the step is one unit, because a percentage would be lost in integer division: 5
        // * 111 / 100 is still 5. Zooming in stops at 1, which keeps the divisor above zero.
        if (in)
            n = n > 10 ? n * 9 / 10 : std::max(n - 1, 1);
        else
            n = n > 10 ? n * 111 / 100 : n + 1;
    } else {
        size[0] = in ? size[0] * 11 / 10 : size[0] * 9 / 10;
    }
    return SetImageSize(size);
}

CProfileViewCore::~CProfileViewCore() {
    // Only the second applet stays loaded between calls. kNoApplet marks a failed probe and is not
    // a handle, so it must not be passed to FreeProgramLibrary.
    if (m_hUserApplet2 && m_hUserApplet2 != kNoApplet)
        FreeProgramLibrary(m_hUserApplet2);
    // The application may have detached the view from its document already.
    if (CDocument* d = GetDocument())
        d->RemoveView(this);
}

void CProfileViewCore::SaveSettings() const {
    // The steps are written by the image-size command only.
    WriteProfileInt(kSect, "HeightProf", m_nImageHeight);
    WriteProfileInt(kSect, "WidthProf", m_nImageWidth);
    WriteProfileInt(kSect, "GridVert", m_bGrid);
    WriteProfileInt(kSect, "MetkiEn", m_bShowMarks);
    WriteProfileInt(kSect, "nBMPFilterLoad", m_nBmpFilter);
    WriteProfileInt(kSect, "MoMode", m_nMouseMode);
    // Graph mode forces true positions off in SetImageSize. Writing the flag then would overwrite
    // the user's choice with that forced value, so the stored one is left alone.
    if (!m_bGraphMode && m_nProfileKind == 1)
        WriteProfileInt(kSect, "bTrueTracePosition", m_bTruePositions);
    WriteProfileInt(kSect, "TrueTraceZ", m_bTrueTraceZ);
    WriteProfileInt(kSect, "Scale", m_bScaleMode);
    WriteProfileInt(kSect, "VertScale", m_nVertScale);
    WriteProfileInt(kSect, "HorScale", m_nHorScale);
    WriteProfileInt(kSect, "ProfEn", m_bShowProfile);
    WriteProfileInt(kSect, "DrawLabelSheet", m_bLabelSheet);
    WriteProfileInt(kSect, "PredictiveFiltrLength", m_nDeconvLength);
    WriteProfileInt(kSect, "PredictiveLag", m_nDeconvLag);
    WriteProfileInt(kSect, "CSV_Gane", m_bCsvGain);
    WriteProfileInt(kSect, "MagnitLevel", m_nMagnitLevel);
    WriteProfileInt(kSect, "MagnitPorog", m_nMagnitPorog);
    WriteProfileInt(kSect, "Zalivka", m_bFill);
    WriteProfileInt(kSect, "AmpGr", m_nAmpGr);
    WriteProfileInt(kSect, "ScaleGr", m_nScaleGr);
    WriteProfileInt(kSect, "GraphTraceEn", m_bGraphMode);
    WriteProfileInt(kSect, "SubProcent", m_nSubPercent);
    WriteProfileInt("Ampcurve", "KrazType", m_nKrazType);
}

// Copies the live profile kind and counts from the document. Commands and update rules call it
// first because the document can change between calls, and indexing traces with an old count could
// run past the data.
void CProfileViewCore::RefreshCounts() {
    m_nProfileKind = m_pDoc->m_nLiveProfile;
    m_pDoc->RefreshCounts();
    m_nTraces = m_pDoc->m_nTraceCount;
    m_nSamples = m_pDoc->m_nSampleCount;
    m_bCircular = m_nProfileKind == 1 && (m_pDoc->m_profile.m_header.dwFlags & F4F_CIRCULAR);
}

void CProfileViewCore::RefreshRanges() {
    if (m_pDoc->m_nLiveProfile)
        m_pDoc->m_profile.UpdateRange();
    else
        m_pDoc->m_oldProfile.UpdateAmplitudeRange();
}

// Number of samples over which the time range is spread. The fitting tools turn a sample into time
// as T * sample / stride, so this must be used there and not the visible sample count.
int CProfileViewCore::Stride() const {
    if (m_nProfileKind == 0)
        return m_pDoc->m_oldProfile.m_nStride;
    return CF4Profile::CalcStride(m_pDoc->m_profile.m_header.nSamples);
}

// ---- measurement and layout ----

CProfileViewCore::Extent CProfileViewCore::GetProfileExtent() {
    if (m_nProfileKind == 0) {
        CGPRProf& o = m_pDoc->m_oldProfile;
        // The depth table depends on the first arrival, so an unknown arrival is found first and
        // the table is built from it. Swapping the two calls would build depths from a stale
        // arrival.
        if (o.m_header.FirstArrivalState == 0) {
            o.FindDirectWave();
            o.BuildDepthTable();
        }
        // The old format's depth table is indexed up to 511, so a larger sample count reads the
        // last entry.
        const int idx = std::clamp(m_nSamples, 0, 511);
        return {o.m_header.Ddx * (m_nTraces - 1) / 10, o.m_depth[idx]};
    }
    // Any other kind gets a 1 by 1 extent, so callers that divide by it do not meet zero.
    if (m_nProfileKind != 1)
        return {1, 1};
    CF4Profile& p = m_pDoc->m_profile;
    // Either flag means the arrival is already known, whether calculated or picked by hand, and it
    // is then kept.
    if (!(p.m_header.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN))) {
        p.CalcFirstArrival();
        p.CalcDepthScale();
    }
    int cx = 0;
    bool measured = false;
    if (m_bTruePositions) {
        // Measured once per layout: paints must not walk every trace.
        if (m_nPositionSpan < 0)
            m_nPositionSpan = p.NormalizePositions(true) / 10;
        cx = m_nPositionSpan;
        // A zero span means the positions carry no distance. The flag is switched off and the
        // width falls back to the even step below.
        if (cx == 0)
            m_bTruePositions = false;
        else
            measured = true;
    }
    // The product is formed in 64 bits, since many traces with a large step can exceed an int
    // before the division. With 1001 traces and a step of 50 the result is 1000 * 50 / 10 = 5000.
    if (!measured)
        cx = int(int64_t(m_nTraces - 1) * p.m_header.nStepX / 10);
    const int n = std::clamp(m_nSamples, 1, kMaxSamples);
    return {cx, int(p.m_depth[n - 1] - p.m_depth[0])};
}

// Turns a white or black level into an amplitude. The level minus the shift is in thousandths of
// the extreme: with a maximum of 2000, black 800 and shift 300, the result is 2000 * 500 * 0.001 =
// 1000. With logarithmic levels a difference of 1000 gives the full extreme, and each 200 less
// divides it by ten.
static float LevelAmplitude(CF4Profile* p, int trace, bool white) {
    double m = white ? p->m_fDisplayMin : p->m_fDisplayMax;
    // A trace inside the profile uses its own minimum or maximum. Trace 0 or a number outside the
    // range means the display range of the whole profile.
    if (trace > 0 && trace < p->m_header.nTraces) {
        double e = white ? 1e30 : -1e30;
        for (int i = 0; i < p->m_header.nSamples; ++i) {
            const double v = p->GetSample(trace, i);
            e = white ? std::min(e, v) : std::max(e, v);
        }
        m = e;
    }
    const int L = white ? p->m_header.nWhitePercent : p->m_header.nBlackPercent;
    const int d = L - p->m_header.nShiftPercent;
    if (p->m_header.dwFlags & F4F_LOG_LEVELS)
        return float(m * std::pow(10.0, d * 0.005 - 5));
    return float(m * d * 0.001);
}

float CProfileViewCore::WhiteLevelAmplitude(CF4Profile* p, int trace) { return LevelAmplitude(p, trace, true); }
float CProfileViewCore::BlackLevelAmplitude(CF4Profile* p, int trace) { return LevelAmplitude(p, trace, false); }

// Works out the pixel size from the profile's real size and the chosen scales. It returns false
// for a null pointer or when a limit was hit, and SetImageSize stores that result in m_bScaleMode,
// so a capped image leaves scale mode.
bool CProfileViewCore::CalcScaledImageSize(int* size) {
    if (!size)
        return false;
    if (!m_bScaleMode)
        return true;
    int64_t V, H;
    if (m_nProfileKind != 0) {
        CF4Profile& p = m_pDoc->m_profile;
        m_nTraces = p.m_header.nTraces;
        m_nSamples = p.m_header.nSamples;
        V = int64_t(int(p.m_depth[std::clamp(m_nSamples - 1, 0, kMaxSamples - 1)])) * 10;
        // With relief the traces are shifted by their heights, so the image needs room for the
        // whole height difference.
        if (m_bTrueTraceZ)
            V += p.m_nHeightMax - p.m_nHeightMin;
        H = m_bTruePositions ? p.NormalizePositions(true) : int64_t(m_nTraces - 1) * p.m_header.nStepX;
    } else {
        CGPRProf& o = m_pDoc->m_oldProfile;
        V = o.m_depth[std::clamp(m_nSamples, 0, 511)];
        H = int64_t(o.m_header.Ddx) * (m_nTraces - 1);
    }
    V *= 10;
    H *= 10;
    // The scales come from settings and may be zero or negative, so they are raised to 1 before
    // being used as divisors.
    const int64_t vs = std::max(m_nVertScale, 1), hs = std::max(m_nHorScale, 1);
    int64_t height = V * m_nScreenPixelsY / (vs * m_nScreenSizeY);
    // Example: a length of 100000 after the tenfold step, at scale 100, takes 1000 screen units.
    // On a screen of 2500 units and 1000 pixels that is 400 pixels.
    int64_t width = H * m_nScreenPixelsX / (int64_t(m_nScreenSizeX) * hs);
    bool ok = true;
    // The width is capped and the scale is solved back from the same formula, so the stored scale
    // matches the image shown. A raw width of 100000 at scale 10 becomes 50000 at scale 20. The
    // height is handled the same way below.
    if (width > 50000) {
        width = 50000;
        m_nHorScale = int(int64_t(m_nScreenPixelsX) * H / (int64_t(m_nScreenSizeX) * 50000));
        ok = false;
    }
    if (height > 32000) {
        height = 32000;
        m_nVertScale = int(int64_t(m_nScreenPixelsY) * V / (int64_t(m_nScreenSizeY) * 32000));
        ok = false;
    }
    size[0] = int(width);
    size[1] = int(height);
    return ok;
}

// Gathers the marked traces of the native profile, in trace order, and returns their number. The
// out array needs room for max entries and coords for twice as many. Without a georeference coords
// is left untouched, so the caller must check that flag before reading it.
int CProfileViewCore::CollectMarks(MarkPoint* out, double* coords, int max, QStringList* texts) {
    CF4Profile& p = m_pDoc->m_profile;
    const F4ProfileHeader& h = p.m_header;
    double lon0 = 0, lat0 = 0;
    if (h.dwFlags & F4F_GEOREF) {
        lon0 = h.dRefLongitude;
        lat0 = h.dRefLatitude;
    }
    const double K = 1853280.7751122655;
    // The reference is in arc minutes, hence the division by 60. A minute of longitude shrinks
    // with the cosine of the latitude: at 60 degrees, stored as 3600, Kx is half of K.
    const double Kx = std::cos(lat0 / 60 * M_PI / 180) * K;
    if (texts)
        texts->clear();
    int j = 0;
    const int n = std::min<int>(h.nTraces, int(p.m_pTraceHeaders.size()));
    for (int i = 0; i < n && j < max; ++i) {
        const F4TraceHeader& t = p.m_pTraceHeaders[size_t(i)];
        if (t.nMarkId == 0)
            continue;
        if (coords && (h.dwFlags & F4F_GEOREF) && Kx > 0) {
            coords[2 * j] = t.nX / Kx + lon0;
            coords[2 * j + 1] = t.nY / K + lat0;
        }
        out[j].x = m_bTruePositions ? t.nPosition : i * h.nStepX;
        // The mark value is a sample index. Casting to unsigned turns a negative one into a huge
        // number, so the single upper limit also catches it.
        const uint32_t s = std::min<uint32_t>(uint32_t(t.nMarkValue), 511);
        out[j].y = int(p.m_depth[s] * 10);
        if (texts) {
            // Id 0 is no mark, id 1 is a mark without text, and from 2 on the id points to text
            // record id - 2. The text is measured up to 40 bytes because it may fill its field
            // without a terminating zero. Other marks add an empty string, which keeps the list in
            // step with out.
            const int rec = int(t.nMarkId) - 2;
            if (t.nMarkId > 1 && rec < int(p.m_pMarks.size()))
                texts->append(QString::fromUtf8(p.m_pMarks[size_t(rec)].szText,
                                                int(strnlen(p.m_pMarks[size_t(rec)].szText, 40))));
            else
                texts->append(QString());
        }
        ++j;
    }
    return j;
}

// Rounds a tick step up to 1, 2 or 5 times a power of ten, for example 15 to 20 and 30 to 50. An
// exact 10 stays, but an exact 20 moves on to 50. A null pointer or a step below 1 is left alone.
void CProfileViewCore::RoundTickStep(int* step, int length) {
    if (!step || *step < 1)
        return;
    int c = 10;
    if (length < *step * 10)
        c = std::max(2, length / *step);
    // This takes effect when fewer than two steps fit: a step of 30 on a length of 50 becomes 25,
    // which is then rounded to 50.
    if (length / c < *step)
        *step = length / c;
    int d = 1, e = 1;
    // d climbs through round values until it reaches the step. For 30 it goes from 1 to 10, then
    // to 50, where the loop ends.
    do {
        e = 2 * d;
        if (*step >= 2 * d)
            e = 5 * d;
        if (*step >= 5 * d)
            e = 10 * d;
        d = e;
    } while (d < *step);
    *step = e;
}

// Intersects the line y = c * x with an ellipse that has half-axis b along x and a along y. With a
// = 3, b = 4 and c = 0 the point is x = 4, y = 0. Note that y comes before x in the outputs. They
// stay unset when the result is false.
bool CProfileViewCore::EllipseRayPoint(double a, double b, double c, double* y, double* x) {
    const double d = std::sqrt(b * b * c * c + a * a);
    if (d == 0)
        return false;
    *x = a * b / d;
    *y = a * b * c / d;
    return true;
}

// Two-way travel time to a point reflector, with positions in millimetres and times in
// nanoseconds, where 150 is half the speed of light. With eps 4, t0 30 and an offset of 3000, q is
// 20 and the time is sqrt(900 + 1600) = 50.
double CProfileViewCore::HyperbolaTime(double eps, double t0, double x0, double x) {
    const double q = (x - x0) / 150;
    return std::sqrt(t0 * t0 + eps * q * q);
}

// Inverse of HyperbolaTime with point 1 as the apex: times 30 and 50 at a distance of 3000 give
// back epsilon 4. The positions must differ, which FitHyperbola checks before calling.
double CProfileViewCore::HyperbolaEpsilon(double t1, double t2, double x1, double x2) {
    const double k = 150 / (x2 - x1);
    return k * k * (t2 * t2 - t1 * t1);
}

// With epsilon 9, c = 3 and x = 400 the root is sqrt(9 + 16) = 5 and the time is 8. At x = 0 the
// result is 2 * c for c above zero.
double CProfileViewCore::HodographTime(double c, double x) const {
    return c + std::sqrt(c * c + x * x * m_dToolEps / 90000);
}

// Fits the HodographTime curve through the two picked points. Squaring it gives t * t - 2 * c * t
// = x * x / k, and two points yield both k, the squared speed, and c, kept as m_dApexOffset. The
// resulting epsilon is also written into the live profile's header.
bool CProfileViewCore::FormatSpeedReadout(QString& out) {
    out.clear();
    if (m_nTraces < 1)
        return false;
    double T, B, a;
    if (m_nProfileKind != 0) {
        const F4ProfileHeader& h = m_pDoc->m_profile.m_header;
        T = uint32_t(h.nTimeRange);
        B = uint32_t(h.nAntennaBase);
        a = (h.dwFlags & F4F_IGNORE_FIRST_ARRIVAL) ? 0 : h.nFirstArrival;
    } else {
        const GprProfHeader& h = m_pDoc->m_oldProfile.m_header;
        T = h.TimeRange;
        B = h.La;
        a = h.ShiftActive ? 0 : h.FirstArrival; // a shifted time zero leaves the first arrival out
    }
    const double N = CF4Profile::CalcStride(m_nSamples);
    // Adds half the antenna base, converted to the tenfold coarser unit of the cursor positions: a
    // base of 200 adds 10.
    const double xq = m_dCurPos + B * 0.05, xp = m_dDownPos + B * 0.05;
    const double tq = (m_ptSecond.sample - a) * T / N, tp = (m_ptSelStart.sample - a) * T / N;
    // Equal positions, equal times or a time at or before the first arrival give no usable curve.
    // Equal or zero times would also make the divisor of k zero.
    if (xq == xp || tq == tp || tp <= 0 || tq <= 0)
        return false;
    const double k = (tp * xq * xq - tq * xp * xp) / (tq * tq * tp - tp * tp * tq);
    m_dApexOffset = 0.5 * (xq * xq * tp * tp - xp * xp * tq * tq) / (xq * xq * tp - xp * xp * tq);
    m_dToolEps = 900 / k;
    if (m_nProfileKind != 0)
        m_pDoc->m_profile.m_header.fEpsilon = float(m_dToolEps);
    else
        m_pDoc->m_oldProfile.m_header.Er10 = short(Epsilon10(m_dToolEps, SHRT_MIN, SHRT_MAX));
    out = QString::asprintf(LoadString(kStrSpeedReadout).c_str(), std::sqrt(k), m_dToolEps);
    return true;
}

// Central layout step: sets the image size, derives the logical rectangles from it and rebuilds
// the image. A null size keeps the present one. Whatever changes the scale, the side table or the
// visible section goes through here, so the caches are dropped at the start.
bool CProfileViewCore::SetImageSize(const int* size) {
    m_nPositionSpan = -1;
    m_thumbnails.clear();
    int w = size ? size[0] : m_nImageWidth, hgt = size ? size[1] : m_nImageHeight;
    w = std::max(w, 1);
    hgt = std::max(hgt, 1);
    // At most 10^8 pixels, the proportions kept.
    if (double(w) * hgt > 1e8) {
        hgt = int(float(hgt) * std::sqrt(1e8f / (float(w) * float(hgt))));
        w = int(float(w) * std::sqrt(1e8f / (float(w) * float(std::max(hgt, 1)))));
    }
    int scaled[2] = {w, hgt};
    if (m_bScaleMode) {
        m_bScaleMode = CalcScaledImageSize(scaled);
        // A profile with a single trace has no length and yields a width of 0. The pixel size is
        // kept in that case.
        if (scaled[0] > 0 && scaled[1] > 0) {
            w = scaled[0];
            hgt = scaled[1];
        }
    }
    m_nImageWidth = w;
    m_nImageHeight = hgt;
    // Converts pixels to logical units by the ratio of the screen's logical size to its pixel
    // count, in 64 bits because the product can be large.
    const int W = int(int64_t(w) * m_nScreenSizeX / std::max(m_nScreenPixelsX, 1));
    const int H = int(int64_t(m_nScreenSizeY) * hgt / std::max(m_nScreenPixelsY, 1));
    m_rcImage.left = m_nTextWidth5 + 10;
    m_rcImage.top = -2 * m_nTextHeight;
    m_rcImage.right = m_rcImage.left + W;
    // Logical y grows upwards, so the bottom lies below the top and both are negative. Height
    // differences taken as bottom minus top are therefore negative too.
    m_rcImage.bottom = m_rcImage.top - H;
    m_sizeTotal = {W + 2 * (m_nTextWidth5 + 10) + 20, H + 4 * m_nTextHeight};
    RefreshCounts();
    if (m_nProfileKind == 1 && m_pDoc->m_profile.m_nPictures > 0 && s_bShowPictures)
        m_sizeTotal.cy += int(int64_t(m_nPictureStrip) * m_nScreenSizeY / std::max(m_nScreenPixelsY, 1));
    if (m_bRebarMode || m_bLabelSheet) {
        // The table stands at the right of the image, from the top of the view down.
        const int g = std::max(33 * m_nLabelRowHeight, 1200);
        const int width = std::max(m_nLabelTableWidth + 120, 1000);
        m_rcLabelSheet.left = m_rcImage.right;
        // The plain label sheet is 200 units narrower than the rebar table; if both flags are set,
        // the rebar width applies.
        m_rcLabelSheet.right = m_rcImage.right + width - (m_bLabelSheet && !m_bRebarMode ? 200 : 0);
        m_rcLabelSheet.top = -2;
        m_rcLabelSheet.bottom = m_rcImage.top - g;
        m_sizeTotal.cx += m_rcLabelSheet.right - m_rcLabelSheet.left + m_rcImage.left;
        // The bottom is negative, so its opposite is the height the table needs. The view takes
        // the taller of image and table.
        m_sizeTotal.cy = std::max(m_sizeTotal.cy, -m_rcLabelSheet.bottom);
    }
    // Must precede MakeImage, so that the image is built with the same position setting that the
    // mouse mapping will use.
    if (m_bGraphMode || m_nProfileKind == 0)
        m_bTruePositions = false;
    return MakeImage();
}

// ---- mouse tools ----

bool CProfileViewCore::LogicalToProfile(double lx, double ly, int* trace, int* position, int* sample, int* value) {
    // Maps a logical point to trace, position, sample and a depth or spectrum value. Points
    // outside the image are clamped to valid traces and samples. If the profile is empty the
    // result is false and the outputs are not touched.
    const double dx = lx - m_rcImage.left, dy = m_rcImage.top - ly;
    const int W = std::max(1, m_rcImage.right - m_rcImage.left);
    int H = m_rcImage.bottom - m_rcImage.top;
    if (H >= 0)
        H = -1;
    RefreshCounts();
    if (m_nTraces < 1 || m_nSamples < 1)
        return false;
    CF4Profile& p = m_pDoc->m_profile;
    const bool native = m_nProfileKind != 0;
    int t = 0, pos = 0, s = 0;
    if (m_bCircleView && native) {
        const double cx = (m_rcImage.left + m_rcImage.right) / 2.0, cy = (m_rcImage.top + m_rcImage.bottom) / 2.0;
        const double px = lx - cx, py = ly - cy;
        const double r = std::hypot(px, py);
        double angle = std::atan2(py, px);
        if (angle < 0)
            angle += 2 * M_PI;
        double R = 1, ex, ey;
        if (px != 0 && EllipseRayPoint((m_rcImage.bottom - m_rcImage.top) / 2.0,
                                       (m_rcImage.right - m_rcImage.left) / 2.0, py / px, &ey, &ex))
            R = std::hypot(ex, ey);
        if (R == 0)
            R = 1;
        // The sample is the share of the radius out to the ellipse's edge in that direction:
        // halfway out with 512 samples gives sample 256.
        s = std::clamp(int(m_nSamples * r / R), 0, m_nSamples - 1);
        const int deg = std::clamp(int(angle * 180 / M_PI) - 1, 0, 358);
        pos = deg + int(p.m_header.llStartCoordinate / 10);
        t = m_pColumnTraces.empty() ? 0 : std::clamp(p.FindTraceByPosition(deg * 10), 0, m_nTraces - 1);
    } else {
        if (m_bTruePositions && native) {
            const int L = std::max(GetProfileExtent().cx, 1);
            pos = std::clamp(int(L * dx / W) + 1, 0, L - 1) - 1 + int(p.m_header.llStartCoordinate / 10);
            // The column table gives the trace drawn in each image column, counted here from 1. If
            // it does not reach this column, trace 0 is used.
            const int col = std::clamp(int(m_nImageWidth * dx / W) + 1, 1, std::max(m_nImageWidth, 1));
            t = m_pColumnTraces.size() > size_t(col) ? m_pColumnTraces[size_t(col)] : 0;
            t = std::clamp(t, 0, m_nTraces - 1);
        } else {
            const int shown = std::max(1, std::min(m_nTraces, m_nVisibleTraces));
            // Example: with first trace 100, 50 traces shown and the mouse in the middle, the
            // trace is 100 + 25 + 1 = 126.
            t = std::clamp(m_nFirstTrace + int(shown * dx / W) + 1, 0, m_nTraces - 1);
            if (native)
                pos = int((int64_t(t) * p.m_header.nStepX + p.m_header.llStartCoordinate) / 10);
            else
                pos = int((int64_t(t) * m_pDoc->m_oldProfile.m_header.Ddx + m_pDoc->m_oldProfile.m_header.StartPos) / 10);
        }
        bool relief = native && m_bTrueTraceZ;
        // ReliefFactor receives the flag by address and can change it, so relief has to be tested
        // after the call.
        const double f = native ? ReliefFactor(&relief) : 0;
        if (relief) {
            const int span = int((p.m_nHeightMax - p.m_nHeightMin) * f);
            const int shift = int((p.m_nHeightMax - p.m_pTraceHeaders[size_t(t)].nHeight) * f);
            // The image covers the samples plus the height span, and a lower trace starts further
            // down. With 500 samples, a span of 100 and a shift of 40, the middle of the image is
            // 300 - 40 = sample 260.
            s = int((m_nSamples + span) * dy / std::abs(H)) - shift;
        } else {
            s = int(m_nSamples * dy / std::abs(H));
        }
        s = std::clamp(s, 0, m_nSamples - 1);
    }
    int v = 0;
    const int mode = native ? p.GetDataMode() : (m_pDoc->m_oldProfile.m_bSpectrum ? 1 : 0);
    if (mode == 0)
        v = native ? int(p.m_depth[std::clamp(s, 0, kMaxSamples - 1)]) : m_pDoc->m_oldProfile.m_depth[std::clamp(s, 0, 511)];
    else if (mode == 1) {
        int ss = s;
        // The second half of a native spectrum is folded onto the first. With 512 samples and a
        // range of 100, sample 300 becomes 44 and the value 44 * 500 / 100 = 220. Data modes other
        // than 0 and 1 leave the value at 0.
        if (native && ss >= m_nSamples / 2)
            ss -= m_nSamples / 2;
        const int tr = native ? p.m_header.nTimeRange : m_pDoc->m_oldProfile.m_header.TimeRange;
        v = ss * 500 / std::max(tr, 1);
    }
    *trace = t;
    *position = pos;
    *sample = s;
    *value = v;
    return true;
}

// Takes the sample just before the first one that reaches the threshold. The given flag, or state
// 2 in the old format, records the pick, so later code does not search for the arrival
// automatically. If no sample reaches the threshold, nothing changes.
void CProfileViewCore::PickFirstArrival(int trace) {
    if (m_nProfileKind != 0) {
        CF4Profile& p = m_pDoc->m_profile;
        if (p.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL)
            return;
        for (int i = 0; i < p.m_header.nSamples; ++i)
            if (p.GetSample(trace, i) >= p.m_header.fThreshold) {
                p.m_header.nFirstArrival = i - 1;
                p.m_header.dwFlags |= F4F_FIRST_ARRIVAL_GIVEN;
                return;
            }
    } else {
        CGPRProf& o = m_pDoc->m_oldProfile;
        if (o.m_header.FirstArrivalState != 0)
            return;
        for (int i = 0; i < o.GetSampleCount(); ++i)
            if (o.GetSample(trace, i) >= o.m_nThreshold) {
                o.m_header.FirstArrival = short(i - 1);
                o.m_header.FirstArrivalState = 2;
                return;
            }
    }
}

// Computes epsilon from the apex and a second point on the curve, then stores it in the profile
// and rebuilds the depths, so depth readouts follow the fit. It works on time data only and
// returns false for a spectrum.
bool CProfileViewCore::FitHyperbola() {
    if (!(m_nApexTrace != 0 || m_ptSecond.sample >= m_nApexSample))
        return false;
    const bool native = m_nProfileKind != 0;
    CF4Profile& p = m_pDoc->m_profile;
    CGPRProf& o = m_pDoc->m_oldProfile;
    int s1 = m_nApexSample, s2 = m_ptSecond.sample;
    double x1, x2, T, stride = Stride();
    if (native) {
        if (p.GetDataMode() != 0)
            return false;
        if (!(p.m_header.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN)))
            p.CalcFirstArrival();
        // Times count from the first arrival. When the header says to ignore it, the samples are
        // used as they are.
        if (!(p.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL)) {
            s1 -= p.m_header.nFirstArrival;
            s2 -= p.m_header.nFirstArrival;
        }
        // Uses the measured position when the view shows positions, otherwise the even step, so
        // the fit agrees with what is on the screen.
        const auto at = [&](int t) {
            t = std::clamp(t, 0, std::max(m_nTraces - 1, 0));
            return m_bTruePositions ? double(p.m_pTraceHeaders[size_t(t)].nPosition) : double(t) * p.m_header.nStepX;
        };
        x1 = at(m_nApexTrace);
        x2 = at(m_ptSecond.trace);
        T = uint32_t(p.m_header.nTimeRange);
    } else {
        if (o.m_bSpectrum)
            return false;
        if (o.m_header.FirstArrivalState == 0)
            o.FindDirectWave();
        if (!o.m_header.ShiftActive) {
            s1 -= o.m_header.FirstArrival;
            s2 -= o.m_header.FirstArrival;
        }
        x1 = double(m_nApexTrace) * o.m_header.Ddx;
        x2 = double(m_ptSecond.trace) * o.m_header.Ddx;
        T = o.m_header.TimeRange;
    }
    if (x1 == x2)
        return false;
    const double t1 = T * s1 / stride, t2 = T * s2 / stride;
    const double eps = HyperbolaEpsilon(t1, t2, x1, x2);
    m_dToolEps = eps;
    if (native) {
        p.m_header.fEpsilon = float(eps);
        p.CalcDepthScale();
    } else {
        o.m_header.Er10 = short(Epsilon10(eps, SHRT_MIN, SHRT_MAX));
        o.BuildDepthTable();
    }
    m_strStatus[1] = QString::asprintf(LoadString(kStrEps).c_str(), eps);
    return true;
}

// Reads a straight slope between the two ends of the selection. Below a speed of 30 the result is
// an epsilon of 900 / v squared, so a speed of 10 gives 9. From 30 up, faster than a wave in the
// ground can be, the line is treated as an echo through air and the source is located instead.
bool CProfileViewCore::FormatSlopeResult(QString& out) {
    out.clear();
    const bool native = m_nProfileKind != 0;
    double T, a = 0;
    if (native) {
        const F4ProfileHeader& h = m_pDoc->m_profile.m_header;
        T = uint32_t(h.nTimeRange);
        if ((h.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN)) && !(h.dwFlags & F4F_IGNORE_FIRST_ARRIVAL))
            a = h.nFirstArrival;
    } else {
        const GprProfHeader& h = m_pDoc->m_oldProfile.m_header;
        T = h.TimeRange;
        if (h.FirstArrivalState && !h.ShiftActive)
            a = h.FirstArrival;
    }
    const double stride = Stride();
    const double x1 = m_dDownPos, x2 = m_dCurPos;
    const double t1 = (m_ptSelStart.sample - a) * T / stride, t2 = (m_ptSelEnd.sample - a) * T / stride;
    if (x1 == x2 || t1 == t2)
        return false;
    const double v = (x2 - x1) / (t2 - t1) * 1.7;
    if (std::fabs(v) < 30) {
        out = QString::asprintf(LoadString(kStrEps).c_str(), 900 / (v * v));
    } else {
        // Solves 225 * t * t = (x - X) squared + Y squared for both points. With x1 = 100, t1 =
        // 16, x2 = 280 and t2 = 20 this gives X = 100 and Y = 240. Y is left out when its square
        // is not positive.
        const double X = ((t1 * t1 - t2 * t2) * 225 / (x2 - x1) + x1 + x2) / 2;
        out = QString::asprintf(LoadString(kStrSpeed).c_str(), v) + QString::asprintf(LoadString(kStrSourceX).c_str(), X);
        const double Y2 = 225 * t2 * t2 - (x2 - X) * (x2 - X);
        if (Y2 > 0)
            out += QString::asprintf(LoadString(kStrSourceY).c_str(), std::sqrt(Y2));
    }
    return true;
}

// Deletes marks near the end of the selection, asking for each one, or sets a new mark there.
// Passing handled as true prevents a new mark when none is found nearby.
void CProfileViewCore::ToggleMarkAtSelEnd(bool handled) {
    RefreshCounts();
    if (m_nProfileKind == 0 || m_nTraces < 1)
        return;
    CF4Profile& p = m_pDoc->m_profile;
    // Number of traces covered by 10 image pixels, searched on both sides: 1000 traces on 500
    // pixels give 20.
    const int w = int(10.0 / std::max(m_nImageWidth, 1) * m_nTraces);
    const int end = std::clamp(m_ptSelEnd.trace, 0, m_nTraces - 1);
    bool had = handled;
    for (int t = std::max(end - w, 0); t <= std::min(m_nTraces - 1, end + w); ++t) {
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        if (th.nMarkId == 0)
            continue;
        had = true;
        const std::string text = QString::asprintf(LoadString(kStrDeleteMark).c_str(), t).toStdString();
        if (ShowMessage(text, LoadString(kStrDeleteMarkTitle), MsgIcon::Question, MsgButtons::OkCancel) ==
            MsgAnswer::Ok) {
            // The undo copy must be taken before the mark is changed. If it fails, the command
            // stops with the data as it was.
            if (!m_pDoc->SaveUndo(0))
                return;
            m_pDoc->SetModifiedFlag();
            th.nMarkId = 0;
            OnMarkEdited(t, false);
        } else {
            // Refusing clears the flag, so a mark is set at the selection end after the loop
            // unless a later mark in range is deleted.
            had = false;
        }
    }
    if (!had) {
        if (!m_pDoc->SaveUndo(0))
            return;
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(end)];
        // Id 1 is a mark without a text record, as CollectMarks reads it.
        th.nMarkId = 1;
        th.nMarkValue = m_ptSelEnd.sample;
        m_pDoc->SetModifiedFlag();
        OnMarkEdited(end, true);
    }
}

// ---- commands ----

void CProfileViewCore::OnZoomInArea() {
    // Works as a switch: a second call returns to the tool used before. Going straight between
    // modes 5 and 6 keeps the remembered tool, so 3, 5, 6 and then off ends at 3.
    if (m_nMouseMode == 5) {
        m_nMouseMode = m_nPrevMouseMode;
        // The remembered mode can itself be a zoom mode, for example when one was stored in the
        // settings. Falling back to 1 keeps the switch from getting stuck.
        if (m_nMouseMode == 5 || m_nMouseMode == 6)
            m_nMouseMode = 1;
    } else {
        if (m_nMouseMode != 6)
            m_nPrevMouseMode = m_nMouseMode;
        m_nMouseMode = 5;
    }
}

void CProfileViewCore::OnZoomOutArea() {
    if (m_nMouseMode == 6) {
        m_nMouseMode = m_nPrevMouseMode;
        if (m_nMouseMode == 5 || m_nMouseMode == 6)
            m_nMouseMode = 1;
    } else {
        if (m_nMouseMode != 5)
            m_nPrevMouseMode = m_nMouseMode;
        m_nMouseMode = 6;
    }
}

// ---- display toggles and mouse tools: handlers and update rules ----

void CProfileViewCore::OnUpdateTracePositions(CCmdUI& ui) {
    RefreshCounts();
    const uint32_t flags = m_nProfileKind == 1 ? m_pDoc->m_profile.m_header.dwFlags : 0;
    // Disabled where the setting would be forced off anyway: graph mode and kind 0 in
    // SetImageSize, the keep-positions flag in InitialUpdate.
    ui.Enable(!m_bCircleView && !m_bGraphMode && !(flags & F4F_KEEP_POSITIONS) && m_nProfileKind != 0);
    ui.SetCheck(m_bTruePositions);
}

// In scale mode positions and relief change the image's real size, so it must be measured again.
// SetImageSize builds the image itself.
void CProfileViewCore::RedrawAfterToggle() {
    if (m_bScaleMode)
        SetImageSize();
    else
        MakeImage();
}

void CProfileViewCore::OnTracePositions() {
    RefreshCounts();
    m_bTruePositions = !m_bTruePositions;
    m_bPositionsValid = m_bTruePositions;
    m_nPositionSpan = -1;
    // The position layout spans the whole profile, and LogicalToProfile ignores the visible
    // section there, so the section is reset to match.
    if (m_bTruePositions) {
        m_nFirstTrace = 0;
        m_nVisibleTraces = m_nLastTrace = m_nTraces;
    }
    RedrawAfterToggle();
}

void CProfileViewCore::OnUpdateGrid(CCmdUI& ui) { ui.SetCheck(m_bGrid); }

void CProfileViewCore::OnGrid() {
    m_bGrid = !m_bGrid;
    WriteProfileInt(kSect, "GridVert", m_bGrid);
}

void CProfileViewCore::OnUpdateLabelSheet(CCmdUI& ui) {
    ui.Enable(!m_bRebarMode);
    ui.SetCheck(!m_bRebarMode && m_bLabelSheet);
}

void CProfileViewCore::OnLabelSheet() {
    RefreshCounts();
    // The sheet can be switched on for kind 1 only, and doing so ends rebar mode, since both use
    // the same place beside the image. The layout is redone because the total width changes.
    m_bLabelSheet = !m_bLabelSheet && m_nProfileKind == 1;
    if (m_bLabelSheet)
        m_bRebarMode = false;
    SetImageSize();
    WriteProfileInt(kSect, "DrawLabelSheet", m_bLabelSheet);
}

void CProfileViewCore::OnUpdateCircularProfile(CCmdUI& ui) {
    RefreshCounts();
    const bool native = m_nProfileKind == 1;
    ui.Enable(native);
    if (native) {
        // This rule does more than query: it raises m_bUndoPending each time the command is
        // refreshed with a native profile.
        m_bUndoPending = true;
        ui.SetCheck(m_pDoc->m_profile.m_header.dwFlags & F4F_CIRCULAR);
    }
}

void CProfileViewCore::OnUpdateZoomInArea(CCmdUI& ui) { ui.SetCheck(m_nMouseMode == 5); }
void CProfileViewCore::OnUpdateZoomOutArea(CCmdUI& ui) { ui.SetCheck(m_nMouseMode == 6); }

void CProfileViewCore::OnUpdateTraceZ(CCmdUI& ui) {
    RefreshCounts();
    const bool native = m_nProfileKind == 1;
    const int mode = native ? m_pDoc->m_profile.GetDataMode() : 0;
    // A native profile follows its data mode even in circle view. An old profile counts as mode 0
    // here, so circle view alone disables it.
    ui.Enable(m_bCircleView && !native ? false : mode != 1);
    ui.SetCheck(m_bTrueTraceZ && mode != 1);
}

void CProfileViewCore::OnTraceZ() {
    if (m_bCircleView)
        return;
    RefreshCounts();
    m_bTrueTraceZ = !m_bTrueTraceZ;
    if (m_nProfileKind == 1)
        RedrawAfterToggle();
}

void CProfileViewCore::OnUpdateCircleView(CCmdUI& ui) {
    RefreshCounts();
    ui.Enable(m_bCircular);
}

void CProfileViewCore::OnCircleView() {
    RefreshCounts();
    if (!m_bCircular)
        return;
    // Relief has no meaning on a circle, and the slope and hodograph tools are disabled there, so
    // both relief and the current tool are reset.
    m_bCircleView = !m_bCircleView;
    m_bTrueTraceZ = false;
    m_nMouseMode = 1;
    MakeImage();
}

void CProfileViewCore::OnUpdateGraphMode(CCmdUI& ui) { ui.SetCheck(m_bGraphMode); }

// The ranges are refreshed before the image is built from them. SetImageSize is called in either
// scale mode because it is what switches true positions off; leaving graph mode does not bring
// them back.
void CProfileViewCore::OnGraphMode() {
    m_bGraphMode = !m_bGraphMode;
    RefreshRanges();
    SetImageSize();
}

void CProfileViewCore::OnUpdateShowMarks(CCmdUI& ui) { ui.SetCheck(m_bShowMarks); }
void CProfileViewCore::OnShowMarks() { m_bShowMarks = !m_bShowMarks; }
void CProfileViewCore::OnUpdateShowProfile(CCmdUI& ui) { ui.SetCheck(m_bShowProfile); }
void CProfileViewCore::OnShowProfile() { m_bShowProfile = !m_bShowProfile; }
void CProfileViewCore::OnUpdateExtraDepthScales(CCmdUI& ui) { ui.SetCheck(m_bExtraDepthScales); }
void CProfileViewCore::OnExtraDepthScales() { m_bExtraDepthScales = !m_bExtraDepthScales; }
void CProfileViewCore::OnUpdateBackgroundRemoval(CCmdUI& ui) { ui.SetCheck(m_bBackgroundRemoval); }
void CProfileViewCore::OnBackgroundRemoval() { m_bBackgroundRemoval = !m_bBackgroundRemoval; }
void CProfileViewCore::OnUpdateSight(CCmdUI& ui) { ui.SetCheck(m_bSight); }
void CProfileViewCore::OnUpdateSpectrumRect(CCmdUI& ui) { ui.SetCheck(m_nMouseMode == 1); }

void CProfileViewCore::OnSpectrumRect() { m_nMouseMode = 1; }

// Gives a tool the profile's current epsilon to start from. FitHyperbola and FormatSpeedReadout
// later replace it with their result.
void CProfileViewCore::SeedToolEpsilon() {
    m_dToolEps = m_nProfileKind != 0 ? m_pDoc->m_profile.m_header.fEpsilon : m_pDoc->m_oldProfile.m_header.Er10 / 10.0;
}

void CProfileViewCore::OnUpdateHyperbola(CCmdUI& ui) {
    // The rule also leaves the tool when the display no longer suits it and clears its status
    // text, so an active hyperbola does not outlive a switch to relief or circle view.
    if (m_bCircleView || m_bTrueTraceZ) {
        ui.Enable(false);
        if (m_nMouseMode == 2) {
            m_nMouseMode = 1;
            m_strStatus[1].clear();
        }
    } else {
        ui.SetCheck(m_nMouseMode == 2);
    }
}

void CProfileViewCore::OnHyperbola() {
    m_nMouseMode = 2;
    SeedToolEpsilon();
}

void CProfileViewCore::OnUpdateSlope(CCmdUI& ui) {
    ui.Enable(!m_bCircleView);
    ui.SetCheck(m_nMouseMode == 3);
}

void CProfileViewCore::OnSlope() {
    m_nMouseMode = 3;
    SeedToolEpsilon();
    m_strStatus[1].clear();
}

void CProfileViewCore::OnUpdateHodograph(CCmdUI& ui) {
    ui.Enable(!m_bCircleView);
    ui.SetCheck(m_nMouseMode == 4);
}

void CProfileViewCore::OnHodograph() {
    if (m_bCircleView)
        return;
    m_nMouseMode = 4;
    CF4Profile& p = m_pDoc->m_profile;
    if (m_nProfileKind != 0) {
        // The hodograph counts time from the first arrival, so it must be known before the tool is
        // used. One already calculated or picked is kept.
        if (!(p.m_header.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN)))
            p.CalcFirstArrival();
    } else if (m_pDoc->m_oldProfile.m_header.FirstArrivalState == 0) {
        m_pDoc->m_oldProfile.FindDirectWave();
    }
    SeedToolEpsilon();
}

void CProfileViewCore::OnUpdateIntervalAverage(CCmdUI& ui) {
    RefreshCounts();
    ui.Enable(!m_bCircleView && m_nProfileKind == 1);
    ui.SetCheck(m_nMouseMode == 7);
}

void CProfileViewCore::OnIntervalAverage() {
    m_nPrevMouseMode = m_nMouseMode;
    m_nMouseMode = 7;
}

// Rules of commands carried out elsewhere (processing, export, tool windows).
void CProfileViewCore::OnUpdateOtherCommand(CCmdUI& ui) {
    // An old profile gets flags and mode 0, so each case must test the kind itself before relying
    // on them. Ids not listed keep their state.
    RefreshCounts();
    const unsigned id = ui.id;
    const bool native = m_nProfileKind == 1;
    const uint32_t flags = native ? m_pDoc->m_profile.m_header.dwFlags : 0;
    const int mode = native ? m_pDoc->m_profile.GetDataMode() : 0;
    switch (id) {
    case 231: case 273: ui.Enable(!m_bTruePositions && native); break;
    case 233: case 266: case 286: case 32887: case 33148: ui.Enable(native); break;
    case 263: case 268: case 32947:
        ui.Enable(native);
        ui.SetCheck(native && (id == 263 ? m_bLevelsDlg : id == 268 ? m_bDeconvDlg : m_bDelTracesDlg));
        break;
    case 264: case 270: case 271:
        // Refreshing these three commands raises m_bUndoPending for a native profile even when the
        // data mode leaves them disabled.
        if (native)
            m_bUndoPending = true;
        ui.Enable(native && mode == 0);
        break;
    case 265: ui.Enable((m_bRebarMode || m_bLabelSheet) && native); break;
    case 32802: ui.SetCheck(m_nProfileKind == 0 ? m_bPaletteDlg : m_bLevelsDlg); break;
    case 32808: case 32809: case 32880:
        ui.Enable(native ? mode == 0 : !m_pDoc->m_oldProfile.m_bSpectrum);
        break;
    case 32813: case 32871: case 32984:
        ui.Enable(native ? !m_bCircleView && mode == 0 : !m_pDoc->m_oldProfile.m_bSpectrum);
        if (id == 32984)
            ui.SetCheck(m_bWaveletsDlg);
        break;
    case 32896: ui.SetCheck(native && (flags & F4F_AUTOGAIN)); break;
    case 33034: ui.SetCheck(s_bShowPictures); break;
    default: break;
    }
}

void CProfileViewCore::OnUpdateUserApplet(CCmdUI& ui) {
    // Probed once; the library is not kept.
    if (!m_hUserApplet) {
        void* h = LoadProgramLibrary("Delvora32app.dll");
        // After the library is freed the value serves only as a mark that the file exists and must
        // not be used for calls. kNoApplet records the failure, so the probe is not repeated.
        m_hUserApplet = h ? h : kNoApplet;
        if (h)
            FreeProgramLibrary(h);
    }
    ui.Enable(m_hUserApplet != kNoApplet);
}

void CProfileViewCore::OnUpdateUserApplet2(CCmdUI& ui) {
    // Probed on every update until found; a failure leaves the state alone.
    if (!m_hUserApplet2 || m_hUserApplet2 == kNoApplet) {
        // A loaded library is kept, and the destructor frees it. A failed probe is tried again on
        // the next update, and m_bLastRuleSkipped then reports that the command's state was not
        // set.
        void* h = LoadProgramLibrary("Delvora32app2.dll");
        m_hUserApplet2 = h ? h : kNoApplet;
        if (!h) {
            m_bLastRuleSkipped = true;
            return;
        }
    }
    ui.Enable(true);
}

} // namespace dlv
