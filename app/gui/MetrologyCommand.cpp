/*
 * Registers the main frame commands that toggle the measurement windows: a command opens its
 * window when none is open and closes it otherwise. A file-scope pointer per window records what
 * is open, and the toggles and the lookup functions read it. An m_onGone hook resets that pointer
 * for the metrology windows, while the jitter window's QPointer turns null by itself. Windows get
 * the document through a callback that asks the app at the time of the call, so they follow a
 * change of active document.
 */
#include "MetrologyCommand.h"

#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"
#include "JitterDlg.h"
#include "MeasureLibrary.h"
#include "MetrologyVisDlg.h"
#include "StringTable.h"
#include "TestMetrology.h"
#include "TestMetrologyKVT.h"
#include "TestMetrologyTDL.h"
#include "TestMetrologyTMD.h"

#include "Paths.h"

#include <QPointer>

#include <filesystem>

namespace dlv {

namespace {
constexpr unsigned kMetrology = 33203;
// The frame's one pointer to its window; the window clears it when it is gone.
CTestMetrology* g_window = nullptr;
constexpr unsigned kJitter = 1359;
QPointer<CJitterDlg> g_jitter;

// The tests on a recorded profile: command, its prompt and the open window.
struct RecordedTest {
    unsigned id;
    unsigned prompt; // string id
    QDialog* window = nullptr;
};
// The rows must keep this order: RegisterMetrologyCommand pairs them by index with the window
// classes, so swapping two would open the wrong window for a command. The lambdas hold references
// to the rows, which static storage keeps valid.
RecordedTest g_recorded[] = {
    {33217, 70002},
    {33218, 70003},
    {33210, 70004},
};

template <class W>
void RegisterRecordedTest(CDelvora32App& app, CMainFrame& frame, RecordedTest& test) {
    QAction* a = frame.AddCommand(
        test.id, QString::fromStdString(LoadString(test.id)),
        [&app, &frame, &test] {
            if (test.window) {
                test.window->close();
                return;
            }
            auto* w = new W(&frame);
            w->setWindowFlag(Qt::Window);
            w->m_owner = [&app] { return app.ActiveDocument(); };
            w->m_onGone = [&test] { test.window = nullptr; };
            if (!w->Create()) {
                // The slot is not set yet, so the hook is dropped before the delete to keep a
                // window that failed to open from touching it.
                w->m_onGone = nullptr;
                delete w;
                return;
            }
            test.window = w;
        },
        // Offered only where the program folder holds "Master.ini".
        [&test](QAction* a) {
            std::error_code ec;
            // With an error code the check does not throw; a failed lookup yields false and
            // disables the command.
            a->setEnabled(std::filesystem::exists(JoinPath(ProgramDir(), "Master.ini"), ec));
            a->setCheckable(true);
            a->setChecked(test.window != nullptr);
        });
    a->setStatusTip(QString::fromStdString(LoadString(test.prompt)));
}
} // namespace

QDialog* OpenEquipmentTest(unsigned id) {
    // Null means either an id outside the table or a test whose window is closed; callers cannot
    // tell them apart.
    for (const RecordedTest& t : g_recorded)
        if (t.id == id)
            return t.window;
    return nullptr;
}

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
    RegisterRecordedTest<CTestMetrologyTDL>(app, frame, g_recorded[0]);
    RegisterRecordedTest<CTestMetrologyTMD>(app, frame, g_recorded[1]);
    RegisterRecordedTest<CTestMetrologyKVT>(app, frame, g_recorded[2]);
}

} // namespace dlv
