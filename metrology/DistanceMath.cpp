/*
 * Holds the numeric steps of the distance measurement: finding peaks and zero crossings in a
 * trace, reading calibration text and applying it, turning horn antenna edges into a thickness,
 * fitting a parabola and averaging. Apart from the ring average, the functions keep no state
 * between calls. Positions are sample indices, fractional where a crossing is interpolated.
 * CalFilePath and ReadCalFile supply the table and coefficients that ApplyCalibration uses. Input
 * that can't be worked with gives a neutral result, such as 0, the unchanged value or false,
 * rather than an exception.
 */
#include "DistanceMath.h"

#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace dlv::metrology {

// Climbs from start to a nearby maximum with a window L < M < R. For {0, 1, 3, 2, 0} and start 1,
// the right neighbour is higher, so M moves to 2, where both sides are lower, and 2 is returned.
// The result is -1 when the climb runs into an end or the trace is flat, and -8 for no trace.
int FindLocalPeak(const float* t, int start, int n) {
    if (!t)
        return -8;
    if (n < 3)
        return -1;
    const int last = n - 1;
    // Start is pulled inside the trace so that both neighbours exist.
    int M = std::min(std::max(start, 1), n - 2);
    int L = std::max(M - 1, 0), R = std::min(M + 1, last);
    // Every step moves the window or widens it, so 4 n steps are plenty.
    for (int steps = 0; steps < 4 * n && M > 0 && M < last; ++steps) {
        // A step can take R past the end or L below 0 only as M itself reaches that end, and the
        // loop condition stops before they are read.
        const float c = t[M], l = t[L], r = t[R];
        if (c == r) {
            if (l == c) {
                L = std::max(L - 1, 0);
                R = std::min(R + 1, last);
                if (L == 0 && R == last)
                    return -1;
            } else if (c > l) {
                M = R; // a plateau keeps its start in L
                R = R + 1;
            } else {
                M = L;
                L = L - 1;
                R = std::min(M + 1, last);
            }
        } else if (r > c) {
            if (l == c) {
                M = R;
                R = R + 1;
                L = std::max(M - 1, 0);
            } else if (c > l) {
                L = M;
                M = R;
                R = R + 1;
            } else if (l > r || R == last) {
                // In a dip the search climbs the higher side. With R on the last sample only the
                // left can still hold a peak.
                M = L;
                L = L - 1;
                R = M + 1;
            } else {
                M = R;
                R = R + 1;
                L = M - 1;
            }
        } else {
            if (l == c) {
                if (--L < 0)
                    return M;
            } else if (c > l) {
                // A wide window means a plateau was crossed, and its middle is taken: {0, 2, 2, 2,
                // 0} ends with L = 0 and R = 4 and gives 2.
                if (R - L > 3)
                    M = (R + L) / 2;
                return M;
            } else {
                R = M;
                M = L;
                L = L - 1;
            }
        }
    }
    return -1;
}

float FindEdgePosition(const float* t, int start, int end, bool horn) {
    if (!t)
        return 0;
    if (horn) {
        if (start <= 1)
            return 0;
        // Walks back to the bottom of the dip before start: c is the last sample seen to rise to
        // its right, n the first with a higher one on its left. The result lies halfway between
        // the dip's middle and start. For {5, 4, 1, 1, 3, 6} from 5, c = 3 and n = 2 give 2.5,
        // then 3.75.
        int c = 0;
        for (int n = start; n >= 2; --n) {
            if (n + 1 < end && t[n + 1] > t[n])
                c = n;
            if (t[n - 1] > t[n])
                return ((float(c + n)) * 0.5f + float(start)) * 0.5f;
        }
        return 0;
    }
    if (start < 0 || start >= end || t[start] < 0)
        return 0;
    int p = 0;
    float v = 0, result = 0;
    for (int i = start; i < end - 1 && t[i] >= 0; ++i) {
        if (t[i] > 0) {
            p = i;
            v = t[i];
        } else {
            result = float(i);
        }
        // The line is drawn from the last positive sample p, so zeros in between don't bend it:
        // {3, -1} from 0 gives 0.75. Without a crossing, the last zero sample is returned, or 0.
        if (t[i + 1] < 0)
            return float(p) + float(i + 1 - p) * v / (v - t[i + 1]);
    }
    return result;
}

