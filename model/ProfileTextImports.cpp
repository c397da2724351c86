/*
 * Reads text tables into a CF4Profile in two stages: the numbers are parsed and range-checked
 * first, and the table's values are stored only when none of them is refused. The height and mark
 * imports take lines cut by SplitTableLines and gather their points in a vector, while the CSV
 * import works on the raw bytes and runs one parsing loop twice. A refusal returns before the
 * caller's beforeChange hook, which has to come ahead of the clearing and writing calls.
 * Interpolation and range updates come last because they work on the stored values.
 */
#include "ProfileTextImports.h"

#include "F4Profile.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {

std::string Number(double v) { return StrFormat("%g", v); }

// "%d" of a line, without the undefined overflow of scanf: false when the
// text holds no number; out is then left alone.
bool ReadInt(const char*& c, long long& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number look saturated.
    errno = 0;
    const long long v = std::strtoll(c, &end, 10);
    if (end == c)
        return false;
    // An overflowing number saturates instead of failing, so the callers' INT_MIN to INT_MAX check
    // refuses the file rather than passing over the line.
    out = errno == ERANGE ? (v < 0 ? LLONG_MIN : LLONG_MAX) : v;
    c = end;
    return true;
}

// "%f" of a line: single precision, as the tables were always read.
bool ReadFloat(const char*& c, float& out) {
    char* end = nullptr;
    const double v = std::strtod(c, &end);
    if (end == c)
        return false;
    out = float(v);
    c = end;
    return true;
}

// NaN fails both comparisons and so counts as out of range.
bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Lines with '#' first or second are comments.
bool IsComment(const std::string& line) {
    // The second place matters with CR LF line ends: SplitTableLines cuts after the carriage
    // return, so the next line begins with the line feed and its '#' sits at index 1.
    return (line.size() > 0 && line[0] == '#') || (line.size() > 1 && line[1] == '#');
}

} // namespace

std::string TableRangeRefusal(const std::string& path, int line, const std::string& field, double value, double lo,
                              double hi) {
    if (line <= 0)
        return StrFormat(LoadString(70407).c_str(), path.c_str(), field.c_str(), Number(value).c_str(),
                         Number(lo).c_str(), Number(hi).c_str());
    return StrFormat(LoadString(70400).c_str(), path.c_str(), line, field.c_str(), Number(value).c_str(),
                     Number(lo).c_str(), Number(hi).c_str());
}

std::string FieldRangeWarning(const std::string& path, const std::string& field, double value, double lo, double hi,
                              double taken) {
    return StrFormat(LoadString(70401).c_str(), path.c_str(), field.c_str(), Number(value).c_str(), Number(lo).c_str(),
                     Number(hi).c_str(), Number(taken).c_str());
}

std::vector<std::string> SplitTableLines(std::string_view data) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (char c : data) {
        if (c == 0)
            continue;
        line.push_back(c == ';' ? ' ' : c);
        if (c == '\r' || line.size() >= 32767)
            flush();
    }
    if (!line.empty())
        flush();
    return lines;
}

