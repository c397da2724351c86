// The extra settings panel of the acquisition window (Alt+D): opened and
// closed here, fed with the displayed traces from the readouts, and told
// what the worker changed through posted calls.
#include "CDebugToolsDlg.h"
#include "CScanDlg.h"
#include "Settings.h"
#include "StringTable.h"

namespace dlv {

void CScanDlg::ToggleDebugPanel() {
    // "DebugTools_X", "_Y", "_CX", "_CY": where the panel was closed.
    const auto key = [](int i) { return LoadString(unsigned(33137 + i)); };
    if (m_pDebugDlg) {
        const QRect r = m_pDebugDlg->geometry();
        const int v[4] = {r.x(), r.y(), r.width(), r.height()};
        for (int i = 0; i < 4; ++i)
            WriteProfileInt("Scanner Init", key(i), v[i]);
        m_pDebugDlg->close();
        return;
    }
    auto *d = new CDebugToolsDlg(this);
    m_pDebugDlg = d;
    d->OnInitDialog();
    int v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = GetProfileInt("Scanner Init", key(i), 0);
    if (v[2] != 0 && v[3] != 0)
        d->setGeometry(v[0], v[1], v[2], v[3]);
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
