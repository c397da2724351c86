// The antenna-detection window of the acquisition window: opened on the
// window's thread when the worker reports the first block being identified,
// closed when the identification is over or the window shuts down.
#include "CABDetection.h"
#include "CScanSkvaDlg.h"
#include "CScanDlg.h"

#include <QAction>
#include <QPushButton>

#include <algorithm>
#include <mutex>

namespace dlv {

namespace {

class ScanDetectionOwner final : public IDetectionOwner {
public:
    explicit ScanDetectionOwner(CScanDlg &w) : m_w(w) {}
    void EnableDetectionControl(bool on) override {
        if (QAction *a = m_w.Command(1049))
            a->setEnabled(on);
    }
    void UseDetectedBlocks(int count) override { m_w.SetDisplayBlockCount(count); }
    void CancelDetection() override { m_w.Engine().CancelDetection(); }

private:
    CScanDlg &m_w;
};

} // namespace

void CScanDlg::DetectingBlock(int block, int count) {
    QMetaObject::invokeMethod(
        this,
        [this, block, count] {
            if (m_bShutDown)
                return;
            if (!m_pBlockDetectDlg) {
                if (!m_pDetectionOwner)
                    m_pDetectionOwner = std::make_unique<ScanDetectionOwner>(*this);
                (new CABDetection(this, m_pDetectionOwner.get()))->Create(&m_pBlockDetectDlg);
            }
            m_pBlockDetectDlg->SetBlockCount(block, count);
        },
        Qt::QueuedConnection);
}

int CScanDlg::SetDisplayBlockCount(int n) {
    CAcqEngine &e = *m_pEngine;
    const int count = std::clamp(n / 10 > 0 ? n / 10 : n, 1, 9);
    int samples = 0;
    const auto change = [&] {
        std::lock_guard<std::mutex> lk(e.m_csData);
        if (e.m_bMultiChannel)
            e.m_nBlocks = count;
        samples = e.m_ScanPar[scanpar::kNSample];
        e.ParametersChanged();
    };
    // The identification runs inside the worker's step and reads the count
    // under the lock: holding the worker would wait for the slowest unit.
    if (e.Detecting())
        change();
    else
        HoldWorker(change);
    if (m_pDisplay) {
        m_fRefMax = 0;
        m_pDisplay->Resize(unsigned(samples), 0, DisplayBlocks());
    }
    return DisplayBlocks();
}

void CScanDlg::DetectedName(int block, const std::string &name) {
    QMetaObject::invokeMethod(
        this,
        [this, block, name] {
            if (m_pBlockDetectDlg)
                m_pBlockDetectDlg->SetChannelText(QString::fromStdString(name), block);
        },
        Qt::QueuedConnection);
}

void CScanDlg::DetectionEnded() {
    QMetaObject::invokeMethod(this, [this] { CloseDetectionWindow(); }, Qt::QueuedConnection);
}

void CScanDlg::BoreholeAntenna() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_pSkvaDlg && m_bOpen)
                if (QAction *a = Command(289))
                    a->trigger();
            m_pEngine->BoreholeAnswered();
        },
        Qt::QueuedConnection);
}

void CScanDlg::CloseDetectionWindow() {
    m_bDetectionOpen = false;
    // Its destructor joins the marquee and clears m_pBlockDetectDlg.
    delete m_pBlockDetectDlg;
}

void CScanDlg::BlocksCut(int count) {
    QMetaObject::invokeMethod(
        this,
        [this, count] {
            if (!m_bShutDown)
                SetDisplayBlockCount(count);
        },
        Qt::QueuedConnection);
}

} // namespace dlv