TextImportResult ImportCsvTraces(CF4Profile& p, std::string_view data, const std::string& path,
                                 const BeforeChange& beforeChange) {
    TextImportResult r;
    const int traces = p.m_header.nTraces;
    const size_t size = data.size();
    // Encoding and line end by counting, each from the start of the file.
    auto count16 = [&](char c) {
        // Pairs are taken at even offsets, low byte first, so a two-byte byte order mark does not
        // upset the alignment.
        int n = 0;
        for (size_t i = 0; i + 1 < size; i += 2)
            n += data[i] == c && data[i + 1] == 0;
        return n;
    };
    auto count8 = [&](char c) { return int(std::count(data.begin(), data.end(), c)); };
    bool wide = true;
    char end = '\n';
    // Four guesses in turn: wide LF, wide CR, 8-bit LF, 8-bit CR, moving on while a guess finds
    // two lines or fewer. Plain 8-bit text with 100 line feeds counts 0 and 0 as wide, then 100,
    // and settles on 8-bit LF.
    int lines = count16('\n');
    if (lines <= 2) {
        lines = count16('\r');
        end = '\r';
        if (lines < 3) {
            wide = false;
            end = '\n';
            lines = count8('\n');
            if (lines <= 2) {
                end = '\r';
                lines = count8('\r');
            }
        }
    }
    if (lines < traces)
        r.warning = StrFormat("%d lines in file %s", lines, path.c_str());
    if (lines <= 2) {
        if (beforeChange)
            beforeChange();
        p.UpdateRange();
        return r;
    }

    std::vector<float> trace(kMaxSamples);
    const int samples = p.m_header.nSamples;
    const int step = wide ? 2 : 1;
    // The first pass checks every number, the second writes the traces.
    for (const bool write : {false, true}) {
        // Both passes parse alike and the first one returns on a bad number, so reaching this
        // point means the whole file passed.
        if (write && beforeChange)
            beforeChange();
        size_t at = 0;
        int done = 0;
        while (at < size && done < lines && done < traces) {
            // One line up to and including its end; a line the file ends instead is not used.
            std::string line;
            bool ended = false;
            for (; at + size_t(step) - 1 < size; at += step) {
                const char c = data[at];
                const bool zeroHigh = !wide || data[at + 1] == 0;
                if (c == end && zeroHigh) {
                    at += step;
                    ended = true;
                    break;
                }
                // A wide character with a non-zero high byte, the byte order mark included,
                // becomes '?', where strtod stops.
                line.push_back(wide && !zeroHigh ? '?' : c);
            }
            if (!ended)
                break;
            // A line with fewer fields than the trace has samples leaves the rest at zero, not at
            // the previous line's values.
            std::fill(trace.begin(), trace.end(), 0.0f);
            size_t pos = 0;
            for (int k = 0; pos <= line.size(); ++k) {
                const size_t sep = line.find_first_of(",;", pos);
                const std::string field = line.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
                // Fields 0 and 1 both map to sample 0, so the trace number is stored and then
                // overwritten: "7,0.5,0.25" ends with 0.5 in sample 0 and 0.25 in sample 1. An
                // empty or non-numeric field reads as 0.
                const int sample = std::max(k - 1, 0);
                if (sample < samples) {
                    const double v = std::strtod(field.c_str(), nullptr);
                    const float f = float(std::clamp(v, -1e300, 1e300));
                    // inf and NaN would turn the whole picture one colour.
                    if (!write && (!std::isfinite(v) || !std::isfinite(f))) {
                        r.refusal = TableRangeRefusal(path, done + 1, StrFormat(LoadString(70405).c_str(), sample),
                                                      v, -double(FLT_MAX), double(FLT_MAX));
                        return r;
                    }
                    trace[size_t(sample)] = f;
                }
                if (sep == std::string::npos)
                    break;
                pos = sep + 1;
            }
            // Traces are filled in file order; the number in the first field does not choose the
            // trace.
            if (write)
                p.WriteTrace(trace.data(), done);
            ++done;
        }
        r.taken = done;
    }
    p.UpdateRange();
    return r;
}

