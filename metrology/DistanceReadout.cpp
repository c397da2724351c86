/*
 * Turns a stream of traces into a distance for a counter display. FeedTrace leaves the newest
 * trace in a spare buffer; MeasureLoop swaps it out, refreshes its copy of the parameters when
 * they changed and passes both to Handle. Handle first sums traces into a reference and finds its
 * edge, then looks in later traces for a reflection past that edge. Results leave through Post as
 * counter snapshots, through atomics and through the template copy. The parameters, counter,
 * hand-over buffer and template each have their own mutex, while the averaging and trace buffers
 * belong to the worker alone.
 */
#include "DistanceReadout.h"

#include "FFT.h"

#include <algorithm>
#include <cmath>

namespace dlv::metrology {

namespace {
constexpr auto kReferenceShow = std::chrono::milliseconds(150);
constexpr auto kMeasureShow = std::chrono::milliseconds(200);
// Upper bound on one sleep of the worker. Stop sets its flag without holding the feed mutex, so a
// wake-up that falls between the predicate check and the sleep delays the join by about this long
// at most.
constexpr auto kWait = std::chrono::milliseconds(50);
} // namespace

// Every buffer gets the full kMaxSamples here, so a swap or a copy of an accepted count needs no
// resizing later.
CDistanceReadout::CDistanceReadout(DistanceFn distance, float timeRangeNs, float antennaBase)
    : m_distance(distance), m_fTimeRange(timeRangeNs), m_fBase(antennaBase), m_spare(kMaxSamples, 0.0f),
      m_incoming(kMaxSamples, 0.0f), m_difference(kMaxSamples, 0.0f), m_reference(kMaxSamples, 0.0f),
      m_alignRef(kMaxSamples, 0.0f) {
    m_average.Allocate(kReferenceTraces);
}

CDistanceReadout::~CDistanceReadout() { Stop(); }

// Does nothing while a worker exists. The stop flag is not cleared anywhere, so an object that was
// stopped cannot be started again.
void CDistanceReadout::Start() {
    if (m_thread.joinable() || m_bStop)
        return;
    m_thread = std::thread([this] { MeasureLoop(); });
}

void CDistanceReadout::Stop() {
    m_bStop = true;
    m_ready.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// The latest trace wins: one that the worker has not taken yet is overwritten, so a slow
// measurement skips traces and does not queue them.
int CDistanceReadout::FeedTrace(const float* samples, int count) {
    if (count < 2 || count > kMaxSamples)
        return -7;
    if (!samples)
        return -8;
    {
        std::lock_guard<std::mutex> lk(m_feedMutex);
        std::copy(samples, samples + count, m_spare.begin());
        m_nPendingCount = count;
    }
    m_ready.notify_one();
    return 0;
}

// The version lets the worker copy the parameters, table included, only after a change. It starts
// at 1 against the worker's 0, so the first trace picks them up in any case.
void CDistanceReadout::SetParams(const ReadoutParams& p) {
    std::lock_guard<std::mutex> lk(m_paramMutex);
    m_params = p;
    ++m_nParamVersion;
}

ReadoutParams CDistanceReadout::Params() const {
    std::lock_guard<std::mutex> lk(m_paramMutex);
    return m_params;
}

CounterModel CDistanceReadout::Counter() const {
    std::lock_guard<std::mutex> lk(m_counterMutex);
    return m_counter;
}

void CDistanceReadout::ChangeCounter(const std::function<void(CounterModel&)>& change) { Post(change); }

// The change runs under the counter lock and must not call Counter or ChangeCounter itself. m_post
// gets a copy after the lock is released, so a receiver may call them. Snapshots posted by two
// threads can arrive out of order; sequence tells which is newer.
void CDistanceReadout::Post(const std::function<void(CounterModel&)>& change) {
    CounterModel snapshot;
    {
        std::lock_guard<std::mutex> lk(m_counterMutex);
        change(m_counter);
        ++m_counter.sequence;
        snapshot = m_counter;
    }
    if (m_post)
        m_post(snapshot);
}

void CDistanceReadout::MeasureLoop() {
    ReadoutParams p;
    uint64_t version = 0;
    // The alignment's work space is made once, before the first trace.
    while (!m_bStop) {
        int count = 0;
        {
            std::unique_lock<std::mutex> lk(m_feedMutex);
            if (m_nPendingCount == 0)
                m_ready.wait_for(lk, kWait, [this] { return m_nPendingCount > 0 || m_bStop.load(); });
            if (m_nPendingCount > 0) {
                // Exchanging the vectors takes constant time, so the feeding thread is held up
                // only briefly. Zeroing the count afterwards marks the spare as taken.
                m_spare.swap(m_incoming);
                count = m_nPendingCount;
                m_nPendingCount = 0;
            }
        }
        if (count == 0 || m_bStop)
            continue;
        {
            std::lock_guard<std::mutex> lk(m_paramMutex);
            if (version != m_nParamVersion) {
                p = m_params;
                version = m_nParamVersion;
            }
        }
        // The request is read and cleared in one step, and the reset happens here because
        // m_average has no lock and is used by this thread only.
        if (m_bResetAverage.exchange(false))
            m_average.Reset();
        Handle(count, p);
    }
}

// Publishes what the last trace gave. The reference trace is copied only when reference is true;
// the other calls refresh just the thresholds and positions. An index of 0 stands for no
// reflection and gives amplitude 0.
void CDistanceReadout::KeepTemplate(const ReadoutParams& p, bool reference, int refl, int refl2, float reflPos,
                                    float refl2Pos) {
    const int n = m_nSampleCount;
    std::lock_guard<std::mutex> lk(m_templateMutex);
    ReadoutTemplate& t = m_template;
    if (reference) {
        t.trace.assign(m_reference.begin(), m_reference.begin() + std::clamp(n, 0, int(m_reference.size())));
        t.amp0 = m_nPeakIndex < int(t.trace.size()) ? t.trace[size_t(m_nPeakIndex)] : 0;
        t.ready = true;
    }
    t.mode = p.method == 2 ? 2 : 1;
    t.start = m_nPeakIndex;
    t.level0 = p.firstAmp;
    t.level1 = p.lastAmp;
    t.slope = p.uklon;
    t.plateau = p.rost;
    t.endSample = m_fRefPosition;
    t.break1 = refl;
    t.break2 = refl2;
    const auto at = [&](int i) { return i > 0 && i < n ? m_difference[size_t(i)] : 0.f; };
    t.amp1 = std::trunc(at(refl));
    t.amp2 = std::trunc(at(refl2));
    t.ref1 = reflPos;
    t.ref2 = refl2Pos;
}

ReadoutTemplate CDistanceReadout::Template() const {
    std::lock_guard<std::mutex> lk(m_templateMutex);
    return m_template;
}

// Runs on the worker for each trace taken. The first trace fixes the sample count used from then
// on.
void CDistanceReadout::Handle(int count, const ReadoutParams& p) {
    const bool horn = p.method == 2;
    const auto now = m_now();
    long long taken = m_nTracesTaken.load();
    if (taken < kReferenceTraces) {
        if (taken == 0) {
            std::fill(m_reference.begin(), m_reference.end(), 0.0f);
            m_nSampleCount = count;
            std::copy(m_incoming.begin(), m_incoming.end(), m_alignRef.begin());
            // One trace completes the horn reference: the counter jumps to 299 and the increment
            // below makes it 300.
            if (horn)
                taken = kReferenceTraces - 1;
        } else {
            g_fft.TraceShift(m_alignRef.data(), m_incoming.data(), m_nSampleCount, -1, 0.02f);
        }
        for (int i = 0; i < m_nSampleCount; ++i)
            m_reference[size_t(i)] += m_incoming[size_t(i)];
        m_nTracesTaken = ++taken;
        if (taken == kReferenceTraces) {
            for (int i = 0; i < m_nSampleCount; ++i)
                m_reference[size_t(i)] /= float(kReferenceTraces);
            int to = m_nSampleCount;
            // In method 2, pol[0] and pol[1] are sample positions that bound the searches, and
            // pol[2] to pol[4] are the parabola. Here pol[0] keeps the search for the reference
            // peak in front of the measuring window.
            if (horn && p.pol[0] > 0)
                to = std::min(to, int(p.pol[0]));
            m_nPeakIndex = 0;
            for (int i = 1; i < to; ++i)
                if (m_reference[size_t(i)] > m_reference[size_t(m_nPeakIndex)])
                    m_nPeakIndex = i;
            m_fRefPosition = FindEdgePosition(m_reference.data(), m_nPeakIndex, m_nSampleCount, horn);
            m_fRefPositionShown = m_fRefPosition;
            KeepTemplate(p, true, 0, 0, 0, 0);
            Post([&](CounterModel& c) {
                c.SetFormat("%.1f");
                c.minChars = 6;
                if (horn) {
                    c.SetDimColor(Rgb(40, 0, 10));
                    c.SetColors(Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(100, 0, 0));
                } else {
                    c.SetDimColor(Rgb(10, 40, 10));
                    c.SetColors(Rgb(200, 255, 0), Rgb(0, 0, 0), Rgb(100, 0, 0));
                    c.SetValueF(0, false, 0, 100);
                }
            });
            m_last = now;
        } else if (now - m_last > kReferenceShow) {
            Post([&](CounterModel& c) { c.SetValue(int(taken), true, 0, float(kReferenceTraces)); });
            m_last = now;
        }
        return;
    }

    // Measuring.
    m_nTracesTaken = ++taken;
    const int n = m_nSampleCount;
    g_fft.TraceShift(m_alignRef.data(), m_incoming.data(), n, -1, 0.02f);
    if (horn) {
        std::copy(m_incoming.begin(), m_incoming.begin() + n, m_difference.begin());
    } else {
        // Samples before the reference edge are left as they were; the search below starts 4
        // samples past the edge and does not test them.
        for (int i = std::max(int(m_fRefPosition), 0); i < n; ++i)
            m_difference[size_t(i)] = m_incoming[size_t(i)] - m_reference[size_t(i)];
    }
    int reflIndex = 0, reflAmp = 0, refl2Index = 0;
    float reflPosition = 0, refl2Position = 0;
    const int from = horn ? m_nPeakIndex + 30 : int(m_fRefPosition) + 4;
    const int to = horn ? std::min(int(p.pol[1]), n) - 1 : n - 1;
    for (int i = std::max(from, 0); i < to; ++i) {
        // The threshold falls from the peak on: with 3000, 500 and a slope of 10 it is 2000 after
        // 100 samples and stays at 500 from 250 on. In method 1 with a plateau of 15 a rising line
        // replaces it after sample 15: 500 + 85 x 5 = 925 at sample 100, capped at 1500. The
        // halved slope is an integer division, so 1 becomes 0.
        int threshold = std::max(p.lastAmp, p.firstAmp - (i - m_nPeakIndex) * p.uklon);
        if (!horn && p.rost > 0 && i > m_nPeakIndex + p.rost)
            threshold = std::min(p.lastAmp + (i - m_nPeakIndex - p.rost) * (p.uklon / 2), 3 * p.lastAmp);
        // Only the first sample above the threshold is tried. If the climb from it ends without a
        // peak, the trace counts as having no reflection.
        if (m_difference[size_t(i)] > float(threshold)) {
            const int at = FindLocalPeak(m_difference.data(), i, n);
            if (at > 0) {
                reflIndex = at;
                reflAmp = int(m_difference[size_t(at)]);
            }
            break;
        }
    }
    if (reflIndex > m_nPeakIndex)
        reflPosition = FindEdgePosition(m_difference.data(), reflIndex, n, horn);
    // The reference edge follows the current trace only when the reflection is more than 64
    // samples past the peak; otherwise the previous edge stays. It is read from the trace itself
    // because the difference has the reference lobe subtracted.
    if (reflIndex > m_nPeakIndex + 64)
        m_fRefPosition = FindEdgePosition(m_incoming.data(), m_nPeakIndex, n, horn);
    m_fRefPositionShown = m_fRefPosition;

    if (!horn)
        KeepTemplate(p, false, reflIndex, 0, reflPosition, 0);
    bool pushed = false;
    int filled = m_average.Filled();
    // Without a reflection edge beyond the reference edge nothing new is measured, and the display
    // part below goes on with the earlier value.
    if (reflPosition > m_fRefPosition) {
        float d = 0;
        if (!horn) {
            int aux = 0;
            d = m_distance ? m_distance(m_fTimeRange, 1.0f, m_fBase, n, m_fRefPosition, reflPosition, &aux) : 0;
            bool undefined = false;
            if (p.applyCalibration)
                d = ApplyCalibration(d, p.calibrationType, p.table, p.pol, &undefined);
            // Reports only a change of state. With the calibration switched off undefined stays
            // false, which also withdraws an earlier report.
            if (undefined != m_bUncorrected) {
                m_bUncorrected = undefined;
                if (m_onUncorrected)
                    m_onUncorrected(undefined);
            }
        } else {
            for (int j = reflIndex + 5; j < n - 1; ++j) {
                // Here rost is tenths of the first reflection's amplitude, not a number of samples
                // as in method 1: amplitude 2000 with rost 5 starts at 1000 and is 800 after 20
                // samples at slope 10. The next sample must also be higher, so the falling side of
                // the first reflection does not match.
                const int threshold = std::max(p.lastAmp, reflAmp * p.rost / 10 - (j - reflIndex) * p.uklon);
                if (m_difference[size_t(j)] > float(threshold) && m_difference[size_t(j + 1)] > m_difference[size_t(j)]) {
                    const int at = FindLocalPeak(m_difference.data(), j, n);
                    if (at > 0)
                        refl2Index = at;
                    break;
                }
            }
            if (refl2Index > reflIndex)
                refl2Position = FindEdgePosition(m_difference.data(), refl2Index, n, true);
            KeepTemplate(p, false, reflIndex, refl2Index, reflPosition, refl2Position);
            // Without a second reflection there is no thickness to give.
            if (!(refl2Position > reflPosition))
                return;
            float x = HornThickness(m_fTimeRange, n, m_fBase, 1.0f, m_fRefPosition, reflPosition, refl2Position,
                                    1.024695f);
            // A thickness of 0 means that a leg was not positive, so it is left uncorrected.
            // Otherwise the parabola's value is subtracted: coefficients 0, 0.02 and 0.01 turn
            // 0.50 into 0.50 - 0.02 = 0.48.
            if (x != 0)
                x = x - ((p.pol[2] * x + p.pol[3]) * x + p.pol[4]);
            d = x;
            if (reflPosition < p.pol[0] || reflPosition > p.pol[1]) {
                // Marks a first reflection outside the window. The value reaches LastDistance but
                // not the average, and the counter shows the mean instead.
                d = -0.01f;
            } else {
                filled = m_average.Push(d);
                pushed = true;
                // True once per filling, when 299 of 300 values are held; a full average gives a
                // difference of 0.
                if (m_average.Capacity() - filled == 1)
                    Post([](CounterModel& c) {
                        c.SetValue(kReferenceTraces, false, 0, 100);
                        c.SetDimColor(Rgb(40, 10, 10));
                        c.SetColors(Rgb(255, 255, 0), Rgb(0, 0, 0), Rgb(100, 20, 0));
                    });
            }
        }
        m_fShown = d;
        m_fLastDistance = d;
        ++m_nMeasured;
    }
    if (now - m_last > kMeasureShow) {
        // Method 2 shows the mean, method 1 the last single result.
        if (horn)
            m_fShown = m_average.Mean();
        const float shown = m_fShown;
        const int cap = m_average.Capacity();
        Post([&](CounterModel& c) {
            if (pushed && filled > 0 && filled < cap)
                c.SetValue(filled, true, 0, float(kReferenceTraces));
            // Metres to centimetres: 0.153 is handed over as 15.3.
            c.SetText(shown * 100);
        });
        m_last = now;
    }
}

} // namespace dlv::metrology
