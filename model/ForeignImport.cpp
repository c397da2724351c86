// Other makers' surveys into the profile, and their GPS fixes onto traces.
#include "ForeignImport.h"

#include "FileUtil.h"
#include "NumText.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace dlv {

namespace {

constexpr double kMmPerMinuteForeignImport = 1853280.7751122655; // sphere of radius 6371 km

// Rounds to the nearest millimetre before saturating, so 0.0254 m gives 25 and a length too large
// for an int is held to the int range.
int Mm(double metres) { return SaturateToInt(std::round(metres * 1000)); }

// Clears the whole field first, so no old bytes remain after a short string, and copies at most n
// - 1 bytes so a terminating zero always remains. Longer text is cut; n must be at least 1, since
// n - 1 would wrap for 0.
void CopyField(char* dst, size_t n, const std::string& s) {
    std::memset(dst, 0, n);
    std::memcpy(dst, s.data(), std::min(n - 1, s.size()));
}

} // namespace

// Sizes the profile, fills its header, then calls read for traces 0, 1, 2 and so on until one
// fails. Traces read before a failure are kept with a warning; only a survey with none is refused.
// By then the profile has been reallocated and its header changed, so a false return does not mean
// it is untouched.
bool FillProfileFromSurvey(CF4Profile& profile, const ForeignSurvey& s, const ForeignTraceReader& read,
                           std::string* error, std::string* warning) {
    if (warning)
        *warning = s.warning;
    if (s.traces < 1 || s.samples < 1) {
        if (error)
            *error = LoadString(64607);
        return false;
    }
    // Long traces are thinned to what the profile's tables hold.
    const int q = s.samples > kMaxSamples ? (s.samples - 1) / kMaxSamples + 1 : 1;
    // With a limit of 1000, for instance, 2500 samples give q = 2499 / 1000 + 1 = 3 and 833 kept
    // samples. Rounding q up keeps the count within the limit; the last sample, left over from the
    // division, is dropped.
    const int kept = s.samples / q;
    if (!profile.AllocTraces(s.traces, kept, true)) {
        if (error)
            *error = "Insofficient memory!";
        return false;
    }
    F4ProfileHeader& h = profile.m_header;
    // The profile's time range spans its stored trace length, not the samples in use.
    const double stride = profile.m_nStride > 0 ? profile.m_nStride : kept;
    // One kept sample spans timeWindowNs * q / samples, and the range is that times the stride. A
    // 100 ns window of 1000 unthinned samples in rows of 1024 gives 102.
    h.nTimeRange = int(std::clamp(std::round(s.timeWindowNs * q * stride / s.samples), 0.0, double(INT_MAX)));
    if (s.stepM > 0) {
        // A step under half a millimetre would round to 0, so it is raised to 1.
        h.nStepX = std::max(1, Mm(s.stepM));
        h.nScanMode = 2;
    } else {
        h.nStepX = 100;
        h.nScanMode = 1;
    }
    h.llStartCoordinate = Mm(s.startM);
    if (s.separationM > 0)
        h.nAntennaBase = Mm(s.separationM);
    CopyField(h.szAntenna, sizeof h.szAntenna, s.antenna);

    std::vector<float> raw(size_t(s.samples));
    std::vector<float> trace(static_cast<size_t>(kept));
    int stored = 0;
    // Straight into the profile's rows when nothing is thinned: no copy between.
    float* block = q == 1 && !profile.m_bInFile ? profile.SampleBlock() : nullptr;
    for (; stored < s.traces; ++stored) {
        if (block) {
            float* row = block + size_t(stored) * size_t(profile.m_nStride);
            if (!read(stored, row))
                break;
            // The row is longer than the samples read when the stride exceeds kept, so its tail is
            // zeroed.
            std::fill(row + kept, row + profile.m_nStride, 0.0f);
        } else {
            if (!read(stored, raw.data()))
                break;
            // Takes each q-th sample without averaging: q = 3 picks 0, 3, 6. The highest index,
            // (kept - 1) * q, stays inside raw.
            for (int i = 0; i < kept; ++i)
                trace[size_t(i)] = raw[size_t(i) * size_t(q)];
            profile.StoreTrace(trace.data(), kept, stored);
        }
        profile.m_pTraceHeaders[size_t(stored)].nChannel = 1;
    }
    if (stored < 1) {
        if (error)
            *error = StrFormat(LoadString(64609).c_str(), 1);
        return false;
    }
    if (warning)
        *warning = s.warning; // what the reader found on the way
    if (stored < s.traces) {
        // Cuts the trace count to those read. The samples and channel numbers stored above must
        // survive this call.
        profile.AllocTraces(stored, kept, false);
        if (warning)
            *warning += (warning->empty() ? "" : "\n") + StrFormat(LoadString(64618).c_str(), stored, s.traces);
    }
    // The file's positions are used only if they cover every stored trace, and are made relative
    // to the first: 5.0 m and 5.5 m become 0 and 500.
    const bool own = s.positionsM.size() >= size_t(stored);
    for (int t = 0; t < stored; ++t) {
        F4TraceHeader& th = profile.m_pTraceHeaders[size_t(t)];
        if (own)
            th.nPosition = Mm(s.positionsM[size_t(t)] - s.positionsM[0]);
        else if (s.stepM > 0)
            th.nPosition = SaturateToInt(double(t) * h.nStepX);
    }
    // Comments of traces become text marks, one record each.
    uint32_t id = 2;
    // The range test comes before SetMark, so a comment on a trace that was not read leaves no
    // record. The id advances only after a successful SetMark, which keeps the numbers
    // consecutive.
    for (const auto& [t, text] : s.marks)
        if (t >= 0 && t < stored && profile.SetMark(id, text, 0x0000FF)) {
            F4TraceHeader& th = profile.m_pTraceHeaders[size_t(t)];
            th.nMarkId = id++;
            th.nMarkValue = 0;
        }
    // Coordinates and heights from the fixes; the positions stay the file's.
    const std::vector<GeoFix> geo = FixesOntoTraces(s.fixes, stored);
    if (!geo.empty())
        ApplyTraceCoordinates(profile, geo, false);
    return true;
}

