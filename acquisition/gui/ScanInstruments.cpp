// The instruments beside the radar as the acquisition window drives them:
// the junction detector (1620), whose log goes with each recorded profile,
// and the borehole panel (289), whose counters the radar reads with each
// trace. Each command toggles its panel; a panel the operator closed is
// forgotten. The worker reaches a panel only through the pointers below,
// cleared under their lock before the panel goes.
#include "CScanDlg.h"

#include "CScanSkvaDlg.h"
#include "CUnLineDlg.h"

#include <QAction>

namespace dlv {

using namespace scanpar;

CUnLineDlg *CScanDlg::UnLinePanel() const { return m_pUnLineDlg.data(); }
CScanSkvaDlg *CScanDlg::BoreholePanel() const { return m_pSkvaDlg.data(); }

void CScanDlg::OnUnLinePanel() {
    if (m_pUnLineDlg) {
        m_pUnLineDlg->reject();
        return;
    }
    auto *d = new CUnLineDlg(this, true);
    d->m_onGone = [this] {
        std::lock_guard<std::mutex> lk(m_csInstruments);
        m_pUnLineFeed = nullptr;
        if (QAction *a = Command(1620))
            a->setChecked(false);
    };
    m_pUnLineDlg = d;
    {
        std::lock_guard<std::mutex> lk(m_csInstruments);
        m_pUnLineFeed = d;
    }
    d->show();
    if (QAction *a = Command(1620))
        a->setChecked(true);
    activateWindow();
}

void CScanDlg::UnLineStartLog(const std::string &folder) {
    std::lock_guard<std::mutex> lk(m_csInstruments);
    if (m_pUnLineFeed)
        m_pUnLineFeed->StartRecordIn(folder);
}

void CScanDlg::UnLineHoldLog() {
    std::lock_guard<std::mutex> lk(m_csInstruments);
    if (m_pUnLineFeed)
        m_pUnLineFeed->HoldRecord();
}

void CScanDlg::UnLineFinishLog(const std::string &profile) {
    std::lock_guard<std::mutex> lk(m_csInstruments);
    if (m_pUnLineFeed)
        m_pUnLineFeed->FinishRecord(profile);
}

bool CScanDlg::UnLineLevels(float &db2, float &db3) {
    std::lock_guard<std::mutex> lk(m_csInstruments);
    if (!m_pUnLineFeed)
        return false;
    db2 = m_pUnLineFeed->Db2();
    db3 = m_pUnLineFeed->Db3();
    return true;
}

void CScanDlg::OnBoreholePanel() {
    if (m_pSkvaDlg) {
        m_pSkvaDlg->reject();
        return;
    }
    CAcqEngine &e = *m_pEngine;
    auto *d = new CScanSkvaDlg(this, &m_radar, true);
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        d->SetHole(e.m_ScanPar[kSerial]);
    }
    d->m_onHole = [this](int hole) {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        m_pEngine->m_ScanPar[kSerial] = hole;
    };
    d->m_onGone = [this] {
        {
            std::lock_guard<std::mutex> lk(m_csInstruments);
            m_pSkvaFeed = nullptr;
        }
        // The step may hold the panel it asked for: it goes once the step is over.
        HoldWorker([] {});
        if (QAction *a = Command(289))
            a->setChecked(false);
    };
    d->m_onRebase = [this](const std::function<void()> &f) { HoldWorker(f); };
    d->m_bContinuousOn = true;
    d->m_bStepOn = true;
    d->UpdateMotorButtons();
    m_pSkvaDlg = d;
    {
        std::lock_guard<std::mutex> lk(m_csInstruments);
        m_pSkvaFeed = d;
    }
    d->show();
    if (QAction *a = Command(289))
        a->setChecked(true);
    activateWindow();
}

IAcqBorehole *CScanDlg::Borehole() {
    // The worker asks between its steps; the panel is cleared from here before it goes.
    std::lock_guard<std::mutex> lk(m_csInstruments);
    return m_pSkvaFeed;
}

void CScanDlg::CloseInstruments() {
    if (m_pUnLineDlg)
        m_pUnLineDlg->reject();
    if (m_pSkvaDlg)
        m_pSkvaDlg->reject();
    delete m_pUnLineDlg.data();
    delete m_pSkvaDlg.data();
}

} // namespace dlv
