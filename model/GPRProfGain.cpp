/*
 * Turns raw samples into what is drawn: a gain table, gained values and their range, a depth table
 * and a palette. SetGain fills m_gain from a fixed law or, for gain 0, from the amplitudes
 * themselves. RefreshTraceGain redoes that automatic table as readers move between traces, so the
 * methods that multiply by m_gain call it first. FindDirectWave changes the header state on which
 * BuildDepthTable branches, so depths built earlier must be built again after it.
 */
#include "GPRProf.h"

#include "NumText.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dlv {
namespace {

constexpr const char* kDefaultColorGPRProfGain = "DefaultColor";

int ISqrtGPRProfGain(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }

} // namespace

void CGPRProf::RefreshTraceGain(int trace) {
    if (m_bInFile || trace == m_nCachedTrace)
        return;
    m_nCachedTrace = trace;
    if (m_header.Kraz == 0) {
        // Raised before SetGain so that a gain taken over the whole profile is kept rather than
        // rescanned for each trace. SetGain drops the flag as it ends, so calling SetGain(0, 0)
        // directly does rescan.
        m_bGainCurrent = true;
        SetGain(0, 0);
    }
}

bool CGPRProf::SetGain(int gain, int type) {
    m_header.Kraz = int16_t(std::clamp(gain, -32768, 32767));
    const int ns = std::clamp<int>(m_header.NSample, 0, 512);
    if (gain == 1) {
        for (int i = 0; i < ns; ++i)
            m_gain[i] = 1.0f;
    } else if (gain != 0) {
        const double s = gain < 0 ? -1.0 : 1.0;
        const double g = gain - s;
        // Linear law from s at the first sample to the full gain at the last: gain 11 over 101
        // samples gives 1 + 50 * 10 / 100 = 6 at sample 50. A gain of -1 has g = 0 and yields -1
        // throughout.
        if (type == 0) {
            const int n = std::max(ns, 2);
            for (int i = 0; i < 512; ++i)
                m_gain[i] = float(i * g / (n - 1) + s);
        } else if (type == 1) {
            m_nStride = std::max(m_nStride, 256);
            for (int i = 0; i < 512; ++i)
                m_gain[i] = float(s * std::exp(i * std::log(std::fabs(g) + 1.0) / m_nStride));
        }
    } else {
        const int T = m_nCachedTrace;
        if (T < 0)
            return false;
        int start = (m_header.FirstArrivalState == 2 && m_header.FirstArrival > 0) ? m_header.FirstArrival : 0;
        const int win = m_nAmpWin;
        const int half = std::max((win - 1) / 2, 0);
        // Window weights are in twelfths: flat below 13 samples, a half sine from there on.
        std::vector<int> w(size_t(std::max(win, 1)), 12);
        if (win >= 13)
            for (int m = 0; m < win; ++m)
                w[size_t(m)] = int(12 * std::sin(m * m_dPi / win));
        std::vector<int> env(512, 0);
        bool compute = true;
        // The unsigned comparison also sends a negative width to the whole-profile branch. A width
        // below the trace count gives each trace its own gain.
        if (unsigned(m_nAmpWinHor) < unsigned(m_nTraces)) {
            if (m_header.ShiftActive == 0 && m_header.FirstArrivalState != 2) {
                int found = 0;
                for (int k = start; k < ns; ++k)
                    if (GetSample(T, k) >= m_nThreshold) {
                        found = k;
                        break;
                    }
                start = found;
                for (int k = 0; k < start; ++k)
                    env[size_t(k)] = m_nThreshold;
            }
            // Widths 0 to 2 give hh = 0 and use this trace alone; 3 and 4 reach one trace to
            // either side.
            const int hh = (m_nAmpWinHor - 1) / 2;
            if (hh == 0) {
                for (int k = start; k < ns; ++k)
                    env[size_t(k)] = std::abs(int(GetSample(T, k)));
            } else {
                const int nh = m_nAmpWinHor;
                std::vector<int> v(size_t(nh), 12);
                if (win > 2)
                    for (int m = 0; m < nh; ++m)
                        v[size_t(m)] = int(12 * std::sin(m * m_dPi / nh));
                const int t0 = std::max(T - hh, 0), t1 = std::min(T + hh, m_nTraces - 1);
                for (int t = t0; t <= t1; ++t)
                    for (int k = start; k < ns; ++k)
                        env[size_t(k)] =
                            std::max(env[size_t(k)], std::abs(int(GetSample(t, k))) * v[size_t(t - T + hh)]);
                for (int k = 0; k < ns; ++k)
                    env[size_t(k)] /= 12;
                if (m_bInFile)
                    LoadCache(T);
            }
            for (int k = ns - 1; k >= 0; --k) {
                // The centre sample enters at full weight, since its truncated sine weight can be
                // 11. With e in twelfths, a lone peak of 2000 gives e = 24000 and a gain of 50,
                // lifting it to 100000. The floor of 12 prevents division by zero on silent
                // traces.
                int e = 12 * env[size_t(k)];
                for (int m = -half; m <= half; ++m)
                    if (k + m >= 0 && k + m <= ns - 1)
                        e = std::max(e, env[size_t(k + m)] * w[size_t(m + half)]);
                e = std::max(e, 12);
                m_gain[k] = float(1.2e6 / e);
            }
        } else if (!m_bGainCurrent) {
            int first = ns;
            for (int t = 0; t < m_nTraces; ++t)
                for (int k = 0; k < ns; ++k) {
                    const int v = GetSample(t, k);
                    env[size_t(k)] = std::max(env[size_t(k)], std::abs(v));
                    if (v >= m_nThreshold && k < first)
                        first = k;
                }
            if (first == ns || m_header.ShiftActive != 0 || m_header.FirstArrivalState == 2)
                first = 0;
            for (int k = 0; k < first; ++k)
                env[size_t(k)] = m_nThreshold;
            start = first;
            for (int k = ns - 1; k >= 0; --k) {
                int e = 0;
                for (int m = -half; m <= half; ++m)
                    if (k + m >= 0 && k + m <= ns - 1)
                        e = std::max(e, env[size_t(k + m)]);
                e = std::max(e, 12);
                m_gain[k] = float(1.2e6 / e);
            }
        } else {
            compute = false;
        }
        // Samples ahead of the first arrival stay unamplified. When the table is being reused,
        // nothing is overwritten.
        if (compute)
            for (int k = 0; k < std::min(start, 512); ++k)
                m_gain[k] = 1.0f;
    }
    m_bGainCurrent = false;
    if (m_nInversion < 0)
        for (int i = 0; i < ns; ++i)
            m_gain[i] = -std::fabs(m_gain[i]);
    return true;
}

