#pragma once
// The profile view as the owner of the gain dialog: the command that opens
// or closes it, and the apply operation that takes its gain into the profile.
#include "KrazDlg.h"

#include <QPointer>

namespace dlv {

class CDelvora32View;

inline constexpr unsigned kCmdGainCurve = 32798;

class CProfileGainOwner : public IGainDialogOwner {
public:
    explicit CProfileGainOwner(CDelvora32View* view) : m_view(view) {}
    ~CProfileGainOwner() override;

    // Opens the dialog, or closes the open one.
    void Toggle();
    bool IsOpen() const { return !m_dlg.isNull(); }
    CKrazDlg* Dialog() const { return m_dlg.data(); }

    void ApplyKZat(CKrazDlg& dlg) override;
    void GainDialogClosed(CKrazDlg& dlg) override;

private:
    void Open();

    CDelvora32View* m_view;
    QPointer<CKrazDlg> m_dlg;
    bool m_bUndoOnce = false;
};

} // namespace dlv
