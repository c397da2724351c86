/*
 * Works on traces stored as float rows one after another and converts measured values between
 * numbers and text. FindLocalMax and FindLocalMin share one walk that differs only in a sign
 * factor. AverageTraces overwrites the first row with the mean, so NoiseLevel, which reads that
 * row as a trace, gives the noise of the raw traces only when it runs first. Text conversion
 * ignores the process locale, and text that holds no number reads as 0.
 */
#include "MetrologyMath.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstring>

namespace dlv::metrology {

namespace {

// The walk of FindLocalMax on s x v: s = -1 turns it into the minimum search
// (negating reverses every comparison and keeps every equality).
int FindLocalExtremum(const float* data, int n, int start, float s) {
    if (!data || n < 3)
        return -1;
    const int last = n - 1;
    auto v = [&](int i) { return s * data[i]; };
    // Starts one sample inside either end so that both neighbours exist; n >= 3 keeps the clamp
    // range valid.
    int mid = std::clamp(start, 1, n - 2);
    int right = std::min(mid + 1, last);
    int left = std::max(mid - 1, 0);
    int result = -1;
    for (;;) {
        const float c = v(mid), r = v(right), l = v(left);
        if (c == r) {
            // Flat on both sides: the window widens each way until one edge differs, and gives up
            // once it spans the whole trace.
            if (l == c) {
                right = std::min(right + 1, last);
                left = std::max(left - 1, 0);
                if (left == 0 && right == last)
                    return -1;
            } else if (l > c) {
                mid = left;
                right = std::min(left + 1, last);
                left = left - 1;
            } else {
                // The window slides right but left stays at the foot of the plateau, which is how
                // its width is known later. For 0,5,5,5,0 from 1, mid ends at 3 with left 0 and
                // right 4, and the result is (0 + 4) / 2 = 2.
                mid = right;
                right = right + 1;
            }
        } else if (c > r) {
            if (l == c) {
                left = left - 1;
                if (left < 0)
                    result = mid;
            } else if (l > c) {
                right = mid;
                mid = left;
                left = left - 1;
            } else {
                result = mid;
                if (right - left > 3) // climbed across a plateau
                    result = (left + right) / 2;
            }
        } else {
            if (l == c) {
                left = std::max(right - 1, 0);
                mid = right;
                right = right + 1;
            } else if (l > c) {
                // In a valley the walk takes the higher side; equal sides go right unless right is
                // already the last sample.
                if (r < l || right == last) {
                    mid = left;
                    right = left + 1;
                    left = left - 1;
                } else {
                    left = right - 1;
                    mid = right;
                    right = right + 1;
                }
            } else {
                left = mid;
                mid = right;
                right = right + 1;
            }
        }
        if (result >= 0)
            return result;
        if (mid < 1 || mid >= last)
            return -1;
        right = std::min(right, last);
        left = std::max(left, 0);
    }
}

} // namespace

int FindLocalMax(const float* v, int n, int start) { return FindLocalExtremum(v, n, start, 1.0f); }

int FindLocalMin(const float* v, int n, int start) { return FindLocalExtremum(v, n, start, -1.0f); }

float FindCrossingBefore(const float* v, int n, int index, float threshold) {
    if (!v || index < 0 || index >= n)
        return float(index);
    if (v[index] > threshold)
        return float(index);
    // The pair found has v[j] <= threshold < v[j-1], so the divisor cannot be 0. The line is
    // solved for zero, not for the threshold: j = 10, v[10] = -1, v[9] = 3 gives 10 - 0.25 = 9.75.
    for (int j = index; j > 0 && v[j] <= threshold; --j)
        if (v[j - 1] > threshold)
            return float(j) - v[j] / (v[j] - v[j - 1]);
    return float(index);
}

Evaluation AverageTraces(float* store, int count, int n) {
    Evaluation e;
    if (!store || count < 2 || n < 1)
        return e;
    // Row 0 already holds its own samples as the first term of the sum, hence the division by
    // count and not count - 1.
    float* mean = store;
    for (int r = 1; r < count; ++r) {
        const float* row = store + size_t(r) * size_t(n);
        for (int j = 0; j < n; ++j)
            mean[j] += row[j];
    }
    const float k = 1.0f / float(count);
    for (int j = 0; j < n; ++j)
        mean[j] *= k;
    e.traceMin = *std::min_element(mean, mean + n);
    e.traceMax = *std::max_element(mean, mean + n);
    // Without a break the last of several equal maxima becomes the peak.
    for (int j = 0; j < n; ++j)
        if (mean[j] == e.traceMax)
            e.peak = j;
    double sum = 0;
    // Row 0 now holds the mean, so only the count - 1 later rows are summed, and the divisor
    // matches them.
    for (int r = 1; r < count; ++r) {
        const double d = double(mean[e.peak]) - store[size_t(r) * size_t(n) + size_t(e.peak)];
        sum += d * d / double(count - 1);
    }
    e.spread = float(std::sqrt(sum));
    return e;
}

float NoiseLevel(const float* store, int count, int n, int L) {
    if (!store || count < 2 || L < 1 || L > n)
        return 0;
    std::vector<double> mean(size_t(L), 0.0);
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < L; ++j)
            mean[size_t(j)] += store[size_t(i) * size_t(n) + size_t(j)];
    for (double& m : mean)
        m /= count;
    // Each column is compared with its own mean, so the shape of the trace does not count as
    // noise. Rows holding 1 and 3 with L = 1 give a spread of 1.
    double sum = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < L; ++j) {
            const double d = store[size_t(i) * size_t(n) + size_t(j)] - mean[size_t(j)];
            sum += d * d / (double(L) * count);
        }
    return float(std::sqrt(sum));
}

const char* LimitMark(double v, const Limits& l) {
    if (l.min != 0 && v < l.min)
        return "  \t<<";
    if (l.max != 0 && v > l.max)
        return "  \t>>";
    return "";
}

double DecimalValue(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Only a plain decimal number: digits, point, exponent.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.'))
        return 0;
    double v = 0;
    // from_chars takes neither blanks nor a plus sign, which is why both were consumed above. A
    // number out of range, such as 1e999, gives 0.
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc())
        return 0;
    return negative ? -v : v;
}

std::string FixedText(double v, int decimals) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "0";
    return std::string(buf, r.ptr);
}

namespace {

// A value beyond single precision is no coefficient: it reads as absent.
float SingleOrZero(double v) { return std::fabs(v) <= double(FLT_MAX) ? float(v) : 0.0f; }

} // namespace

std::array<float, 3> ReadTdlCoefficients(std::istream& in) {
    std::array<float, 3> k{};
    std::string line;
    while (in && std::getline(in, line)) {
        line = line.substr(0, 499);
        // The key with its "=" takes six characters, so a shorter or equally long line has no
        // value.
        if (line.size() <= 6)
            continue;
        std::string key = line.substr(0, 6);
        for (char& ch : key)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // "k_dl2=1.25" sets k[1] to 1.25; when a key is repeated, the last line wins.
        for (int n = 0; n < 3; ++n)
            if (key == "K_DL" + std::to_string(n + 1) + "=")
                k[size_t(n)] = SingleOrZero(DecimalValue(line.substr(6)));
    }
    return k;
}

} // namespace dlv::metrology
