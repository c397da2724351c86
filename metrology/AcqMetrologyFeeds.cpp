/*
 * Opens and closes the two windows on user command and passes the acquisition engine's data to
 * them. Each window is held twice: a QPointer for the commands, and a raw feed pointer that the
 * feeding methods read under m_cs. A feed pointer is set once its window is up and cleared by the
 * window's m_onGone hook, so data stops before the window goes. The feeding methods do nothing, or
 * give false or -1, while their pointer is null.
 */
#include "AcqMetrologyFeeds.h"

#include "BigStringDlg.h"
#include "JitterDlg.h"
#include "MeasureLibrary.h"
#include "MessageSink.h"
#include "SeException.h"

#include <QWidget>

#include <cstring>

namespace dlv {

namespace {

// The horn antenna units, by code.
bool HornUnit(int code) {
    for (int c : {7, 8, 9, 11, 12, 13, 14, 19, 23, 24, 29, 30, 33, 34, 36, 37})
        if (c == code)
            return true;
    return false;
}

} // namespace

CAcqMetrologyFeeds::CAcqMetrologyFeeds(QWidget* owner) : m_pOwner(owner) {}

CAcqMetrologyFeeds::~CAcqMetrologyFeeds() {
    // The windows go first; each clears its feed pointer as it goes.
    delete m_pJitter.data();
    delete m_pReadout.data();
}

CJitterDlg* CAcqMetrologyFeeds::Jitter() const { return m_pJitter.data(); }
CBigStringDlg* CAcqMetrologyFeeds::Readout() const { return m_pReadout.data(); }

void CAcqMetrologyFeeds::ToggleJitter() {
    GuardCommand([this] {
        CJitterDlg* w = CJitterDlg::Toggle(m_pJitter, m_pOwner, true);
        if (!w)
            return;
        // The hook takes the feed lock, so it returns only after a feed call in progress has
        // ended; the window may then be torn down.
        w->m_onGone = [this] {
            std::lock_guard<std::mutex> lk(m_cs);
            m_pJitterFeed = nullptr;
        };
        std::lock_guard<std::mutex> lk(m_cs);
        m_pJitterFeed = w;
    });
}

void CAcqMetrologyFeeds::ToggleReadout(const std::function<ReadoutSetup()>& setup) {
    GuardCommand([&] {
        if (m_pReadout) {
            m_bMetrologyWanted = false;
            m_pReadout->close();
            // Qt deletes a delete-on-close window later, from the event loop, so the pointer is
            // cleared here for the next toggle to open a new one.
            m_pReadout = nullptr;
            return;
        }
        if (!metrology::CheckMeasureLibrary()) {
            ShowMessage("Invalid Metrology Library File", {}, MsgIcon::Error);
            return;
        }
        m_bMetrologyWanted = true;
        const ReadoutSetup s = setup();
        auto* w = new CBigStringDlg(m_pOwner, s.timeRangeNs, s.antennaBase, s.antennaName);
        // The device's metrology block, when it holds one: four 16-bit values, five floats.
        int16_t first = 0;
        if (s.calBlock)
            std::memcpy(&first, s.calBlock, sizeof first);
        // Only a block whose first value is above 0 counts as filled. It then replaces the
        // calibration file: 8 bytes of integers, and the five floats from byte 8 on, 28 bytes in
        // all.
        if (first > 0) {
            int16_t v[4];
            std::memcpy(v, s.calBlock, sizeof v);
            w->m_params.firstAmp = v[0], w->m_params.lastAmp = v[1], w->m_params.uklon = v[2], w->m_params.rost = v[3];
            std::memcpy(w->m_params.pol, s.calBlock + 8, sizeof w->m_params.pol);
            w->m_bReadCalFile = false;
            w->m_params.calibrationType = 1;
        }
        w->m_params.method = HornUnit(s.antennaCode) ? 2 : 1;
        w->m_onGone = [this] {
            std::lock_guard<std::mutex> lk(m_cs);
            m_pReadoutFeed = nullptr;
            m_bMetrologyWanted = false;
        };
        if (!w->Create()) {
            // The destructor runs the hook too; no feed pointer was set yet, so it is dropped
            // first.
            w->m_onGone = nullptr;
            delete w;
            m_bMetrologyWanted = false;
            return;
        }
        m_pReadout = w;
        {
            std::lock_guard<std::mutex> lk(m_cs);
            m_pReadoutFeed = w;
        }
        if (m_pOwner)
            m_pOwner->activateWindow();
    });
}

bool CAcqMetrologyFeeds::LongRecordReady() {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_pReadoutFeed && !m_pReadoutFeed->Stopping();
}

void CAcqMetrologyFeeds::LongRecordTrace(const float* trace, int n) {
    // The window may have gone since LongRecordReady answered, as the lock is released between the
    // two calls, so the pointer is tested again.
    std::lock_guard<std::mutex> lk(m_cs);
    if (m_pReadoutFeed)
        m_pReadoutFeed->FeedTrace(trace, n);
}

bool CAcqMetrologyFeeds::JitterCollecting() {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_pJitterFeed && m_pJitterFeed->IsActive();
}

int CAcqMetrologyFeeds::JitterReference() {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_pJitterFeed ? m_pJitterFeed->T1() : -1;
}

void CAcqMetrologyFeeds::JitterSample(float maximum, float reference, int index) {
    std::lock_guard<std::mutex> lk(m_cs);
    if (m_pJitterFeed && m_pJitterFeed->IsActive())
        m_pJitterFeed->AddSample(maximum, reference, index);
}

void CAcqMetrologyFeeds::JitterTrace(const float* trace, int n) {
    std::lock_guard<std::mutex> lk(m_cs);
    if (m_pJitterFeed && m_pJitterFeed->IsActive())
        m_pJitterFeed->AddTrace(trace, n);
}

} // namespace dlv
