#include "ScriptSteps.h"

#include "F4Profile.h"
#include "GPRProf.h"
#include "ParallelTeam.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace dlv {

namespace {

using R = ScriptStepResult;

// f(trace) over the traces, on the team when the samples are in memory.
template <class F> void EachTrace(const ScriptStepTarget& t, F&& f) {
    const auto one = [&](int i) {
        f(i);
        if (t.progress)
            t.progress(i);
    };
    if (t.parallel)
        TeamFor(t.traces, one);
    else
        for (int i = 0; i < t.traces; ++i)
            one(i);
}

// 186, 187: the samples above or below a depth cut away.
template <bool kAbove>
R Crop(const ScriptStepTarget& t, const double* p, int) {
    CF4Profile* f = t.native;
    CGPRProf* o = t.old;
    const bool cut = f ? (kAbove ? f->CropAbove(int(p[0])) : f->CropBelow(int(p[0])))
                       : (kAbove ? o->CropAbove(int(p[0])) : o->CropBelow(int(p[0])));
    if (!cut)
        return R::Done;
    if (f)
        f->CalcDepthScale();
    else
        o->BuildDepthTable();
    return R::Resized;
}

// 273, 32808: a filter's coefficients convolved along the traces, or along
// the sample rows when p[3] says so.
R Convolve(const ScriptStepTarget& t, const double* p, int n) {
    const int count = int(p[0]);
    // The count names coefficients the step must hold.
    if (count < 1 || count > n - 4)
        return R::Refused;
    const std::vector<double> coef(p + 4, p + n);
    CF4Profile* f = t.native;
    if (!f) {
        for (int i = 0; i < t.traces; ++i)
            t.old->Convolve(i, coef.data(), count, 1);
    } else if (p[3] != 0) {
#pragma omp parallel for schedule(static) if (t.parallel)
        for (int s = 0; s < t.samples; ++s)
            f->ConvolveSampleRow(s, coef.data(), count, 1);
    } else {
#pragma omp parallel for schedule(static) if (t.parallel)
        for (int i = 0; i < t.traces; ++i)
            f->ConvolveTrace(i, coef.data(), count, 1);
    }
    return R::Done;
}

// 32808 while recording: the taps clamped to the trace, always along it.
R LiveBandPass(const ScriptStepTarget& t, const double* p, int) {
    const int taps = std::clamp(int(p[0]), 0, kMaxSamples);
    std::vector<double> coef(p + 4, p + 4 + kMaxSamples);
    t.native->ConvolveTrace(0, coef.data(), taps, 1);
    return R::Done;
}

// 32797: permittivity and first-arrival threshold.
R Permittivity(const ScriptStepTarget& t, const double* p, int) {
    if (CF4Profile* f = t.native) {
        f->m_header.fEpsilon = float(p[0]);
        if (float(p[1]) != f->m_header.fThreshold) {
            f->m_header.fThreshold = float(p[1]);
            f->m_header.dwFlags &= ~uint32_t(0x204 | 0x8);
            f->CalcFirstArrival();
        }
        f->CalcDepthScale();
    } else {
        CGPRProf& o = *t.old;
        o.m_header.Er10 = int16_t(int(p[0] * 10));
        if (int(p[1]) != o.m_nThreshold) {
            o.m_nThreshold = int(p[1]);
            o.m_header.FirstArrivalState = 0;
            o.FindDirectWave();
        }
        o.BuildDepthTable();
    }
    return R::Done;
}

// 32802: levels and both palettes.
R Palette(const ScriptStepTarget& t, const double* p, int n) {
    // Too short a palette step is passed over without a word.
    if (n < 514)
        return R::Done;
    if (CF4Profile* f = t.native) {
        f->m_header.nBlackPercent = int(p[0]);
        f->m_header.nWhitePercent = int(p[1]);
        for (int i = 0; i < 256; ++i) {
            f->m_palette16[i] = uint16_t(int(p[2 + i]));
            f->m_palette[i] = uint32_t(int64_t(p[258 + i]));
        }
    } else {
        CGPRProf& o = *t.old;
        o.m_nBlack = int(p[0]);
        o.m_nWhite = int(p[1]);
        for (int i = 0; i < 256; ++i) {
            o.m_palette16[i] = uint16_t(int(p[2 + i]));
            o.m_palette[i] = uint32_t(int64_t(p[258 + i]));
        }
    }
    return R::Done;
}

R Envelope(const ScriptStepTarget& t, const double*, int) {
    if (t.native)
        EachTrace(t, [&](int i) { t.native->EnvelopeTrace(i); });
    else
        EachTrace(t, [&](int i) { t.old->Envelope(i); });
    return R::Done;
}

// 32809: the inverse filter's amplitudes and complex response, 32769 bins
// each. The older profile has no spectral filter of its own.
R InverseFilter(const ScriptStepTarget& t, const double* p, int) {
    constexpr int kBins = 32769;
    std::vector<double> amp(p + 1, p + 1 + kBins);
    std::vector<std::complex<double>> response(kBins);
    for (int k = 0; k < kBins; ++k)
        response[size_t(k)] = {p[32770 + k], p[65539 + k]};
    if (CF4Profile* f = t.native) {
#pragma omp parallel for schedule(static) if (t.parallel)
        for (int i = 0; i < t.traces; ++i)
            f->FilterTraceSpectrum(i, response.data(), amp.data(), 1);
    }
    return R::Done;
}

R Median(const ScriptStepTarget& t, const double* p, int) {
    const int w = int(p[0]);
    if (t.native)
        EachTrace(t, [&](int i) { t.native->MedianFilterTrace(w, i); });
    else
        EachTrace(t, [&](int i) { t.old->MedianFilter(w, i); });
    return R::Done;
}

R Trend(const ScriptStepTarget& t, const double* p, int) {
    const int order = int(p[0]);
    if (t.native)
        EachTrace(t, [&](int i) { t.native->RemoveTrend(i, order); });
    else
        EachTrace(t, [&](int i) { t.old->RemoveTrend(i, order); });
    return R::Done;
}

// Only on traces that are not spectra.
R Aperture(const ScriptStepTarget& t, const double*, int) {
    if (t.native ? t.native->GetDataMode() == 0 : !t.old->m_bSpectrum) {
        if (t.native)
            t.native->SyntheticAperture(0);
        else
            t.old->SyntheticAperture(0);
    }
    return R::Done;
}

R Smooth(const ScriptStepTarget& t, const double*, int) {
    t.native ? t.native->Smooth() : t.old->Smooth();
    return R::Done;
}

R Sharpen(const ScriptStepTarget& t, const double*, int) {
    t.native ? t.native->Sharpen() : t.old->SharpenContours();
    return R::Done;
}

// Null replays: the view's own steps (colour levels and the shown profile,
// the user applet, the gain curve, background removal with the view's
// window setting, the image size); null live: not done while recording, or
// the engine's settings steps (263, 269, 32798, 32802). A row's last part,
// when given, is the view's menu command of the step.
constexpr ScriptStep kSteps[] = {
    {186, 71140, 1, &Crop<true>, nullptr, 0},
    {187, 71141, 1, &Crop<false>, nullptr, 0},
    {263, 263, 3, nullptr, nullptr, 0},
    {269, 71142, 0, nullptr, nullptr, 0},
    {273, 71143, 4, &Convolve, nullptr, 0},
    {32797, 71144, 2, &Permittivity, nullptr, 0},
    {32798, 71145, 0, nullptr, nullptr, 0},
    {32802, 71146, 0, &Palette, nullptr, 0},
    {32806, 71147, 1, nullptr, nullptr, 0},
    {32807, 71148, 0, &Envelope, &Envelope, -1, {51913, StepOption::None, StepProgress::Traces}},
    {32808, 71149, 4, &Convolve, &LiveBandPass, 16388},
    {32809, 71150, 98308, &InverseFilter, &InverseFilter, 98308},
    {32811, 71151, 1, &Median, &Median, 1,
     {51914, StepOption::MedianWindow, StepProgress::TracesPerThreadPlusOne, true}},
    {32812, 71152, 1, &Trend, &Trend, 1, {51915, StepOption::TrendOrder, StepProgress::TracesPerThread, true}},
    {32813, 71153, 0, &Aperture, nullptr, 0},
    {32863, 71154, 0, &Smooth, nullptr, 0, {51917}},
    {32865, 71155, 0, &Sharpen, nullptr, 0, {51918}},
    {32877, 71156, 5, nullptr, nullptr, 0},
};

} // namespace

std::span<const ScriptStep> ScriptSteps() { return kSteps; }

const ScriptStep* FindScriptStep(int id) {
    for (const ScriptStep& s : kSteps)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace dlv
