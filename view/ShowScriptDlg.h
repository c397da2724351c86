#pragma once
// CShowScriptDlg "Новый список": the modeless list of the processing
// script's steps, with its delete, rewind and stop buttons.
#include "ProcScript.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace dlv {

class CShowScriptDlg : public QDialog, public ScriptWindow {
    Q_OBJECT
public:
    explicit CShowScriptDlg(CProcScript* script, QWidget* parent = nullptr);
    ~CShowScriptDlg() override;
    // The line of a step: the command's prompt, its last line.
    static QString StepText(unsigned id, bool* found = nullptr);

    bool AddCommand(unsigned id) override;
    bool Clear() override;
    bool SelectItem(int index) override;
    bool DeleteSelected() override;
    int Count() const override;
    int Selected() const override;
    void SetTitle(const std::string& title) override;
    bool TakeContinue() override;
    void Close() override;

    void reject() override;
    QListWidget* m_pList;
    QPushButton *m_pDelete, *m_pRewind, *m_pStop, *m_pWork;
    bool m_bContinue = true;

private:
    void OnDeleteStep();
    CProcScript* m_pScript;
};

} // namespace dlv
