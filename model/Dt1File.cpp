// Sensors & Software .HD/.DT1/.GPS reading. The .HD holds where a trace's own
// header disagrees (point count, time window); every count is checked against
// the bytes of the .DT1 before anything is read or allocated.
#include "Dt1File.h"

#include "Codepage.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace dlv {

namespace {

// Copying the bytes avoids an unaligned read; they are taken in the processor's own order, so this
// needs a little-endian machine.
float F32At(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Only the start of the lower-cased name is compared, so "Feet" and "ft" both give 0.3048; an
// unknown unit counts as metres.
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

namespace {
// Records read at once: few reads for a long line, and a block small enough
// to stay in the processor's cache while its samples are converted.
constexpr int64_t kDt1BlockBytes = int64_t(512) << 10;
} // namespace

// Closes only a file that Open opened; a stream passed to Read stays the caller's.
CDt1File::~CDt1File() {
    if (m_owned && m_file)
        std::fclose(m_file);
}

bool CDt1File::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

// The order matters: Read clears m_survey and finds the header's date, so the GPS log, which adds
// fixes and uses that date, comes after it. A missing log is no failure.
bool CDt1File::Open(const std::string& path) {
    const std::string hd = FindBeside(path, {".HD"});
    std::string text;
    if (hd.empty() || !ReadSmallTextFile(hd, text, size_t(1) << 20))
        return Fail(StrFormat(LoadString(64605).c_str(), ".HD"));
    m_hdName = hd.substr(hd.rfind('/') + 1);
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return Fail(std::strerror(errno));
    // Set before Read, so that the destructor closes the file even when Read fails.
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
    m_block.clear();
    m_blockFirst = m_blockCount = 0;
    const std::map<std::string, std::string> keys = HeaderKeys(hdText, '=');
    // False both for a missing key and for a value that is no number, so one fallback serves both
    // cases.
    auto num = [&](const char* k, double& v) {
        const auto it = keys.find(k);
        return it != keys.end() && ParseNumber(it->second, v);
    };

    const int64_t size = StreamSize(dt1);
    if (size < kDt1TraceHeaderSize)
        return Fail(LoadString(64607));
    uint8_t first[kDt1TraceHeaderSize];
    if (!ReadAtOffset(dt1, 0, first, sizeof first))
        return Fail(LoadString(64607));

    const double bpp = F32At(first + 20);
    // Any value other than 4 is taken as 16-bit samples.
    m_nBytesPerPoint = bpp == 4 ? 4 : 2;
    // A whole number from 1 to 1048576, which also bounds the record size computed from it.
    auto valid = [](double p) { return std::isfinite(p) && p >= 1 && p <= 1 << 20 && p == std::floor(p); };
    // A point count fits when the second record's header, where it says, is trace 2's of as many points.
    auto fits = [&](double p) {
        const int64_t record = kDt1TraceHeaderSize + int64_t(m_nBytesPerPoint) * int64_t(p);
        uint8_t h[12];
        return size >= 2 * record && ReadAtOffset(dt1, record, h, sizeof h) && F32At(h) == 2 && F32At(h + 8) == p;
    };
    const double own = F32At(first + 8);
    double points = 0;
    // The .HD count stands unless the records contradict it. With 2-byte samples, 500 points put
    // the second header at byte 1128 and 512 points at 1152; if the first trace says 512 and only
    // byte 1152 holds a header for trace 2 with 512 points, 512 wins with a warning.
    if (!num("NUMBER OF PTS/TRC", points)) {
        points = valid(own) ? own : 0;
    } else if (valid(own) && own != points && fits(own) && !fits(points)) {
        // The traces' own count, when the header's shears them.
        const int given = int(std::clamp(points, -2147483648.0, 2147483647.0));
        m_survey.Warn(StrFormat(LoadString(64610).c_str(), m_hdName.c_str(), "NUMBER OF PTS/TRC", given, int(own),
                                int(own)));
        points = own;
    }
    if (!valid(points))
        return Fail(StrFormat(LoadString(64606).c_str(), "NUMBER OF PTS/TRC"));
    m_survey.samples = int(points);
    m_record = kDt1TraceHeaderSize + int64_t(m_nBytesPerPoint) * m_survey.samples;
    // The division drops a cut-off last record; a file without one complete record is refused.
    const int64_t complete = size / m_record;
    if (complete < 1)
        return Fail(LoadString(64607));
    double traces = 0;
    if (!num("NUMBER OF TRACES", traces) || traces < 1)
        traces = double(complete);
    traces = std::min(traces, 2147483647.0);
    // With records of 1152 bytes, a file of 12000 holds 10 complete traces and 480 bytes more. A
    // header asking for 12 is cut to 10 with a warning; one asking for 10 gets a warning that
    // names trace 11. A smaller count is kept as given.
    if (traces > double(complete)) {
        m_survey.Warn(StrFormat(LoadString(64608).c_str(), int(traces), int(complete)));
        traces = double(complete);
    } else if (traces == double(complete) && size % m_record != 0) {
        m_survey.Warn(StrFormat(LoadString(64617).c_str(), int(complete) + 1));
    }
    m_survey.traces = int(traces);

    double window = 0;
    // Falls back to the first trace's own window; 0 means that neither gave a usable one.
    if (!num("TOTAL TIME WINDOW", window) || window <= 0) {
        window = F32At(first + 24);
        if (!std::isfinite(window) || window <= 0)
            window = 0;
    }
    m_survey.timeWindowNs = window;
    // The date stands on a line of its own near the top.
    m_day = kNoDay;
    const std::vector<std::string> lines = TextLines(hdText);
    // Lines with '=' are keys and are passed over; the search ends at the first date found or
    // after six lines.
    for (size_t i = 0; i < std::min<size_t>(lines.size(), 6) && m_day == kNoDay; ++i)
        if (lines[i].find('=') == std::string::npos)
            m_day = ParseHdDate(lines[i]);
    const auto units = keys.find("POSITION UNITS");
    m_unit = UnitToMetres(units == keys.end() ? "m" : units->second);
    double v = 0;
    if (num("STEP SIZE USED", v) && v > 0)
        m_survey.stepM = v * m_unit;
    if (num("STARTING POSITION", v))
        m_survey.startM = v * m_unit;
    if (num("ANTENNA SEPARATION", v) && v >= 0)
        m_survey.separationM = v * m_unit;
    if (num("NOMINAL FREQUENCY", v) && v > 0)
        m_survey.frequencyMHz = v;
    if (num("TIMEZERO AT POINT", v))
        m_timeZero = v;
    if (m_survey.frequencyMHz > 0) {
        char name[40];
        std::snprintf(name, sizeof name, "%gMHz", m_survey.frequencyMHz);
        m_survey.antenna = name;
    }
    // The positions are filled in by TakeHeader as the traces are read, starting again from trace
    // 0.
    m_positions.assign(size_t(m_survey.traces), 0);
    m_rising = true;
    m_next = 0;
    return true;
}

int CDt1File::ReadGps(const std::string& text) {
    int taken = 0, restarts = 0, bad = 0;
    double trace = -1, last = -1, offset = 0;
    // One fix a trace line: its GGA (with the height) before its RMC; the
    // block's RMC or ZDA date goes with it.
    GeoFix best;
    int bestKind = 0, blockDay = kNoDay;
    // Ends the block of one trace line: its best fix is stored, if there is one, and the kind and
    // date are reset so that nothing carries over into the next block.
    auto close = [&] {
        if (trace >= 0 && bestKind > 0) {
            // A GGA sentence has no date of its own.
            if (best.day == kNoDay)
                best.day = blockDay;
            best.trace = trace;
            m_survey.fixes.push_back(best);
            ++taken;
        }
        bestKind = 0;
        blockDay = kNoDay;
    };
    for (const std::string& raw : TextLines(text)) {
        const std::string line = TrimText(raw);
        if (line.empty())
            continue;
        const size_t at = line.find("Trace #");
        if (at != std::string::npos) {
            close();
            double n = 0;
            if (!ParseNumber(line.substr(at + 7), n) || n < 1 || n > 2147483647.0) {
                // Sentences under an unreadable trace number are skipped until the next good one,
                // while last and offset keep their values.
                trace = -1;
                ++bad;
                continue;
            }
            // Numbers that start again: a merged line, its parts one after another.
            if (last >= 0 && n - 1 + offset < last) {
                // After traces 1 to 100, last is 99; a new "Trace #1" gives 0 < 99, so offset
                // becomes 100 and the trace is stored as 100, the next as 101. A repeated number
                // is not a restart.
                offset = last + 1;
                ++restarts;
            }
            trace = n - 1 + offset;
            last = trace;
            continue;
        }
        GeoFix fix;
        const NmeaLine kind = ClassifyNmea(line, fix);
        if (kind == NmeaLine::Bad) {
            ++bad;
            continue;
        }
        // Stands before the fix test, so a sentence that gives only a date still dates its block.
        if (const int zda = NmeaZdaDay(line); zda != kNoDay)
            blockDay = zda;
        if (kind != NmeaLine::Fix || trace < 0)
            continue;
        if (fix.day != kNoDay)
            blockDay = fix.day;
        const int rank = line.find("GGA,") != std::string::npos ? 2 : 1;
        // Strictly greater: the first sentence of a kind stays, and a GGA replaces an RMC but not
        // the reverse.
        if (rank > bestKind) {
            best = fix;
            bestKind = rank;
        }
    }
    close();
    const std::string name = m_gpsPath.empty() ? std::string(".GPS") : m_gpsPath.substr(m_gpsPath.rfind('/') + 1);
    if (restarts > 0)
        m_survey.Warn(StrFormat(LoadString(64611).c_str(), name.c_str(), restarts));
    if (bad > 0)
        m_survey.Warn(StrFormat(LoadString(64612).c_str(), name.c_str(), bad));
    DateFixes(m_survey.fixes, m_day);
    return taken;
}

bool CDt1File::LoadBlock(int t) {
    // Whole records only: 524288 / 1152 gives 455 traces a block. A record larger than the block
    // is still read, one at a time.
    const int64_t per = std::max<int64_t>(1, kDt1BlockBytes / m_record);
    const int64_t want = std::min<int64_t>(per, int64_t(m_survey.traces) - t);
    m_block.resize(size_t(want * m_record));
    m_blockFirst = t;
    // Zero until the read succeeds, so a failed load leaves no trace that ReadTrace could take for
    // loaded.
    m_blockCount = 0;
    if (want < 1 || fseeko(m_file, off_t(int64_t(t) * m_record), SEEK_SET) != 0)
        return false;
    const size_t got = std::fread(m_block.data(), 1, m_block.size(), m_file);
    // A short read counts only its complete records.
    m_blockCount = int(int64_t(got) / m_record);
    return m_blockCount > 0;
}

void CDt1File::TakeHeader(int t, const uint8_t* h) {
    // Headers are taken strictly in order. Reading a trace again adds no second mark, and after a
    // skipped trace nothing more is taken until that one is read.
    if (t != m_next)
        return;
    ++m_next;
    const double p = F32At(h + 4);
    m_rising = m_rising && std::isfinite(p) && (t == 0 || p >= m_positions[size_t(t - 1)]);
    m_positions[size_t(t)] = p * m_unit;
    // The comment field: fiducials ("F1"), "Merge Point" and the like.
    const char* c = reinterpret_cast<const char*>(h + kDt1CommentOffset);
    size_t n = 0;
    // A comment may fill all 28 bytes without a terminating zero, so the length is bounded too.
    while (n < size_t(kDt1CommentSize) && c[n] != '\0')
        ++n;
    if (n > 0) { // most traces have none
        const std::string comment = TrimText(std::string(c, n));
        // Control characters rule the field out as text; bytes from 0x80 up pass and are converted
        // from the ANSI code page.
        if (!comment.empty() && std::all_of(comment.begin(), comment.end(), [](char ch) {
                return static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F;
            }))
            m_survey.marks.emplace_back(t, AnsiToUtf8(comment));
    }
    // The survey gets its positions only with the last header, and only if the line ends beyond
    // its start; before that positionsM is left alone.
    if (m_next == m_survey.traces && m_rising && m_survey.traces > 1 && m_positions.back() > m_positions.front())
        m_survey.positionsM = m_positions;
}

bool CDt1File::ReadTrace(int t, float* out) {
    if (!m_file || t < 0 || t >= m_survey.traces)
        return false;
    // A new block starts at t itself, so reading forwards loads once per block, while reading
    // backwards loads anew for each trace.
    if (t < m_blockFirst || t >= m_blockFirst + m_blockCount)
        if (!LoadBlock(t) || t >= m_blockFirst + m_blockCount)
            return false;
    const uint8_t* h = m_block.data() + size_t(int64_t(t - m_blockFirst) * m_record);
    TakeHeader(t, h);
    const uint8_t* p = h + kDt1TraceHeaderSize;
    const int n = m_survey.samples;
    // Samples become floats unscaled; out must have room for m_survey.samples values.
    if (m_nBytesPerPoint == 2) {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            int16_t v;
            std::memcpy(&v, p + 2 * size_t(i), 2);
            out[i] = float(v);
        }
    } else {
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            int32_t v;
            std::memcpy(&v, p + 4 * size_t(i), 4);
            out[i] = float(v);
        }
    }
    return true;
}

} // namespace dlv
