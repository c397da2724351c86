#pragma once
// CBigStringDlg: the live distance readout ("Определение дистанции (см)") of
// the acquisition window: a big seven-segment number, fed with every
// received trace while it is open. The measuring runs on the readout's
// worker (CDistanceReadout); the counter's snapshots come back as posted
// events. Its commands 1268 "Параметры" and 1269 "Коррекция" are in its
// context menu.
#include "DistanceReadout.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace dlv {

class CStaticCounter;

class CBigStringDlg : public QDialog {
    Q_OBJECT
public:
    // owner: the acquisition window; T and B of its live profile, the
    // antenna's name for the calibration text.
    CBigStringDlg(QWidget* owner, float timeRangeNs, float antennaBase, const std::string& antennaName);
    ~CBigStringDlg() override;

    // Set by the creator after construction, before Create.
    metrology::ReadoutParams m_params;
    bool m_bReadCalFile = true;
    // Called once as the window goes: the creator stops feeding it.
    std::function<void()> m_onGone;

    // Reads the calibration text, starts the worker and shows the window;
    // false when the measurement library has no distance function.
    bool Create();
    int FeedTrace(const float* samples, int count) { return m_pReadout ? m_pReadout->FeedTrace(samples, count) : -8; }
    bool Stopping() const { return !m_pReadout || m_pReadout->Stopping(); }
    void ReadCalibration();
    void OnParameters();
    void OnCorrection();
    CStaticCounter* Counter() const { return m_pCounter; }
    metrology::CDistanceReadout* Readout() const { return m_pReadout.get(); }
    QAction* Command(unsigned id) const;

    // Cancel (Escape): the window goes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ColourForCorrection(bool on);
    void Gone();
    float m_fTimeRange, m_fBase;
    std::string m_strAntenna;
    void* m_pLibrary = nullptr;
    std::unique_ptr<metrology::CDistanceReadout> m_pReadout;
    CStaticCounter* m_pCounter = nullptr;
    bool m_bSaved = false;
};

} // namespace dlv
