#include "MetrologyCommand.h"

#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"
#include "JitterDlg.h"
#include "MeasureLibrary.h"
#include "MetrologyVisDlg.h"
#include "StringTable.h"
#include "TestMetrology.h"

#include <QPointer>

namespace dlv {

namespace {
constexpr unsigned kMetrology = 33203;
// The frame's one pointer to its window; the window clears it when it is gone.
CTestMetrology* g_window = nullptr;
constexpr unsigned kJitter = 1359;
QPointer<CJitterDlg> g_jitter;
} // namespace

CTestMetrology* OpenTestMetrology() { return g_window; }
CJitterDlg* OpenJitterDlg() { return g_jitter.data(); }

bool CDelvora32App::CheckMeasureLibrary() { return metrology::CheckMeasureLibrary(); }

void RegisterMetrologyCommand(CDelvora32App& app, CMainFrame& frame) {
    RegisterMetrologySight();
    // 1359: the jitter statistics of the active profile.
    frame.AddCommand(kJitter, QString::fromStdString(LoadString(kJitter)), [&app, &frame] {
        if (CJitterDlg* w = CJitterDlg::Toggle(g_jitter, &frame, false))
            w->m_activeProfile = [&app]() -> CF4Profile* {
                CDelvora32Doc* d = app.ActiveDocument();
                return d ? &d->m_profile : nullptr;
            };
    });
    // The key comes with the menu rows, so it is live only where the menu has the item.
    const QString text = QString::fromStdString(LoadString(kMetrology)).section('\t', 0, 0);
    frame.AddCommand(kMetrology, text, [&app, &frame] {
        if (g_window) {
            g_window->CloseWindow();
            return;
        }
        auto* w = new CTestMetrology(&frame);
        w->setWindowFlag(Qt::Window);
        w->m_owner = [&app] { return app.ActiveDocument(); };
        w->m_onGone = [] { g_window = nullptr; };
        if (!w->Create()) {
            w->m_onGone = nullptr;
            delete w;
            return;
        }
        g_window = w;
    });
}

} // namespace dlv
