#pragma once
// The live distance readout without a window: a worker builds a reference
// trace from the first 300 traces (the first one alone for horn units),
// then measures, trace by trace, the distance to the first reflection and
// leaves it in the counter it posts. Method 1 asks the measurement library
// (MU_GetDist) and corrects with the calibration table or polynomial;
// method 2 (horn units) finds two reflections, corrects with the parabola
// and averages the last 300 results. No Qt.
//
// Threads: FeedTrace runs on the acquisition worker, the measuring on this
// object's worker, the rest on the window's thread. A fed trace goes into a
// spare buffer that is swapped with the worker's under a lock, so a feed
// never overwrites the trace being measured. The counter is changed under a
// lock and posted whole (m_post, called on the changing thread). Stop (and
// the destructor) sets the flag and joins the worker.
#include "CounterModel.h"
#include "DistanceMath.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dlv::metrology {

using DistanceFn = float (*)(float timeRangeNs, float permittivity, float antennaBase, int sampleCount,
                             float referencePosition, float reflectionPosition, int* aux);

struct ReadoutParams {
    int firstAmp = 3000, lastAmp = 500, uklon = 10, rost = 15;
    float pol[5] = {0, 0, 0, 0, 0};
    bool applyCalibration = true;
    int calibrationType = 1;
    int method = 1;
    std::vector<CalPair> table; // at most 12 rows
};

// What the acquisition window's oscillogram draws the measurement over:
// the reference trace, the thresholds and the reflections of the last trace.
struct ReadoutTemplate {
    bool ready = false;         // the reference is complete
    std::vector<float> trace;   // the reference trace
    int mode = 1;               // 1 library method, 2 horn method
    int start = 0;              // the reference peak
    int level0 = 0, level1 = 0; // FirstAmp, LastAmp
    int slope = 1, plateau = 0; // Uklon, Rost
    int break1 = 0, break2 = 0; // the reflections
    float amp0 = 0, amp1 = 0, amp2 = 0;
    float endSample = 0;        // the reference edge
    float ref1 = 0, ref2 = 0;   // the reflections' edges
};

class CDistanceReadout {
public:
    static constexpr int kMaxSamples = 16384;
    static constexpr int kReferenceTraces = 300;

    // distance: the library's MU_GetDist (method 1); T and B of the live profile.
    CDistanceReadout(DistanceFn distance, float timeRangeNs, float antennaBase);
    ~CDistanceReadout();
    CDistanceReadout(const CDistanceReadout&) = delete;
    CDistanceReadout& operator=(const CDistanceReadout&) = delete;

    void Start();
    // Sets the stop flag and joins the worker; FeedTrace refuses from then on.
    void Stop();
    bool Stopping() const { return m_bStop.load(); }
    // -7 for a count outside 2..16384, -8 without samples, else 0.
    int FeedTrace(const float* samples, int count);

    void SetParams(const ReadoutParams& p);
    ReadoutParams Params() const;
    // The method 2 average starts again (at the worker's next trace).
    void ResetAverage() { m_bResetAverage = true; }
    // Changes the counter on the calling thread and posts it.
    void ChangeCounter(const std::function<void(CounterModel&)>& change);
    CounterModel Counter() const;
    std::function<void(const CounterModel&)> m_post;
    // The polynomial correction could not apply (Pol4 = 0) or applies again;
    // called on the worker when that changes.
    std::function<void(bool uncorrected)> m_onUncorrected;
    // Injectable clock for the display intervals.
    std::function<std::chrono::steady_clock::time_point()> m_now = [] { return std::chrono::steady_clock::now(); };

    long long TracesTaken() const { return m_nTracesTaken.load(); }
    long long TracesMeasured() const { return m_nMeasured.load(); }
    float LastDistance() const { return m_fLastDistance.load(); }
    float RefPosition() const { return m_fRefPositionShown.load(); }
    ReadoutTemplate Template() const;

private:
    void MeasureLoop();
    void Handle(int count, const ReadoutParams& p);
    void Post(const std::function<void(CounterModel&)>& change);

    DistanceFn m_distance;
    const float m_fTimeRange, m_fBase;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bResetAverage{false};

    // The hand-over: the feed fills m_spare; the worker swaps it with m_incoming.
    std::mutex m_feedMutex;
    std::condition_variable m_ready;
    std::vector<float> m_spare;
    int m_nPendingCount = 0; // samples waiting in m_spare, 0 none

    mutable std::mutex m_paramMutex;
    ReadoutParams m_params;
    uint64_t m_nParamVersion = 1;

    mutable std::mutex m_counterMutex;
    CounterModel m_counter;

    // The worker's own.
    std::vector<float> m_incoming, m_difference, m_reference, m_alignRef;
    int m_nSampleCount = 0;
    int m_nPeakIndex = 0;
    float m_fRefPosition = 0;
    CRingAverage m_average;
    std::chrono::steady_clock::time_point m_last{};
    float m_fShown = 0;
    bool m_bUncorrected = false;
    std::atomic<long long> m_nTracesTaken{0}, m_nMeasured{0};
    std::atomic<float> m_fLastDistance{0}, m_fRefPositionShown{0};
    mutable std::mutex m_templateMutex;
    ReadoutTemplate m_template;
    void KeepTemplate(const ReadoutParams& p, bool reference, int refl, int refl2, float reflPos, float refl2Pos);
};

} // namespace dlv::metrology
