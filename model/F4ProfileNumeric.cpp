/*
 * Numeric helpers of the profile: transforms, smoothing, a median, a Toeplitz solver, conversion
 * between date text and file times, and the alignment of traces to a reference. Most work only on
 * the buffers or text handed to them; the alignment rewrites the profile's own traces. Both date
 * parsers read digits through ReadNumber, step over separators with SkipOne and check the result
 * with ValidDate before storing it. ParseDateTime and FormatFileTime use local time, while
 * ParseHeaderDate goes through FromCivil, which counts in UTC.
 */
#include "F4Profile.h"
#include "FFT.h"
#include "ParallelTeam.h"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace dlv {

bool CF4Profile::FFT(int n, bool inverse, double (*data)[2]) const {
    // std::complex<double> has the layout of double[2].
    return FFTComplex(n, inverse, reinterpret_cast<std::complex<double>*>(data));
}

bool CF4Profile::FFTComplex(int n, bool inverse, std::complex<double>* data) const {
    return TransformDouble(n, inverse, data);
}

// Running sums make the cost independent of the window width. The window is cut off at the ends
// and the divisor follows, so edge values are true means. Because of the halving, windows of 4 and
// 5 both cover five samples, and a window below 2 leaves the data as it is.
bool CF4Profile::BoxSmooth(float* data, int n, int window) {
    const int h = window / 2;
    if (n < 1 || h <= 0)
        return true;
    std::vector<double> prefix(size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[size_t(i) + 1] = prefix[size_t(i)] + data[i];
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - h), b = std::min(n - 1, i + h);
        out[size_t(i)] = float((prefix[size_t(b) + 1] - prefix[size_t(a)]) / double(b - a + 1));
    }
    std::copy(out.begin(), out.end(), data);
    return true;
}

// v holds 2 * half + 1 values and is overwritten. Each round discards the smallest remaining value
// by copying v[a] over it; after half rounds the minimum of the rest is the median. {5, 1, 3} with
// half = 1 becomes {5, 5, 3}, and the minimum of the last two is 3.
float CF4Profile::MedianOfWindow(float* v, int half) {
    const int last = 2 * half;
    for (int a = 0; a < half; ++a) {
        int m = a;
        for (int i = a + 1; i <= last; ++i)
            if (v[i] < v[m])
                m = i;
        v[m] = v[a];
    }
    return *std::min_element(v + half, v + last + 1);
}

// Solves T x = g in O(n²) steps by growing the leading block one row at a time. r holds 2n - 1
// values with the diagonal at r[0]. For n = 3 and firstHalfIsRow, r[1] and r[2] continue the first
// row, and r[3] and r[4] the first column.
bool CF4Profile::SolveToeplitz(int n, const double* r, const double* g, double* x, bool firstHalfIsRow) {
    if (n < 1 || n > kMaxTraceSamples)
        return false;
    // t(k) is element (i, j) with i - j = k.
    const double* row = firstHalfIsRow ? r : r + (n - 1);
    const double* col = firstHalfIsRow ? r + (n - 1) : r;
    auto t = [&](int k) { return k == 0 ? r[0] : k > 0 ? col[k] : row[-k]; };
    bool ok = true;
    auto pivot = [&](double p) {
        // A zero pivot is replaced so that x is still filled without dividing by zero, but the
        // function then returns false.
        if (p == 0.0) {
            ok = false;
            return 1e-6;
        }
        return p;
    };
    const double d0 = pivot(r[0]);
    if (n == 1) {
        x[0] = g[0] / d0;
        return ok;
    }
    // Forward f and backward b solve T f = e_first and T b = e_last of the
    // growing leading block; x is updated from b at each size.
    std::vector<double> f(static_cast<size_t>(n)), b(static_cast<size_t>(n)), nf(static_cast<size_t>(n)), nb(static_cast<size_t>(n));
    f[0] = b[0] = 1.0 / d0;
    x[0] = g[0] / d0;
    for (int m = 1; m < n; ++m) {
        // Errors that appear when the block grows: ef in the new last row for f padded with a
        // zero, eb in the first row for b moved down by one, ex in the new row for x.
        double ef = 0, eb = 0, ex = 0;
        for (int i = 0; i < m; ++i) {
            ef += t(m - i) * f[size_t(i)];
            eb += t(-(i + 1)) * b[size_t(i)];
            ex += t(m - i) * x[i];
        }
        const double den = pivot(1.0 - ef * eb);
        // Combining the two padded vectors cancels both errors. Both results need the old f and b,
        // so they are built in nf and nb first.
        for (int i = 0; i <= m; ++i) {
            const double fi = i < m ? f[size_t(i)] : 0.0;
            const double bi = i > 0 ? b[size_t(i - 1)] : 0.0;
            nf[size_t(i)] = (fi - ef * bi) / den;
            nb[size_t(i)] = (bi - eb * fi) / den;
        }
        std::copy(nf.begin(), nf.begin() + m + 1, f.begin());
        std::copy(nb.begin(), nb.begin() + m + 1, b.begin());
        x[m] = 0.0;
        // T b is zero except in the last row, so adding a multiple of b corrects row m without
        // disturbing the rows already solved.
        for (int i = 0; i <= m; ++i)
            x[i] += (g[m] - ex) * b[size_t(i)];
    }
    return ok;
}

namespace {

// Reads up to max digits at p; the count read goes to digits.
int ReadNumber(const char*& p, int max, int& digits) {
    int v = 0;
    // A count of 0 lets callers tell a missing number from a written zero.
    digits = 0;
    while (digits < max && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    return v;
}

void SkipOne(const char*& p) {
    // Any character counts as a separator, but the terminator is not passed.
    if (*p)
        ++p;
}

bool ValidDate(int y, int m, int d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}}.ok() && hh >= 0 && hh < 24 && mm >= 0 &&
           mm < 60 && ss >= 0 && ss < 60;
}

