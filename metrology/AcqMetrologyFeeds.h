#pragma once
// The acquisition window's metrology windows: the jitter statistics (1359)
// and the live distance readout (33203), with the feeds the acquisition
// engine calls on its worker. A window is fed only through the pointers
// kept here under one lock; a window clears its pointer under that lock
// before it goes, so no call is under way or follows once it is gone.
#include <QPointer>

#include <functional>
#include <mutex>
#include <string>

class QWidget;

namespace dlv {

class CBigStringDlg;
class CJitterDlg;

// What the readout takes from the acquisition window when it opens.
struct ReadoutSetup {
    float timeRangeNs = 0; // of the live profile
    float antennaBase = 0; // mm
    std::string antennaName;
    int antennaCode = 0;
    const unsigned char* calBlock = nullptr; // the device's 28-byte metrology block, or null
};

class CAcqMetrologyFeeds {
public:
    explicit CAcqMetrologyFeeds(QWidget* owner);
    // Closes the open windows.
    ~CAcqMetrologyFeeds();

    // 1359: opens or closes the jitter window.
    void ToggleJitter();
    CJitterDlg* Jitter() const;
    // 33203: opens the readout (after the measurement library's check) or closes it.
    void ToggleReadout(const std::function<ReadoutSetup()>& setup);
    CBigStringDlg* Readout() const;
    bool MetrologyWanted() const { return m_bMetrologyWanted; }

    // ---- the engine's worker ----
    bool LongRecordReady();
    void LongRecordTrace(const float* trace, int n);
    bool JitterCollecting();
    int JitterReference();
    void JitterSample(float maximum, float reference, int index);
    void JitterTrace(const float* trace, int n);

private:
    QWidget* m_pOwner;
    QPointer<CJitterDlg> m_pJitter;
    QPointer<CBigStringDlg> m_pReadout;
    bool m_bMetrologyWanted = false;
    std::mutex m_cs;
    CJitterDlg* m_pJitterFeed = nullptr;     // under m_cs
    CBigStringDlg* m_pReadoutFeed = nullptr; // under m_cs
};

} // namespace dlv