// Returns one fix per trace, interpolated linearly between neighbouring fixes, or nothing if no
// usable fix remains. Traces before the first fix or after the last take that fix unchanged.
std::vector<GeoFix> FixesOntoTraces(std::vector<GeoFix> fixes, int traces) {
    std::vector<GeoFix> out;
    // A NaN trace number would break the ordering the sort needs, and a NaN coordinate would
    // spread to every trace interpolated from it.
    fixes.erase(std::remove_if(fixes.begin(), fixes.end(),
                               [](const GeoFix& f) {
                                   return !std::isfinite(f.trace) || !std::isfinite(f.lat) || !std::isfinite(f.lon) ||
                                          !std::isfinite(f.height);
                               }),
                fixes.end());
    if (fixes.empty() || traces < 1)
        return out;
    std::stable_sort(fixes.begin(), fixes.end(), [](const GeoFix& a, const GeoFix& b) { return a.trace < b.trace; });
    // Times only when every fix has one: a half-timed track would jump.
    const bool timed = std::all_of(fixes.begin(), fixes.end(), [](const GeoFix& f) { return f.time >= 0; });
    out.resize(size_t(traces));
    size_t j = 0;
    for (int t = 0; t < traces; ++t) {
        // Moves j to the last fix at or before trace t. It never goes back, as t only grows; of
        // several fixes on one trace, the last in input order wins.
        while (j + 1 < fixes.size() && fixes[j + 1].trace <= t)
            ++j;
        const GeoFix& a = fixes[j];
        GeoFix g = a;
        // Here a.trace < t < b.trace, so the divisor is above zero. Fixes at traces 10 and 20 with
        // heights 100 and 104 give trace 15 a weight of 0.5 and height 102.
        if (t > a.trace && j + 1 < fixes.size()) {
            const GeoFix& b = fixes[j + 1];
            const double w = (t - a.trace) / (b.trace - a.trace);
            g.lat = a.lat + (b.lat - a.lat) * w;
            g.lon = a.lon + (b.lon - a.lon) * w;
            g.height = a.height + (b.height - a.height) * w;
            g.hasHeight = a.hasHeight && b.hasHeight;
            g.time = a.time + (b.time - a.time) * w;
        }
        if (!timed)
            g.time = -1;
        g.trace = t;
        out[size_t(t)] = g;
    }
    return out;
}

