/*
 * Collects per-trace samples into a fixed batch and turns each batch into display texts. AddSample
 * fills the batch and AddTrace sums whole traces beside it; EvaluateLocked takes both, derives the
 * mean trace, its maximum and T1, then the spreads of the batch. Batch data restarts after each
 * evaluation, while the run totals and the mean trace carry over until ResetRuns and Reset clear
 * them. The public methods take the mutex and deliver results only after releasing it.
 */
#include "JitterStats.h"

#include "MetrologyMath.h"

#include <algorithm>
#include <cmath>

namespace dlv::metrology {

namespace {

// "%w.df" with a point whatever the process locale.
std::string Fixed(double v, int width, int decimals) {
    std::string s = FixedText(v, decimals);
    // Pads on the left only: "3.14" at width 5 gains one blank, and a longer text is kept whole.
    if (int(s.size()) < width)
        s.insert(0, size_t(width) - s.size(), ' ');
    return s;
}

} // namespace

// The buffers get their full size once, so the feeding calls index into them without allocating.
CJitterStats::CJitterStats()
    : m_peakValue(kBatch, 0.0f), m_valueAtT1(kBatch, 0.0f), m_peakIndex(kBatch, 0), m_traceSum(kMaxTrace, 0.0f) {}

// The call that finds 300 samples held evaluates them and drops its own sample, so a caller that
// wants it counted must pass it again.
void CJitterStats::AddSample(float peakValue, float valueAtT1, int peakIndex) {
    JitterTexts texts;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_nCount < kBatch) {
            m_peakValue[size_t(m_nCount)] = peakValue;
            m_valueAtT1[size_t(m_nCount)] = valueAtT1;
            m_peakIndex[size_t(m_nCount)] = peakIndex;
            ++m_nCount;
            return;
        }
        if (!EvaluateLocked(texts))
            return;
    }
    // The mutex is not recursive, so a callback that asked for T1() or Runs() under the lock would
    // deadlock.
    if (m_onResult)
        m_onResult(texts);
}

bool CJitterStats::AddTrace(const float* trace, int length) {
    if (!trace || length < 1 || length > kMaxTrace)
        return false;
    std::lock_guard<std::mutex> lk(m_mutex);
    for (int i = 0; i < length; ++i)
        m_traceSum[size_t(i)] += trace[i];
    // The latest length decides how much of the sum is averaged and searched at the next
    // evaluation.
    m_nTraceLength = length;
    ++m_nTracesSummed;
    return true;
}

bool CJitterStats::Evaluate() {
    JitterTexts texts;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!EvaluateLocked(texts))
            return false;
    }
    if (m_onResult)
        m_onResult(texts);
    return true;
}

