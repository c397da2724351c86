// Command 248 of the profile view: the marks table window over the profile,
// then the label table beside the image toggles as before.
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "ReportCtrlDlg.h"

namespace dlv {

void CDelvora32View::OnLabelTable() {
    RefreshCounts();
    // The step is taken first: without it the table does not open, as no
    // command runs whose change could not be undone.
    const bool modified = Doc()->IsModified();
    if (Doc()->SaveUndo(0)) {
        if (CReportCtrlDlg::Run(Doc()->m_profile, this, this))
            update();
        else
            Doc()->WithdrawUndo(modified); // Cancel: no mark changed, no step kept
    }
    OnLabelSheet();
}

} // namespace dlv