// Entry t of geo belongs to trace t, and whichever of the two lists is longer is used only up to
// the other's length. With nothing to apply, the profile is left unchanged.
bool ApplyTraceCoordinates(CF4Profile& profile, const std::vector<GeoFix>& geo, bool setPositions) {
    const int n = std::min<int>(int(geo.size()), std::min<int>(profile.m_header.nTraces, int(profile.m_pTraceHeaders.size())));
    if (n < 1)
        return false;
    F4ProfileHeader& h = profile.m_header;
    h.dwFlags |= F4F_GEOREF;
    // The reference is kept in minutes of arc, so 48.5 degrees is stored as 2910. The first fix is
    // the origin, which puts trace 0 at x = y = 0.
    h.dRefLatitude = geo[0].lat * 60;
    h.dRefLongitude = geo[0].lon * 60;
    // Heights and times are written for all traces or for none. Fixes at 120.5 m and 121 m give a
    // reference of 120500 mm and trace heights 0 and 500.
    const bool heights = std::all_of(geo.begin(), geo.begin() + n, [](const GeoFix& g) { return g.hasHeight; });
    const bool timed = std::all_of(geo.begin(), geo.begin() + n, [](const GeoFix& g) { return g.time >= 0; });
    h.dRefHeight = heights ? geo[0].height * 1000 : 0;
    // A minute of longitude shrinks with the cosine of latitude, to half at 60 degrees. The first
    // fix's latitude serves the whole track.
    const double mmLon = std::cos(geo[0].lat * std::numbers::pi / 180) * kMmPerMinuteForeignImport;
    double run = 0, lastX = 0, lastY = 0;
    std::vector<int> along(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        F4TraceHeader& th = profile.m_pTraceHeaders[size_t(t)];
        const double x = (geo[size_t(t)].lon * 60 - h.dRefLongitude) * mmLon;
        const double y = (geo[size_t(t)].lat * 60 - h.dRefLatitude) * kMmPerMinuteForeignImport;
        th.nX = SaturateToInt(std::round(x));
        th.nY = SaturateToInt(std::round(y));
        if (heights)
            th.nHeight = SaturateToInt(std::round(geo[size_t(t)].height * 1000 - h.dRefHeight));
        // File times count 100 ns ticks, hence 1e7 per second added to the Unix epoch.
        if (timed)
            th.ftTime = Split(kFileTimeUnixEpoch + std::llround(geo[size_t(t)].time * 1e7));
        // Distance is summed from unrounded coordinates, so rounding errors do not build up along
        // the track.
        if (t > 0)
            run += std::hypot(x - lastX, y - lastY);
        lastX = x;
        lastY = y;
        along[size_t(t)] = SaturateToInt(std::round(run));
    }
    // A track that never moved keeps the file's own positions.
    if (setPositions && n > 1 && run > 0) {
        for (int t = 0; t < n; ++t)
            profile.m_pTraceHeaders[size_t(t)].nPosition = along[size_t(t)];
        h.nScanMode = 2;
        // Mean spacing over the n - 1 gaps: 11 traces along 5000 mm give 500.
        h.nStepX = std::max(1, SaturateToInt(std::round(run / (n - 1))));
    }
    return true;
}

// Writes one tab-separated line per trace and refuses a profile without coordinates. It can also
// change the profile, filling in trace times when none has one.
bool WriteTraceTrack(CF4Profile& profile, const std::string& path) {
    const int n = std::min<int>(profile.m_header.nTraces, int(profile.m_pTraceHeaders.size()));
    if (n < 1 || !(profile.m_header.dwFlags & F4F_GEOREF))
        return false;
    auto& th = profile.m_pTraceHeaders;
    if (std::all_of(th.begin(), th.begin() + n, [](const F4TraceHeader& h) { return Join(h.ftTime) == 0; })) {
        FileTime base = Join(profile.m_header.ftCreated);
        if (base <= 0)
            base = FileTimeNow();
        // 1000000 ticks of 100 ns put the traces 0.1 s apart.
        for (int t = 0; t < n; ++t)
            th[size_t(t)].ftTime = Split(base + FileTime(t) * 1000000);
    }
    std::string out;
    for (int t = 0; t < n; ++t) {
        double lat = 0, lon = 0;
        profile.GetTraceLatLon(t, &lat, &lon);
        using namespace std::chrono;
        const auto tp = FromFileTime(Join(th[size_t(t)].ftTime));
        // Flooring to the day keeps the remainder from being negative, even before 1970; 45296789
        // ms then prints as 12:34:56.789.
        const auto day = floor<days>(tp);
        const year_month_day ymd{day};
        const auto ms = duration_cast<milliseconds>(tp - day).count();
        const double height = (profile.m_header.dRefHeight + th[size_t(t)].nHeight) / 1000.0;
        char line[160];
        std::snprintf(line, sizeof line, "%d:%2.2u:%2.2u\t%2.2d:%2.2d:%2.2d.%3.3d\t%11.8f\t%c\t%11.8f\t%c\t%3.2f\n",
                      int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), int(ms / 3600000),
                      int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000), std::fabs(lat), lat < 0 ? 'S' : 'N',
                      std::fabs(lon), lon < 0 ? 'W' : 'E', height);
        out += line;
    }
    return WriteFileAtomically(path, out);
}

// Picks a name that does not clash, on a file system that ignores case, with a differently spelled
// file: beside LINE.GPS, the stem line gives line.track.gps. An exact match does not count, so
// line.gps itself is returned again.
std::string TrackPathBeside(const std::string& stem) {
    const std::string plain = stem + ".gps";
    const size_t slash = stem.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : stem.substr(0, slash + 1);
    const std::string name = plain.substr(slash == std::string::npos ? 0 : slash + 1);
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and the plain name is returned.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string other = e.path().filename().string();
        if (other != name && other.size() == name.size() &&
            std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return stem + ".track.gps";
    }
    return plain;
}

} // namespace dlv