// Goes back from p over non-negative samples, not below lower, to where the wave rose through
// zero. With w[5] = 3 and w[4] = -1, the result is 5 - 3/4 = 4.25. If no crossing is found, p
// itself comes back.
float UpwardCrossingBefore(const float* w, int p, int lower) {
    if (!w || p < 1)
        return float(std::max(p, 0));
    for (int i = p; i > lower && i > 0 && w[i] >= 0; --i) {
        if (w[i] == 0)
            return float(i);
        if (w[i - 1] < 0)
            return float(i) - w[i] / (w[i] - w[i - 1]);
    }
    return float(p);
}

namespace {

// As "%f" of scanf: blanks, then a number; the position after it, or null.
const char* ScanFloat(const char* s, const char* end, float& out) {
    while (s < end && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    // std::from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand.
    // It ignores the locale, so the decimal mark is a point.
    if (s < end && *s == '+')
        ++s;
    const auto r = std::from_chars(s, end, out, std::chars_format::general);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// Only the line is raised to upper case, so the prefix must be given in capitals.
bool StartsWithNoCase(const std::string& line, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

void ReadCalText(std::istream& in, CalValues& v, int maxRows) {
    v.rost = 0;
    v.table.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 499)
            line.resize(499);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // A key with a value ("U=5") and a pair ("1 2") both need at least three characters.
        if (line.size() <= 2)
            continue;
        const auto intAfter = [&](size_t k) { return std::atoi(line.c_str() + k); };
        if (StartsWithNoCase(line, "A1=")) {
            v.firstAmp = intAfter(3);
            continue;
        }
        if (StartsWithNoCase(line, "A2=")) {
            v.lastAmp = intAfter(3);
            continue;
        }
        if (StartsWithNoCase(line, "U=")) {
            v.uklon = intAfter(2);
            continue;
        }
        if (StartsWithNoCase(line, "D1=")) {
            v.rost = intAfter(3);
            continue;
        }
        float n[5] = {};
        int count = 0;
        const char* p = line.data();
        const char* end = line.data() + line.size();
        while (count < 5 && (p = ScanFloat(p, end, n[count])))
            ++count;
        // The count of numbers decides the meaning: two make a table row, three or more are
        // coefficients. Reaching maxRows ends the reading, so lines after that row have no effect.
        if (count == 2) {
            v.table.push_back({n[0], n[1]});
            if (int(v.table.size()) >= maxRows)
                return;
        } else if (count >= 3) {
            v.pol[0] = n[0];
            v.pol[1] = n[1];
            v.pol[2] = n[2];
            // Without a non-zero fifth number there is no cubic term, and the fourth is the
            // reference: "1 2 3 500" gives {1, 2, 3, 0, 500}. Three numbers alone leave pol[4] as
            // it was.
            if (count == 5 && n[4] != 0) {
                v.pol[3] = n[3];
                v.pol[4] = n[4];
            } else {
                v.pol[3] = 0;
                if (count >= 4 && n[3] != 0)
                    v.pol[4] = n[3];
            }
        }
    }
}

bool ReadCalFile(const std::string& path, CalValues& v, int maxRows) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    ReadCalText(in, v, maxRows);
    return true;
}

std::string CalFilePath(const std::string& antennaName) {
    // The name comes from the device: only its last component, never a folder.
    std::string name = antennaName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    if (name == "." || name == "..")
        name.clear();
    std::string dir = ProgramDir();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + name + ".cal";
}

float ApplyCalibration(float x, int type, const std::vector<CalPair>& table, const float pol[5], bool* undefined) {
    if (undefined)
        *undefined = false;
    if (type == 0) {
        float a = 0, b = 0, c = 0, d = 0;
        // Takes the first row measured at or above x, so rows must ascend, and interpolates from
        // the row before it, or from zero for the first. With true 10 and 20 measured as 12 and
        // 24, x = 18 gives 10 * 6 / 12 + 10 = 15. Past the last row x is returned unchanged.
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].measuredDistance < x)
                continue;
            a = table[i].trueDistance;
            b = table[i].measuredDistance;
            if (i > 0) {
                d = table[i - 1].trueDistance;
                c = table[i - 1].measuredDistance;
                if (c == 0)
                    c = d;
            }
            break;
        }
        if (b == 0)
            b = a;
        if (b > 0 && b > c)
            return (a - d) * (x - c) / (b - c) + d;
        return x;
    }
    if (type == 1) {
        if (pol[4] == 0) {
            if (undefined)
                *undefined = true;
            return x;
        }
        // e is x as a percentage of pol[4], and the polynomial's result is added in hundredths.
        // With x = 2, pol[4] = 4 and the others {1, 0.1, 0, 0}, e = 50 and the result is 2.06.
        const float e = x * 100 / pol[4];
        return x + 0.01f * (pol[0] + pol[1] * e + pol[2] * e * e + pol[3] * e * e * e);
    }
    return x;
}

