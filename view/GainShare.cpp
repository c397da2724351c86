/*
 * Moves gain settings between a profile and the gain dialog, for the newer and the older profile
 * type alike. The dialog works with magnitudes plus an inversion flag, while the profile carries
 * the sign in its curve, so each fill takes the sign out and the matching apply puts it back. The
 * curve from the gain-profile window goes straight into the profile without passing through the
 * dialog. The functions keep no state of their own.
 */
#include "GainShare.h"

#include "Ampcurve.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "Settings.h"
#include "KrazDlg.h"

#include <algorithm>
#include <cmath>

namespace dlv {

// Factor 0 means automatic gain here, whatever fGain holds, and ApplyGainDialog turns that 0 back
// into the flag.
void FillGainDialog(CKrazDlg &dlg, const CF4Profile &p, int n) {
    n = std::clamp(n, 0, CKrazDlg::kMaxSamples);
    dlg.m_nGainFactor = int(p.m_header.fGain);
    if (p.m_header.dwFlags & F4F_AUTOGAIN)
        dlg.m_nGainFactor = 0;
    dlg.m_nVertWindow = std::max(p.m_header.nAmpWinSize, 2);
    dlg.m_nHorWindow = std::max(p.m_header.nAmpWinSizeHor, 1);
    dlg.m_bInversion = (p.m_header.dwFlags & F4F_INVERSION) != 0;
    dlg.m_pDepth.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        dlg.m_pDepth[size_t(i)] = int(p.m_depth[i]);
        dlg.m_GainCurve[size_t(i)] = std::fabs(p.m_gain[i]);
    }
    dlg.m_nSamples = n;
}

void ApplyGainDialog(CF4Profile &p, const CKrazDlg &dlg) {
    const int f = dlg.m_nGainFactor;
    auto &h = p.m_header;
    // Both flags are cleared before being set again, so an unticked inversion goes off while the
    // other header flags survive.
    h.dwFlags = (h.dwFlags & ~uint32_t(F4F_INVERSION | F4F_AUTOGAIN)) | (dlg.m_bInversion ? F4F_INVERSION : 0u) |
                (f == 0 ? F4F_AUTOGAIN : 0u);
    h.fGain = float(f);
    h.nAmpWinSize = dlg.m_nVertWindow;
    h.nAmpWinSizeHor = dlg.m_nHorWindow;
    const float sign = dlg.m_bInversion ? -1.0f : 1.0f;
    for (int i = 0; i < std::min(dlg.m_nSamples, int(kMaxSamples)); ++i)
        p.m_gain[i] = sign * float(std::fabs(dlg.m_GainCurve[size_t(i)]));
}

double TakeGainProfileCurve(CF4Profile &p) {
    const int n = std::clamp(p.m_header.nSamples, 0, kMaxSamples);
    double m = 0;
    for (int j = 0; j < n; ++j) {
        p.m_gain[j] = float(acGetGainVal(j, n));
        m = std::max(m, double(p.m_gain[j]));
    }
    if (m < 1)
        m = 1;
    // One common ratio keeps the curve's shape: with a peak of 60000 it is 0.5, so a factor of
    // 20000 becomes 10000.
    if (m > 30000) {
        for (int j = 0; j < n; ++j)
            p.m_gain[j] = float(p.m_gain[j] * (30000 / m));
        m = 30000;
    }
    p.m_header.fGain = float(m);
    p.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    return m;
}

void FillGainDialog(CKrazDlg &dlg, const CGPRProf &o, int n) {
    // The older header has no inversion flag; the sign of Kraz serves instead. Kraz -4 with a
    // factor of -4 shows as 4, inverted.
    const int sign = o.m_header.Kraz < 0 ? -1 : 1;
    dlg.m_nGainFactor = std::abs(int(o.m_header.Kraz));
    dlg.m_nVertWindow = o.m_nAmpWin;
    dlg.m_nHorWindow = o.m_nAmpWinHor;
    dlg.m_bInversion = sign < 0;
    for (int i = 0; i < std::min(n, 512); ++i)
        dlg.m_GainCurve[size_t(i)] = sign * o.m_gain[i];
}

void ApplyGainDialog(CGPRProf &o, const CKrazDlg &dlg) {
    const int sign = dlg.m_bInversion ? -1 : 1;
    // Clamped before narrowing, so 40000 is stored as 32767 instead of wrapping to a negative,
    // inverted gain.
    o.m_header.Kraz = int16_t(std::clamp(sign * dlg.m_nGainFactor, -32768, 32767));
    o.m_nAmpWin = dlg.m_nVertWindow;
    o.m_nAmpWinHor = dlg.m_nHorWindow;
    for (int i = 0; i < std::min(dlg.m_nSamples, 512); ++i)
        o.m_gain[i] = float(std::fabs(dlg.m_GainCurve[size_t(i)]) * sign);
}

// Sums in double and divides once per sample. Without traces the result is all zeros; a negative
// sample count gives an empty vector.
std::vector<float> MeanTrace(CF4Profile &p) {
    const int traces = p.m_header.nTraces, samples = p.m_header.nSamples;
    std::vector<float> mean(size_t(std::max(samples, 0)), 0.0f);
    for (int s = 0; s < samples; ++s) {
        double sum = 0;
        for (int t = 0; t < traces; ++t)
            sum += p.GetSample(t, s);
        mean[size_t(s)] = traces > 0 ? float(sum / traces) : 0.0f;
    }
    return mean;
}

void StoreGainWindowPlace() {
    int out[4] = {};
    // A nonzero result leaves the previously stored place untouched.
    if (acGetWindowParameters(out) != 0)
        return;
    WriteProfileInt("Ampcurve", "WinX", out[0]);
    WriteProfileInt("Ampcurve", "WinY", out[1]);
    WriteProfileInt("Ampcurve", "WinW", out[2]);
    WriteProfileInt("Ampcurve", "WinH", out[3]);
}

} // namespace dlv