// The caller must hold m_mutex. Two samples are the least that give a difference between
// neighbours; with fewer, nothing is changed.
bool CJitterStats::EvaluateLocked(JitterTexts& out) {
    const int n = m_nCount;
    if (n < 2 || n > kBatch)
        return false;
    if (m_nTracesSummed > 0) {
        // The mean trace; later traces add to it as one more trace.
        const float k = 1.0f / float(m_nTracesSummed);
        // After 300 traces each sum is multiplied by 1/300 and counts as one trace; 300 more make
        // 301, so the old mean then weighs 1/301.
        for (int i = 0; i < m_nTraceLength; ++i)
            m_traceSum[size_t(i)] *= k;
        m_nTracesSummed = 1;
        float best = 0;
        int g = 0;
        for (int i = 0; i < m_nTraceLength; ++i)
            if (m_traceSum[size_t(i)] > best) {
                best = m_traceSum[size_t(i)];
                g = i;
            }
        m_fMeanMax = best;
        // Index 0 also means that no positive sample was found, so T1 then keeps its previous
        // value.
        if (g > 0)
            m_nT1 = g;
    }
    double sa = 0, st = 0, s1 = 0;
    float maxPeak = m_peakValue[0], minPeak = m_peakValue[0];
    int maxIndex = m_peakIndex[0], minIndex = m_peakIndex[0];
    for (int i = 1; i < n; ++i) {
        // Amplitude and time compare each sample with the one before it, so slow drift adds little
        // to them, while the extremes below cover the whole batch.
        const double da = double(m_peakValue[size_t(i)]) - double(m_peakValue[size_t(i - 1)]);
        const double dt = double(m_peakIndex[size_t(i)]) - double(m_peakIndex[size_t(i - 1)]);
        const double d1 = double(m_valueAtT1[size_t(i)]) - double(m_fMeanMax);
        sa += da * da;
        st += dt * dt;
        s1 += d1 * d1;
        maxPeak = std::max(maxPeak, m_peakValue[size_t(i)]);
        minPeak = std::min(minPeak, m_peakValue[size_t(i)]);
        maxIndex = std::max(maxIndex, m_peakIndex[size_t(i)]);
        minIndex = std::min(minIndex, m_peakIndex[size_t(i)]);
    }
    // Avoids a division by zero when the largest peak is 0.
    if (maxPeak == 0)
        maxPeak = 1;
    // Spread relative to the largest peak: 200 and 190 give 0.05, shown as 5.0 %. For time,
    // indices 100 to 105 give 5/511, shown as 0.98 %.
    const double a = (double(maxPeak) - double(minPeak)) / double(maxPeak);
    const double t = double(maxIndex - minIndex) / 511.0; // whatever the trace length
    // The averages divide the running sums by this count, so runs of 5 % and 7 % show 6.00.
    m_dRuns += 1;
    m_dSumAmplitude += a;
    m_dSumTime += t;
    const double t1Rms = std::sqrt(s1 / n);
    out = {
        {1346, Fixed(a * 100, 5, 1)},
        {1355, std::to_string(int(m_dRuns))},
        {1353, Fixed(m_dSumAmplitude * 100 / m_dRuns, 5, 2)},
        {1347, Fixed(t * 100, 5, 2)},
        {1354, Fixed(m_dSumTime * 100 / m_dRuns, 5, 2)},
        {1348, Fixed(std::sqrt(sa / (n - 1)), 5, 2)},
        {1349, Fixed(std::sqrt(st) / (n - 1), 5, 2)},
        // No positive mean maximum: no percentage to give.
        {1350, m_fMeanMax > 0 ? Fixed(t1Rms * 100 / double(m_fMeanMax), 5, 1) : std::string("-")},
        {1351, Fixed(t1Rms, 5, 2)},
    };
    // Only the count is cleared; the old values are overwritten as the next batch fills.
    m_nCount = 0;
    return true;
}

// Returns T1 to -1, which OnMeasure reads as not yet chosen. The run totals stay, so a fresh
// measurement calls ResetRuns as well.
void CJitterStats::Reset() {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_nCount = 0;
    m_nT1 = -1;
    std::fill(m_peakValue.begin(), m_peakValue.end(), 0.0f);
    std::fill(m_valueAtT1.begin(), m_valueAtT1.end(), 0.0f);
    std::fill(m_peakIndex.begin(), m_peakIndex.end(), 0);
    std::fill(m_traceSum.begin(), m_traceSum.end(), 0.0f);
    m_nTracesSummed = 0;
}

void CJitterStats::ResetRuns() {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_dRuns = m_dSumAmplitude = m_dSumTime = 0;
}

int CJitterStats::T1() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_nT1;
}

void CJitterStats::SetT1(int t1) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_nT1 = t1;
}

int CJitterStats::Count() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_nCount;
}

double CJitterStats::Runs() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_dRuns;
}

// Covers the same ids that an evaluation writes, so no earlier result stays visible after a reset.
JitterTexts CJitterStats::ZeroTexts() {
    JitterTexts t;
    for (int id : {1346, 1347, 1348, 1349, 1350, 1351, 1353, 1354})
        t.emplace_back(id, "0.00");
    t.emplace_back(1355, "0");
    return t;
}

} // namespace dlv::metrology
