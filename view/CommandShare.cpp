/*
 * Carries out the dialog steps that view commands share: showing a sight panel, running one
 * modally for a point, and asking for a section, with results handed back through the caller's
 * references and pointers.
 */
#include "CommandShare.h"

#include "StringTable.h"
#include "ViewDialogs.h"
#include "ViewStrings.h"
#include "VisirkaDlg.h"

namespace dlv {

bool OpenSightPanel(CVisirkaDlg* made, QPointer<CVisirkaDlg>& slot, bool& shown) {
    CVisirkaDlg* panel = CVisirkaDlg::Show(made);
    if (!panel)
        return false;
    slot = panel;
    shown = true;
    return true;
}

int PickWithSightPanel(CVisirkaDlg* made, bool& shown, int* trace, int* sample) {
    const bool was = shown;
    shown = true;
    const int r = made->DoModal();
    if (trace)
        *trace = made->m_nTrace;
    if (sample)
        *sample = made->m_nSample;
    // The point is copied out before this, as it lives in the panel; it is copied after a cancel
    // too, so callers must check the result.
    delete made;
    shown = was;
    return r;
}

bool AskVisibleSection(QWidget* parent, const std::string& name, int traces, int samples, int& first, int& size,
                       int& last) {
    CSelectWinDlg dlg(parent);
    dlg.m_strText = QString::asprintf(LoadString(kStrSectionText).c_str(), name.c_str(), traces, samples);
    dlg.m_nTotal = traces;
    dlg.m_nFirst = first;
    dlg.m_nSize = size;
    dlg.m_nLast = last;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    first = dlg.m_nFirst;
    size = dlg.m_nSize;
    last = dlg.m_nLast;
    return true;
}

} // namespace dlv
