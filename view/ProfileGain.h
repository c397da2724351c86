#pragma once
// The profile view as the owner of the gain dialog: the command that opens
// or closes it, and the apply operation that takes its gain into the profile.
#include "KrazDlg.h"

#include <QPointer>

#include <functional>
#include <string>

namespace dlv {

class CDelvora32View;
class CF4Profile;

inline constexpr unsigned kCmdGainCurve = 32798;

// The gain-profile window (one for the process) over a profile whose curve
// file is path: opened, or closed with its curve saved when it is open. True
// when it is open afterwards. changed, when given, runs after each change of
// the curve in place of redrawing the active profile window.
bool ToggleGainProfileWindow(CF4Profile& p, const std::string& path, std::function<void()> changed = nullptr);
// Closes an open gain-profile window, its curve saved to the file it drives
// or else to fallback.
void CloseGainProfileWindow(const std::string& fallback);
// The profile is going: the window no longer drives it.
void ForgetGainProfileTarget(const CF4Profile* p);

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