float HornThickness(float T, int sampleCount, float B, float permittivity, float ref, float edge1, float edge2,
                    float divisor) {
    if (sampleCount <= 0 || T <= 0 || permittivity <= 0 || divisor <= 0)
        return 0;
    const float dt = T / float(TraceStride(sampleCount));
    const float v = 0.15f / std::sqrt(permittivity);
    // Shifts the edges so that one at ref has travelled exactly B * 0.0005. As h below is that
    // length squared, such an edge has depth 0.
    const float k = B * 0.0005f / (v * dt);
    const float t1 = (edge1 - ref + k) * dt, t2 = (edge2 - ref + k) * dt;
    const float h = B * B * 2.5e-7f;
    const auto leg = [&](float t) {
        const float a = (v * t) * (v * t);
        return h > a ? 0.0f : std::sqrt(a - h);
    };
    const float d1 = leg(t1), d2 = leg(t2);
    // Written as a negation so that NaN is turned away as well.
    if (!(d1 > 0) || !(d2 > 0))
        return 0;
    return (d2 - d1) / divisor;
}

// Fits y = A x² + B x + C with both axes scaled by 0.001, so the coefficients belong to the scaled
// values: x of 0, 1000, 2000 with y of 0, 1000, 4000 gives A = 1, B = 0, C = 0. On false the
// outputs are untouched.
bool FitParabola(const float xIn[3], const float yIn[3], float& A, float& B, float& C) {
    const float x1 = xIn[0] * 0.001f, x2 = xIn[1] * 0.001f, x3 = xIn[2] * 0.001f;
    const float y1 = yIn[0] * 0.001f, y2 = yIn[1] * 0.001f, y3 = yIn[2] * 0.001f;
    if (x1 == x2 || x1 == x3 || x2 == x3)
        return false;
    const float q = (x3 - x1 - x2) * x3 + x2 * x1;
    if (q == 0)
        return false;
    const float a = (y3 - ((y2 - y1) * x3 + y1 * x2 - y2 * x1) / (x2 - x1)) / q;
    B = (y2 - y1) / (x2 - x1) - (x2 + x1) * a;
    C = (y1 * x2 - y2 * x1) / (x2 - x1) + a * x1 * x2;
    A = a;
    return true;
}

bool CRingAverage::Allocate(int capacity) {
    m_items.clear();
    // Stays 0 until the storage exists, and Push does nothing at that capacity.
    m_capacity = 0;
    if (capacity <= 0) {
        Reset();
        return false;
    }
    m_items.assign(size_t(capacity), 0.0f);
    m_capacity = capacity;
    Reset();
    return true;
}

void CRingAverage::Reset() {
    m_sum = 0;
    m_writeIndex = 0;
    m_filled = 0;
    // The zeros matter: Push subtracts the slot it overwrites even before the ring has filled.
    std::fill(m_items.begin(), m_items.end(), 0.0f);
}

int CRingAverage::Push(float x) {
    if (m_capacity <= 0)
        return m_filled;
    if (m_writeIndex < 0 || m_writeIndex >= m_capacity)
        m_writeIndex = 0;
    // The oldest value leaves the sum as the new one enters, so no loop is needed. With capacity
    // 3, pushing 1, 2, 3, 4 leaves a sum of 9 and returns 3, the number of values to divide by.
    m_sum -= m_items[size_t(m_writeIndex)];
    m_items[size_t(m_writeIndex)] = x;
    m_sum += x;
    ++m_writeIndex;
    if (m_filled < m_capacity)
        ++m_filled;
    return m_filled;
}

} // namespace dlv::metrology
