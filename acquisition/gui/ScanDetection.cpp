// The antenna-detection window of the acquisition window: opened on the
// window's thread when the worker reports the first block being identified,
// closed when the identification is over or the window shuts down.
#include "CABDetection.h"
#include "CScanSkvaDlg.h"
#include "CScanDlg.h"

#include <QAction>
#include <QPushButton>

namespace dlv {

namespace {

class ScanDetectionOwner final : public IDetectionOwner {
public:
    explicit ScanDetectionOwner(CScanDlg &w) : m_w(w) {}
    void EnableDetectionControl(bool on) override {
        if (QAction *a = m_w.Command(1049))
            a->setEnabled(on);
    }
    void UseDetectedBlocks(int) override {}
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
    // Its destructor joins the marquee and clears m_pBlockDetectDlg.
    delete m_pBlockDetectDlg;
}

} // namespace dlv
