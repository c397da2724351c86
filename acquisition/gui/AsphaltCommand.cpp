/*
 * Toggles the asphalt dialog and ties its lifetime to the tracking worker. Opening loads the
 * detector, sets the fault handler, fills and creates the dialog, and then hands it to the worker.
 * Closing goes the other way: the worker lets go first, then the dialog is deleted. A fault on the
 * worker takes the same closing path through a queued call.
 */
#include "AsphaltCommand.h"

#include "CAsphaltTracking.h"
#include "MessageSink.h"

#include <QMetaObject>

namespace dlv {

namespace {

void CloseDialog(CAsphaltTracking& tracking, QPointer<CAutoAsfaltDlg>& dialog)
{
    // The worker stops using the dialog before it goes.
    tracking.Close();
    // The pointer is already null if Qt has destroyed the dialog, for example together with its
    // owner.
    if (dialog)
        delete dialog.data();
    dialog = nullptr;
}

} // namespace

void OnAsphalt(const AsphaltCommandContext& c)
{
    CAsphaltTracking& tracking = *c.tracking;
    QPointer<CAutoAsfaltDlg>& dialog = *c.dialog;
    tracking.SetNextReport(0);
    if (dialog) {
        CloseDialog(tracking, dialog);
        return;
    }
    const bool detector = tracking.LoadDetector();
    QPointer<QWidget> window = c.scanWindow;
    // tracking and dialog are captured by reference and must outlive the handler; the window is
    // held as a QPointer because it may go first.
    tracking.SetFaultHandler([window, &tracking, &dialog](const std::string& text) {
        // Called on the worker: the closing and the message go to the GUI thread.
        if (!window)
            return;
        // The window is the context object, so Qt drops the queued call if the window is destroyed
        // before it runs.
        QMetaObject::invokeMethod(
            window.data(),
            [&tracking, &dialog, text] {
                CloseDialog(tracking, dialog);
                ShowMessage(text, {}, MsgIcon::Warning);
            },
            Qt::QueuedConnection);
    });
    auto* dlg = new CAutoAsfaltDlg(&tracking, c.scanWindow);
    dlg->SetPermittivity(c.permittivity);
    dlg->SetSaveFolder(c.saveFolder);
    dlg->SetDetectorPresent(detector);
    tracking.SetSweepRange(c.sweepRange);
    if (!dlg->Create()) {
        delete dlg;
        return;
    }
    // Stored after Create succeeds, so a failed opening leaves the caller's pointer null and the
    // next press tries again.
    dialog = dlg;
    tracking.Open(dlg);
}

void OnAsphaltRecording(CAutoAsfaltDlg* dialog, bool started)
{
    if (!dialog)
        return;
    if (started) {
        dialog->ClearData();
        dialog->ResetTracking();
    } else if (dialog->Recording()) {
        dialog->WriteReportTail();
    }
}

} // namespace dlv
