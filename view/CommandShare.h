#pragma once
// What the commands of the profile view and the layers view share: the wait
// cursor of a long command, the undo step an open tool window owes before
// its first change, the sight panel opened or run for one point, and the
// visible section asked of the user.
#include "WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>

#include <string>

class QWidget;

namespace dlv {

class CVisirkaDlg;

// The snapshot a tool window's first change owes, taken once: `owed` goes off
// with it. False when it could not be taken; the change must not go ahead.
template <class Doc>
bool TakeOwedUndo(Doc& doc, bool& owed, unsigned nameId) {
    if (owed) {
        if (!doc.SaveUndo(nameId))
            return false;
        owed = false;
    }
    return true;
}

// Shows a panel made by CVisirkaDlg::For as the view's modeless one, kept in
// `slot` with `shown` on; false (the panel gone) when it cannot be shown.
bool OpenSightPanel(CVisirkaDlg* made, QPointer<CVisirkaDlg>& slot, bool& shown);
// Runs a panel made by CVisirkaDlg::For modally, `shown` on for the while
// (the view draws its cross), then deletes it. The point picked goes to
// *trace and *sample (either may be null); QDialog::Accepted on OK.
int PickWithSightPanel(CVisirkaDlg* made, bool& shown, int* trace, int* sample);

// The visible-section dialog over a profile `name` of `traces` x `samples`, starting
// from the section first/size/last; false when cancelled, else the user's
// section there.
bool AskVisibleSection(QWidget* parent, const std::string& name, int traces, int samples, int& first, int& size,
                       int& last);

} // namespace dlv
