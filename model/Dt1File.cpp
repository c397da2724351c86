// Sensors & Software .HD/.DT1/.GPS reading. The .HD holds where a trace's own
// header disagrees (point count, time window); every count is checked against
// the bytes of the .DT1 before anything is read or allocated.
#include "Dt1File.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace dlv {

namespace {

float F32At(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

double UnitToMetres(std::string units) {
    for (char& c : units)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (units.rfind("cm", 0) == 0 || units.rfind("centi", 0) == 0)
        return 0.01;
    if (units.rfind("mm", 0) == 0 || units.rfind("milli", 0) == 0)
        return 0.001;
    if (units.rfind("ft", 0) == 0 || units.rfind("feet", 0) == 0 || units.rfind("foot", 0) == 0)
        return 0.3048;
    if (units.rfind("in", 0) == 0)
        return 0.0254;
    return 1.0;
}

} // namespace

CDt1File::~CDt1File() {
    if (m_owned && m_file)
        std::fclose(m_file);
}

bool CDt1File::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

bool CDt1File::Open(const std::string& path) {
    const std::string hd = FindBeside(path, {".HD"});
    std::string text;
    if (hd.empty() || !ReadSmallTextFile(hd, text, size_t(1) << 20))
        return Fail(path + ": the .HD header beside it is missing or unreadable");
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return Fail(path + ": " + std::strerror(errno));
    m_owned = true;
    if (!Read(text, m_file))
        return false;
    m_gpsPath = FindBeside(path, {".GPS"});
    std::string gps;
    if (!m_gpsPath.empty() && ReadSmallTextFile(m_gpsPath, gps))
        ReadGps(gps);
    return true;
}

bool CDt1File::Read(const std::string& hdText, std::FILE* dt1) {
    m_file = dt1;
    m_survey = {};
    const std::map<std::string, std::string> keys = HeaderKeys(hdText, '=');
    auto num = [&](const char* k, double& v) {
        const auto it = keys.find(k);
        return it != keys.end() && ParseNumber(it->second, v);
    };

    const int64_t size = StreamSize(dt1);
    if (size < kDt1TraceHeaderSize)
        return Fail("no complete trace record");
    uint8_t first[kDt1TraceHeaderSize];
    if (!ReadAtOffset(dt1, 0, first, sizeof first))
        return Fail("no complete trace record");

    double points = 0, traces = 0;
    if (!num("NUMBER OF PTS/TRC", points)) {
        points = F32At(first + 8);
        if (!std::isfinite(points))
            points = 0;
    }
    if (points < 1 || points > 1 << 20 || points != std::floor(points))
        return Fail("the point count of a trace is missing or out of range");
    const double bpp = F32At(first + 20);
    m_nBytesPerPoint = bpp == 4 ? 4 : 2;
    m_survey.samples = int(points);
    m_record = kDt1TraceHeaderSize + int64_t(m_nBytesPerPoint) * m_survey.samples;
    const int64_t complete = size / m_record;
    if (complete < 1)
        return Fail("no complete trace record");
    if (!num("NUMBER OF TRACES", traces) || traces < 1)
        traces = double(complete);
    traces = std::min(traces, 2147483647.0);
    if (traces > double(complete)) {
        m_survey.warning = "the header counts " + std::to_string(int64_t(traces)) + " traces, the file holds " +
                           std::to_string(complete);
        traces = double(complete);
    }
    m_survey.traces = int(traces);

    double window = 0;
    if (!num("TOTAL TIME WINDOW", window) || window <= 0) {
        window = F32At(first + 24);
        if (!std::isfinite(window) || window <= 0)
            window = 0;
    }
    m_survey.timeWindowNs = window;
    // The date stands on a line of its own near the top.
    m_day = kNoDay;
    const std::vector<std::string> lines = TextLines(hdText);
    for (size_t i = 0; i < std::min<size_t>(lines.size(), 6) && m_day == kNoDay; ++i)
        if (lines[i].find('=') == std::string::npos)
            m_day = ParseDate(lines[i]);
    const auto units = keys.find("POSITION UNITS");
    const double unit = UnitToMetres(units == keys.end() ? "m" : units->second);
    double v = 0;
    if (num("STEP SIZE USED", v) && v > 0)
        m_survey.stepM = v * unit;
    if (num("STARTING POSITION", v))
        m_survey.startM = v * unit;
    if (num("ANTENNA SEPARATION", v) && v >= 0)
        m_survey.separationM = v * unit;
    if (num("NOMINAL FREQUENCY", v) && v > 0)
        m_survey.frequencyMHz = v;
    if (num("TIMEZERO AT POINT", v))
        m_timeZero = v;
    if (m_survey.frequencyMHz > 0) {
        char name[40];
        std::snprintf(name, sizeof name, "%gMHz", m_survey.frequencyMHz);
        m_survey.antenna = name;
    }

    // The traces' own positions, when they rise along the line.
    std::vector<double> pos(size_t(m_survey.traces));
    bool rising = true;
    uint8_t h[kDt1TraceHeaderSize];
    for (int t = 0; t < m_survey.traces && rising; ++t) {
        if (!ReadAtOffset(dt1, int64_t(t) * m_record, h, sizeof h))
            return Fail("trace " + std::to_string(t + 1) + " cannot be read");
        const double p = F32At(h + 4);
        rising = std::isfinite(p) && (t == 0 || p >= pos[size_t(t - 1)]);
        pos[size_t(t)] = p;
    }
    if (rising && m_survey.traces > 1 && pos.back() > pos.front()) {
        for (double& p : pos)
            p *= unit;
        m_survey.positionsM = std::move(pos);
    }
    m_raw.resize(size_t(m_nBytesPerPoint) * size_t(m_survey.samples));
    return true;
}

int CDt1File::ReadGps(const std::string& text) {
    int taken = 0;
    double trace = -1;
    for (const std::string& line : TextLines(text)) {
        const size_t at = line.find("Trace #");
        if (at != std::string::npos) {
            double n = 0;
            trace = ParseNumber(line.substr(at + 7), n) && n >= 1 ? n - 1 : -1;
            continue;
        }
        GeoFix fix;
        if (trace >= 0 && ParseNmeaFix(line, fix)) {
            fix.trace = trace;
            m_survey.fixes.push_back(fix);
            trace = -1; // one fix per trace line
            ++taken;
        }
    }
    DateFixes(m_survey.fixes, m_day);
    return taken;
}

bool CDt1File::ReadTrace(int t, float* out) {
    if (!m_file || t < 0 || t >= m_survey.traces)
        return false;
    if (!ReadAtOffset(m_file, int64_t(t) * m_record + kDt1TraceHeaderSize, m_raw.data(), m_raw.size()))
        return false;
    const uint8_t* p = m_raw.data();
    for (int i = 0; i < m_survey.samples; ++i)
        if (m_nBytesPerPoint == 2) {
            out[i] = float(int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8)));
        } else {
            const uint8_t* q = p + 4 * size_t(i);
            out[i] = float(int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24));
        }
    return true;
}

} // namespace dlv
