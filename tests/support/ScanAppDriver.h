#pragma once
// The running program and its acquisition window as the window tests drive
// them: the program started, the event loop run until a condition, the scan
// settings, the window found and closed.
#include "CScanDlg.h"
#include "Delvora32App.h"
#include "EventPump.h"
#include "FileAsk.h"
#include "QtFileAsker.h"
#include "MainFrame.h"
#include "Settings.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <functional>
#include <string>

namespace dlv::test {

// The recording's name question answered with the name the window built;
// every other file question goes to the program's own dialog.
struct ProfileNamesAsker final : IFileAsker {
    std::string Ask(const FileAsk &a) override {
        if (!a.save || a.extraButton.empty())
            return dialogs.Ask(a);
        ++asked;
        return a.folder.empty() ? a.proposal : a.folder + "/" + a.proposal;
    }
    QtFileAsker dialogs;
    int asked = 0;
};
inline ProfileNamesAsker &ProfileNames() {
    static ProfileNamesAsker asker;
    return asker;
}

// The program as a user starts it (another instance may run), its main frame shown.
inline bool StartProgram(CDelvora32App &app, const QStringList &args = {}) {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    if (!app.InitInstance(args, o))
        return false;
    SetFileAsker(&ProfileNames());
    app.MainFrame()->show();
    return true;
}

inline CScanDlg *ScanWindowOf(CDelvora32App &app) {
    return app.MainFrame() ? app.MainFrame()->findChild<CScanDlg *>() : nullptr;
}

// Closes the acquisition windows a test left open.
inline void CloseScanWindows(CDelvora32App &app) {
    for (int i = 0; i < 4; ++i)
        if (CScanDlg *d = ScanWindowOf(app); d && d->isVisible())
            d->reject();
    QApplication::processEvents();
}

inline std::string StatusOf(CScanDlg *w) { return w->m_pStatus->text().toStdString(); }

} // namespace dlv::test
