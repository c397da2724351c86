// MALA .rad/.rd3/.rd7/.cor reading. The trace count of the header is held
// against the samples the file has; a file cut inside a trace keeps the
// complete traces before it.
#include "MalaFile.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace dlv {

// Only a file opened by Open is closed here. A stream handed straight to Read stays the caller's
// and must remain open as long as ReadTrace is used.
CMalaFile::~CMalaFile() {
    if (m_owned && m_file)
        std::fclose(m_file);
}

bool CMalaFile::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

bool CMalaFile::Open(const std::string& path) {
    // The last four characters, in lower case, decide the sample width, so ".RD7" counts as 32-bit
    // too. Any other ending is read as 16-bit.
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const int bytes = ext == ".rd7" ? 4 : 2;
    const std::string rad = FindBeside(path, {".rad"});
    std::string text;
    if (rad.empty() || !ReadSmallTextFile(rad, text, size_t(1) << 20))
        return Fail(StrFormat(LoadString(64605).c_str(), ".rad"));
    m_radName = rad.substr(rad.rfind('/') + 1);
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return Fail(std::strerror(errno));
    // Set before Read, so the destructor closes the file even when the header is refused.
    m_owned = true;
    if (!Read(text, m_file, bytes))
        return false;
    // The fixes come after Read because Read resets m_survey and would drop them. A survey without
    // a readable .cor still opens.
    m_corPath = FindBeside(path, {".cor"});
    std::string cor;
    if (!m_corPath.empty() && ReadSmallTextFile(m_corPath, cor))
        ReadCor(cor);
    return true;
}

bool CMalaFile::Read(const std::string& radText, std::FILE* data, int bytesPerSample) {
    m_file = data;
    m_survey = {};
    m_nBytesPerSample = bytesPerSample == 4 ? 4 : 2;
    const std::map<std::string, std::string> keys = HeaderKeys(radText, ':');
    // False for a key that is absent as well as for one that is no number; the callers below then
    // leave the survey's default in place.
    auto num = [&](const char* k, double& v) {
        const auto it = keys.find(k);
        return it != keys.end() && ParseNumber(it->second, v);
    };
    const char* rad = m_radName.c_str();
    const auto given = keys.find("SAMPLES");
    if (given != keys.end() && !IsWholeNumber(given->second))
        return Fail(StrFormat(LoadString(64615).c_str(), rad, "SAMPLES", given->second.c_str()));
    double samples = 0;
    if (!num("SAMPLES", samples) || samples < 1 || samples > 1 << 20 || samples != std::floor(samples))
        return Fail(StrFormat(LoadString(64606).c_str(), "SAMPLES"));
    const int64_t size = StreamSize(data);
    double traces = 0;
    // The upper bound keeps the count within an int, which it is cast to further down.
    const bool counted = num("LAST TRACE", traces) && traces >= 1 && traces == std::floor(traces) && traces < 2147483647.0;
    // SAMPLES that does not divide the data while LAST TRACE does: the file's own sample count.
    if (counted && size > 0 && size % (int64_t(samples) * m_nBytesPerSample) != 0 &&
        size % (int64_t(traces) * m_nBytesPerSample) == 0) {
        // Example: SAMPLES 500, LAST TRACE 10 and 10240 bytes of 16-bit data. 10240 does not
        // divide by 1000 but does by 20, so own is 512. The difference of 12 is within a twentieth
        // of 500, and 512 replaces the header's value.
        const int64_t own = size / (int64_t(traces) * m_nBytesPerSample);
        // A field off by a little, over several traces: a cut file is no such evidence.
        if (traces >= 2 && own >= 1 && own <= 1 << 20 && std::llabs(own - int64_t(samples)) * 20 <= int64_t(samples)) {
            m_survey.Warn(StrFormat(LoadString(64616).c_str(), rad, "SAMPLES", int(samples), (long long)size, int(traces),
                                    int(own)));
            samples = double(own);
        }
    }
    m_survey.samples = int(samples);
    const int64_t record = int64_t(m_survey.samples) * m_nBytesPerSample;
    // Whole traces only. With 1000 bytes a trace, 9500 bytes hold 9 of them; a header that says 10
    // is cut down to 9 with a warning.
    const int64_t complete = size > 0 ? size / record : 0;
    if (complete < 1)
        return Fail(LoadString(64607));
    if (!counted)
        traces = double(complete);
    if (traces > double(complete)) {
        m_survey.Warn(StrFormat(LoadString(64608).c_str(), int(traces), int(complete)));
        traces = double(complete);
    } else if (traces == double(complete) && size % record != 0) {
        // The count fits but bytes are left over, so the warning names the incomplete trace after
        // the last whole one. A header count below the complete traces is kept as it is.
        m_survey.Warn(StrFormat(LoadString(64617).c_str(), int(complete) + 1));
    }
    m_survey.traces = int(traces);

    double v = 0;
    // A positive TIMEWINDOW wins. Otherwise the window follows from the sample count: 512 samples
    // at 5120 MHz give 1000 * 512 / 5120 = 100 ns.
    if (num("TIMEWINDOW", v) && v > 0)
        m_survey.timeWindowNs = v;
    else if (num("FREQUENCY", v) && v > 0) // the sampling frequency in MHz
        m_survey.timeWindowNs = 1000.0 * m_survey.samples / v;
    double flag = 0;
    // The interval counts only when the distance flag is present and not zero.
    if (num("DISTANCE FLAG", flag) && flag != 0 && num("DISTANCE INTERVAL", v) && v > 0)
        m_survey.stepM = v;
    if (num("START POSITION", v))
        m_survey.startM = v;
    if (num("ANTENNA SEPARATION", v) && v >= 0)
        m_survey.separationM = v;
    if (const auto it = keys.find("ANTENNAS"); it != keys.end())
        m_survey.antenna = it->second;
    // Exactly one trace long: ReadTrace takes this size both as the length to read and as the
    // stride between traces.
    m_raw.resize(size_t(record));
    return true;
}