int CGPRProf::GetGainedSample(int trace, double x) {
    if (x < 0 || x > m_nStride - 1)
        return 0;
    RefreshTraceGain(trace);
    const int i = int(x);
    double r = double(m_gain[i]) * GetSample(trace, i);
    // Interpolates between gained values, not between raw ones. A whole x never reads i + 1, so
    // the last sample is allowed.
    if (x > i)
        r += (x - i) * (double(m_gain[i + 1]) * GetSample(trace, i + 1) - r);
    return SaturateToInt(r);
}

int CGPRProf::GetDisplayValue(int trace, int sample) {
    if (sample < 0 || sample >= m_nStride)
        return 0;
    RefreshTraceGain(trace);
    return SaturateToInt(double(GetSample(trace, sample)) * m_gain[sample]);
}

bool CGPRProf::UpdateAmplitudeRange() {
    int lo = 100000, hi = -100000;
    // Starts from a fresh automatic gain, because the data may differ from what the present table
    // was built on.
    if (m_header.Kraz == 0)
        SetGain(0, 0);
    const int ns = m_header.NSample;
    for (int t = 0; t < m_nTraces; ++t) {
        RefreshTraceGain(t);
        for (int k = 0; k < ns; ++k) {
            const int v = k < m_nStride ? SaturateToInt(double(GetSample(t, k)) * m_gain[k]) : 0;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    m_nMin = lo;
    m_nMax = hi;
    m_bSigned = lo < 0 && hi > 0;
    return lo != hi;
}

bool CGPRProf::BuildDepthTable() {
    const GprProfHeader& h = m_header;
    if (h.TimeRange == 0 || h.Er10 == 0 || h.NSample == 0) {
        std::memset(m_depth, 0, sizeof m_depth);
        return false;
    }
    m_nStride = std::max(m_nStride, 256);
    // Zero was refused above, so this catches negative values. h refers to the same header and
    // sees the corrected number.
    if (m_header.Er10 < 1)
        m_header.Er10 = 1;
    double d = h.TimeRange * 150.0 / m_nStride;
    if (h.FirstArrivalState == 0) {
        // Right triangle with La / 20 as one leg and the path as hypotenuse. La = 100 gives h2 =
        // 25: a path of 13 yields depth 12, while a path of 3 is shorter than the leg and yields
        // -4.
        const int h2 = h.La * h.La / 400;
        for (int i = 0; i < 512; ++i) {
            const double p2 = (i * d) * (i * d) / (10.0 * h.Er10);
            m_depth[i] = h2 > p2 ? -int(std::sqrt(h2 - p2)) : int(std::sqrt(p2 - h2));
        }
    } else {
        d /= std::sqrt(10.0 * h.Er10);
        if (h.ShiftActive != 0) {
            for (int i = 0; i < 512; ++i)
                m_depth[i] = int((i + h.Shift) * d);
        } else {
            const int fa = h.FirstArrival;
            for (int i = 0; i < 512; ++i)
                m_depth[i] = i < fa ? 0 : int((i - fa) * d);
        }
    }
    return true;
}

void CGPRProf::FindDirectWave() {
    if (m_header.FirstArrivalState != 0 || m_header.ShiftActive != 0)
        return;
    FlushCache();
    int64_t sum = 0;
    int n = 0;
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    for (int t = 0; t < m_nTraces; ++t) {
        if (!GetTrace(t, buf.data()))
            continue;
        // Only the first sample reaching the threshold counts, and traces that never reach it stay
        // out of the average.
        for (int k = 0; k < m_nStride; ++k)
            if (buf[size_t(k)] >= m_nThreshold) {
                sum += k;
                ++n;
                break;
            }
    }
    if (n < 1)
        return;
    m_header.FirstArrival = int16_t(sum / n);
    if (m_header.TimeRange == 0)
        m_header.TimeRange = 1;
    m_header.FirstArrivalState = 1;
    // Integer arithmetic from left to right: FirstArrival 60, La 100, Er10 90, stride 512 and
    // TimeRange 50 give 100 * 9 * 512 / 300 / 50 = 30, hence 60 - 30 + 1 = 31.
    m_header.ZeroSample = int16_t(m_header.FirstArrival -
                                  m_header.La * ISqrtGPRProfGain(m_header.Er10) * m_nStride / 300 / m_header.TimeRange + 1);
}

bool CGPRProf::LoadColorTable() {
    // A failed load resets the name, so the next test supplies the grey palette.
    if (m_strColorTable != kDefaultColorGPRProfGain && !LoadColorSetPalette(m_strColorTable, m_palette, m_palette16))
        m_strColorTable = kDefaultColorGPRProfGain;
    if (m_strColorTable == kDefaultColorGPRProfGain)
        MakeGreyPalette(m_palette, m_palette16);
    m_bPalette555 = false;
    return true;
}

void CGPRProf::SetPalette555(bool b555) {
    // Converting a table already in the requested format would scramble it, so the flag must
    // always match m_palette16.
    if (b555 == m_bPalette555)
        return;
    ConvertPalette16(m_palette16, b555);
    m_bPalette555 = b555;
}

} // namespace dlv