FileTime FromCivil(int y, int m, int d, int hh, int mm, int ss) {
    using namespace std::chrono;
    const sys_days days{year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}}};
    return ToFileTime(system_clock::time_point(days) + hours(hh) + minutes(mm) + seconds(ss));
}

} // namespace

// Reads day, month and two-digit year, and sets the time to 12:00:00. On failure out keeps its
// value. Missing day or month digits read as 0, which ValidDate rejects.
bool CF4Profile::ParseHeaderDate(FileTime* out, const char* text) {
    if (!out || !text)
        return false;
    const char* p = text;
    int nd = 0;
    int day = ReadNumber(p, 2, nd);
    SkipOne(p);
    int month = ReadNumber(p, 2, nd);
    SkipOne(p);
    int year = ReadNumber(p, 2, nd);
    // Day first is assumed unless the second number cannot be a month: 03/25/99 becomes 25 March
    // 1999.
    if (month > 12)
        std::swap(day, month);
    // 81 to 99 become 1981 to 1999, and 0 to 80 become 2000 to 2080.
    year += year > 80 ? 1900 : 2000;
    if (!ValidDate(year, month, day, 12, 0, 0))
        return false;
    *out = FromCivil(year, month, day, 12, 0, 0);
    return true;
}

bool CF4Profile::ParseDateTime(FileTime* out, const std::string& text) {
    if (!out)
        return false;
    const char* p = text.c_str();
    int nd = 0;
    int day = ReadNumber(p, 2, nd);
    if (!nd)
        return false;
    SkipOne(p);
    int month = ReadNumber(p, 2, nd);
    if (!nd)
        return false;
    SkipOne(p);
    int year = ReadNumber(p, 4, nd);
    if (!nd)
        return false;
    SkipOne(p);
    if (month > 12)
        std::swap(day, month);
    if (year < 1000)
        year += 2000;
    else if (year > 2080)
        year -= 100;
    int hour = 12, minute = 0, second = 0;
    // The time is optional and starts at the next digit, whatever stands before it. Minutes and
    // seconds are read only if a digit follows the separator, so "14:07" leaves the seconds at 0,
    // and a date alone means noon.
    while (*p && !std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        hour = ReadNumber(p, 2, nd);
        if (*p && std::isdigit(static_cast<unsigned char>(p[1]))) {
            SkipOne(p);
            minute = ReadNumber(p, 2, nd);
            if (*p && std::isdigit(static_cast<unsigned char>(p[1]))) {
                SkipOne(p);
                second = ReadNumber(p, 2, nd);
            }
        }
    }
    if (!ValidDate(year, month, day, hour, minute, second))
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return false;
    *out = ToFileTime(std::chrono::system_clock::from_time_t(t));
    return true;
}

std::string CF4Profile::FormatFileTime(const FileTime* ft) {
    if (!ft)
        return {};
    const int64_t ticks = *ft - kFileTimeUnixEpoch;
    // Ticks are 100 ns. Times before 1970 are rounded down to the earlier second: -1 tick gives
    // -1, where plain division would give 0.
    std::time_t t = std::time_t(ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000));
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d %02d %d  %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Shifts each trace to match the reference near the given sample and writes it back in place. In a
// file the first failure ends the work, with earlier traces already changed; in memory a trace
// that cannot be read or written is passed over and the result is false.
bool CF4Profile::AlignTracesToReference(int ref, int sample) {
    const int traces = m_header.nTraces, n = m_header.nSamples;
    if (traces < 1 || n < 1)
        return false;
    ref = std::clamp(ref, 0, traces - 1);
    sample = std::clamp(sample, 1, std::max(1, n - 2));
    if (!FlushCache() || !ReadTrace(m_cache, ref))
        return false;
    // The reference is kept apart: writing trace ref back refreshes the cache.
    const std::vector<float> reference(m_cache, m_cache + m_nStride);
    const CFFT fft;
    const int stride = m_nStride;
    if (!m_bInFile) {
        // Buffers are indexed by thread number, so the loop below must not run with more threads
        // than counted here.
        const int threads = std::max(1, omp_get_max_threads());
        std::vector<float> buffers(size_t(threads) * size_t(stride));
        // Each thread takes its work space before any trace changes, so
        // that running out of memory leaves every trace as it was.
        CTeamErrors errors;
#pragma omp parallel num_threads(threads)
        errors.Run([&] { CFFT::Reserve(n); });
        if (errors.ReportOutOfMemory())
            return false;
        bool ok = true;
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads) reduction(&& : ok)
        for (int t = 0; t < traces; ++t) {
            float* buf = buffers.data() + size_t(omp_get_thread_num()) * size_t(stride);
            if (!ReadTrace(buf, t)) {
                ok = false;
                continue;
            }
            // The write stands before && ok, so an earlier failure does not keep later traces from
            // being written.
            errors.Run([&] {
                fft.TraceShift(reference.data(), buf, n, sample, 0.02f);
                ok = WriteTrace(buf, t) && ok;
            });
        }
        if (errors.ReportOutOfMemory())
            return false;
        return ok;
    }
    std::vector<float> buf(static_cast<size_t>(stride));
    for (int t = 0; t < traces; ++t) {
        if (!ReadTrace(buf.data(), t))
            return false;
        fft.TraceShift(reference.data(), buf.data(), n, sample, 0.02f);
        if (!WriteTrace(buf.data(), t))
            return false;
    }
    return true;
}

} // namespace dlv
