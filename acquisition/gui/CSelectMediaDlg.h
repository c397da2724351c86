#pragma once
// CSelectMediaDlg: "Наборы параметров", the chooser of the named parameter
// sets of "Delvora32Set.ini". Lists the sets and hands back the chosen one;
// in edit mode it also creates, renames and deletes sets, each change going
// to the file at once.
#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dlv {

class CSelectMediaDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectMediaDlg(QWidget *parent = nullptr);

    static std::string GetSetFilePath();
    static std::string SectionName(int index);

    std::string m_strSetName; // in: the current set, preselected
    bool m_bEditMode = false;
    bool m_bApply = false; // check 1243: apply the set
    int m_nSel = 0;        // out: the chosen set
    std::string m_strChosenName; // out: its name
    int m_nCount = 0;

    // Builds the list; run by exec() before the dialog shows.
    void OnInitDialog();
    void OnNew();
    void OnRename();
    void OnDelete();
    void accept() override;
    int exec() override;

    QListWidget *m_pList = nullptr;  // 1233
    QLineEdit *m_pName = nullptr;    // 1237
    QPushButton *m_pNew = nullptr;   // 1234: new
    QPushButton *m_pDelete = nullptr; // 1235: delete
    QPushButton *m_pRename = nullptr; // 1236: rename
    QCheckBox *m_pApply = nullptr;    // 1243

private:
    void OnSelection();
    // A write the file refused: told, the list keeps its change.
    void Report(int err);
    void ShowPlaceholder();

    bool m_bInit = false;
    // The file holds no set: the one entry "New" stands for section 0.
    bool m_bPlaceholder = false;
};

} // namespace dlv