// Fixes are appended to those already in m_survey. A bad line is skipped and counted, and one
// warning at the end gives the total.
int CMalaFile::ReadCor(const std::string& text) {
    int taken = 0, bad = 0;
    for (const std::string& line : TextLines(text)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        double trace = 0, lat = 0, lon = 0, height = 0;
        if (f.size() < 7 || !ParseNumber(f[0], trace) || trace < 1 || !ParseNumber(f[3], lat) ||
            !ParseNumber(f[5], lon)) {
            ++bad;
            continue;
        }
        // The words come from operator>>, which never yields an empty one, so the first letter is
        // there to read.
        const char ns = char(std::toupper(static_cast<unsigned char>(f[4][0])));
        const char ew = char(std::toupper(static_cast<unsigned char>(f[6][0])));
        if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || std::fabs(lat) > 90 || std::fabs(lon) > 180) {
            ++bad;
            continue;
        }
        GeoFix fix;
        // The file counts traces from 1, the survey from 0.
        fix.trace = trace - 1;
        // Taking the magnitude first keeps a southern latitude negative even when the file already
        // wrote it with a minus; longitude west works alike.
        fix.lat = ns == 'S' ? -std::fabs(lat) : lat;
        fix.lon = ew == 'W' ? -std::fabs(lon) : lon;
        fix.hasHeight = f.size() > 7 && ParseNumber(f[7], height);
        fix.height = fix.hasHeight ? height : 0;
        fix.day = ParseDate(f[1]);
        fix.dayTime = ParseClock(f[2]);
        m_survey.fixes.push_back(fix);
        ++taken;
    }
    if (bad > 0) {
        const std::string name = m_corPath.empty() ? std::string(".cor") : m_corPath.substr(m_corPath.rfind('/') + 1);
        m_survey.Warn(StrFormat(LoadString(64612).c_str(), name.c_str(), bad));
    }
    DateFixes(m_survey.fixes, kNoDay);
    return taken;
}

// The caller provides room for m_survey.samples floats in out.
bool CMalaFile::ReadTrace(int t, float* out) {
    if (!m_file || t < 0 || t >= m_survey.traces)
        return false;
    if (!ReadAtOffset(m_file, int64_t(t) * int64_t(m_raw.size()), m_raw.data(), m_raw.size()))
        return false;
    const uint8_t* p = m_raw.data();
    for (int i = 0; i < m_survey.samples; ++i)
        if (m_nBytesPerSample == 2) {
            // Low byte first; the step through int16_t restores the sign, so the bytes FF FF give
            // -1 and not 65535.
            out[i] = float(int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8)));
        } else {
            const uint8_t* q = p + 4 * size_t(i);
            out[i] = float(int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24));
        }
    return true;
}

} // namespace dlv
