#pragma once
// The jitter statistics without a window: batches of up to 300 samples of a
// trace's peak (value and index) and of its value at one fixed sample T1,
// with the sum of the traces for their mean, and the evaluation of a batch
// into the texts of the result fields. No Qt.
//
// Threads: AddSample and AddTrace come from the acquisition worker while the
// window's thread resets and evaluates; everything is taken under one lock.
// The result of an evaluation goes to m_onResult, called outside the lock
// on the thread that evaluated.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dlv::metrology {

// The result fields by control id, each with its text.
using JitterTexts = std::vector<std::pair<int, std::string>>;

class CJitterStats {
public:
    static constexpr int kBatch = 300;
    static constexpr int kMaxTrace = 16384;

    CJitterStats();
    // Stores one sample while fewer than 300 are held; with 300 held it
    // evaluates the batch instead and stores nothing.
    void AddSample(float peakValue, float valueAtT1, int peakIndex);
    // Adds a trace into the sum; false for a length outside 1..16384 or no trace.
    bool AddTrace(const float* trace, int length);
    // Evaluates the batch (2..300 samples) and starts the next; false when
    // there were too few samples.
    bool Evaluate();
    // Count, T1 and the arrays and the sum cleared.
    void Reset();
    // The run count and the sums of all evaluations cleared.
    void ResetRuns();
    int T1() const;
    void SetT1(int t1);
    int Count() const;
    double Runs() const;
    // The fields shown after a reset.
    static JitterTexts ZeroTexts();

    std::function<void(const JitterTexts&)> m_onResult;

private:
    bool EvaluateLocked(JitterTexts& out);
    mutable std::mutex m_mutex;
    int m_nCount = 0;
    std::vector<float> m_peakValue, m_valueAtT1;
    std::vector<int> m_peakIndex;
    int m_nT1 = -1;
    double m_dRuns = 0, m_dSumAmplitude = 0, m_dSumTime = 0;
    std::vector<float> m_traceSum;
    int m_nTracesSummed = 0;
    int m_nTraceLength = 511;
    float m_fMeanMax = 0;
};

} // namespace dlv::metrology
