// The extra settings panel of the acquisition window (Alt+D): opened and
// closed here, fed with the displayed traces from the readouts, and told
// what the worker changed through posted calls.
#include "CDebugToolsDlg.h"
#include "CScanDlg.h"
#include "Settings.h"

namespace dlv {

void CScanDlg::ToggleDebugPanel() {
    if (m_pDebugDlg) {
        const QRect r = m_pDebugDlg->geometry();
        WriteProfileInt("DebugTools", "WinX", r.x());
        WriteProfileInt("DebugTools", "WinY", r.y());
        WriteProfileInt("DebugTools", "WinW", r.width());
        WriteProfileInt("DebugTools", "WinH", r.height());
        m_pDebugDlg->close();
        return;
    }
    auto *d = new CDebugToolsDlg(this);
    m_pDebugDlg = d;
    d->OnInitDialog();
    const int w = GetProfileInt("DebugTools", "WinW", 0), h = GetProfileInt("DebugTools", "WinH", 0);
    if (w != 0 && h != 0)
        d->setGeometry(GetProfileInt("DebugTools", "WinX", 0), GetProfileInt("DebugTools", "WinY", 0), w, h);
    d->show();
    activateWindow();
}

CDebugToolsDlg *CScanDlg::DebugPanel() const { return m_pDebugDlg.data(); }

void CScanDlg::FeedDebugPanel() {
    if (!m_pDebugDlg)
        return;
    const std::vector<float> trace = ShownTrace();
    m_pDebugDlg->AddTrace(trace.data(), int(trace.size()));
    // A tape's point that moved: the two cable counts.
    int r1 = 0, r2 = 0;
    bool moved = false;
    {
        CAcqEngine &e = *m_pEngine;
        std::lock_guard<std::mutex> lk(e.m_csData);
        if (e.m_nSensorType >= 6 && e.m_nSensorType <= 8 && e.m_Side.tapeMoved) {
            moved = true;
            e.m_Side.tapeMoved = false;
            r1 = e.m_Side.lastR1;
            r2 = e.m_Side.lastR2;
        }
    }
    if (moved)
        m_pDebugDlg->ShowCounts(r1, r2);
    m_pDebugDlg->m_pResets->setText(QString::number(m_pEngine->m_nDebugResets.load()));
}

void CScanDlg::DeviceModesChanged(int modes) {
    QMetaObject::invokeMethod(this, [this, modes] {
        if (m_pDebugDlg)
            m_pDebugDlg->RefreshModes(modes);
    }, Qt::QueuedConnection);
}

} // namespace dlv