TextImportResult ImportProfileHeights(CF4Profile& p, const std::vector<std::string>& lines, const std::string& path,
                                      const BeforeChange& beforeChange) {
    TextImportResult r;
    struct Point {
        long long picket;
        float dist, height;
    };
    std::vector<Point> points;
    for (size_t i = 0; i < lines.size(); ++i) {
        const char* c = lines[i].c_str();
        Point pt{};
        if (IsComment(lines[i]) || !ReadInt(c, pt.picket) || !ReadFloat(c, pt.dist) || !ReadFloat(c, pt.height))
            continue;
        const int line = int(i) + 1;
        if (!Within(double(pt.picket), INT_MIN, INT_MAX)) {
            r.refusal = TableRangeRefusal(path, line, LoadString(70408), double(pt.picket), INT_MIN, INT_MAX);
            return r;
        }
        if (!Within(pt.dist, -kTableMaxDistance, kTableMaxDistance)) {
            r.refusal = TableRangeRefusal(path, line, LoadString(70403), pt.dist, -kTableMaxDistance, kTableMaxDistance);
            return r;
        }
        if (!Within(pt.height, -kTableMaxHeight, kTableMaxHeight)) {
            r.refusal = TableRangeRefusal(path, line, LoadString(70402), pt.height, -kTableMaxHeight, kTableMaxHeight);
            return r;
        }
        points.push_back(pt);
    }

    const int64_t span = p.NormalizePositions(true);
    const int64_t base = p.m_header.llStartCoordinate;
    if (beforeChange)
        beforeChange();
    p.ClearCoordinates();
    bool any = false;
    int trace = 0;
    const int traces = p.m_header.nTraces;
    for (const Point& pt : points) {
        // Millimetres, with 100 m to a picket: picket 12 at 34.5 m gives 1200000 + 34500 =
        // 1234500. The product needs 64 bits, since a picket above 21474 would overflow 32.
        const int64_t pos = int64_t(pt.picket) * 100000 + int64_t(double(pt.dist) * 1000);
        if (pos < base || pos > base + span)
            continue;
        const int64_t mm = int64_t(double(pt.height) * 1000);
        // The first line inside the profile's span sets the reference, not simply the first of the
        // file. With 150 m as reference, a later 152.25 m gives g = 152250 - 150000 = 2250.
        if (!any)
            p.m_header.dRefHeight = double(mm);
        any = true;
        ++r.taken;
        const int64_t rel = pos - base;
        int g = int(mm - int64_t(p.m_header.dRefHeight));
        // A height equal to the reference is stored as 1 mm, so a trace set by a line does not
        // hold zero; the first line applied takes this path.
        if (g == 0)
            g = 1;
        // The walk does not turn back, so lines are expected in ascending position. It stays on
        // the trace it set, so of two lines reaching the same trace the later height remains.
        while (trace < traces && p.m_pTraceHeaders[size_t(trace)].nPosition < rel)
            ++trace;
        if (trace < traces)
            p.m_pTraceHeaders[size_t(trace)].nHeight = g;
    }
    if (any)
        p.InterpolateCoordinates(1);
    p.CalcHeightRange();
    return r;
}

TextImportResult ImportMarkPositions(CF4Profile& p, const std::vector<std::string>& lines, const std::string& path,
                                     const BeforeChange& beforeChange) {
    TextImportResult r;
    // The largest distance a trace position (mm, 32 bits) holds.
    constexpr double kMaxMetres = INT32_MAX / 1000.0;
    struct Point {
        long long number;
        float dist;
    };
    std::vector<Point> points;
    for (size_t i = 0; i < lines.size(); ++i) {
        const char* c = lines[i].c_str();
        Point pt{};
        // Zero, negative and NaN distances fail the last test and the line is passed over;
        // infinity gets through and is refused below.
        if (IsComment(lines[i]) || !ReadInt(c, pt.number) || !ReadFloat(c, pt.dist) || !(pt.dist > 0))
            continue;
        const int line = int(i) + 1;
        if (!Within(double(pt.number), INT_MIN, INT_MAX)) {
            r.refusal = TableRangeRefusal(path, line, LoadString(70404), double(pt.number), INT_MIN, INT_MAX);
            return r;
        }
        if (!(double(pt.dist) <= kMaxMetres)) {
            r.refusal = TableRangeRefusal(path, line, LoadString(70403), pt.dist, 0, kMaxMetres);
            return r;
        }
        points.push_back(pt);
    }

    if (beforeChange)
        beforeChange();
    p.ClearPositions();
    int trace = 0;
    long long marked = 0;
    const int traces = p.m_header.nTraces;
    for (const Point& pt : points) {
        ++r.taken;
        // The walk goes on from where the last line stopped, so lines come in mark order.
        for (; trace < traces; ++trace) {
            if (p.m_pTraceHeaders[size_t(trace)].nMarkId == 0)
                continue;
            // Marks are counted from 1 over the traces with a non-zero nMarkId, whatever the id.
            // After line number 2, a line number 5 counts three marks further. A number not above
            // the marks already counted runs the walk to the end, and later lines then set
            // nothing.
            if (++marked == pt.number) {
                // Stepping past the trace keeps the next line from counting this mark again. The
                // kMaxMetres check keeps the millimetres within an int: 50.5 m becomes 50500.
                p.m_pTraceHeaders[size_t(trace++)].nPosition = int(double(pt.dist) * 1000);
                break;
            }
        }
    }
    if (!points.empty())
        p.InterpolatePositions();
    p.CalcHeightRange();
    return r;
}

} // namespace dlv
