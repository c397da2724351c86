#pragma once
// CProcessingUnitFilesCopyDlg: "Перемещение профилей из Блока Обработки".
// The unit's files on the left, a folder of this computer on the right
// (chosen in a tree that starts at the root and the home folder), arrows
// that copy either way and a button that deletes on the unit. Copies and
// deletions run on one worker thread at a time; the worker reports through
// the progress window and posts its end to this window's thread, it never
// touches a control itself.
#include "CPUDev.h"
#include "CopyFilesDlg.h"
#include "PuTransfer.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dlv {

class CProcessingUnitFilesCopyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProcessingUnitFilesCopyDlg(QWidget *parent = nullptr);
    ~CProcessingUnitFilesCopyDlg() override;

    // Set by the opener before exec(); the unit's link is borrowed.
    CPUDev *m_pDev = nullptr;
    std::string m_strPath;          // the destination folder, in and out
    bool m_bDeleteAfterCopy = false; // "CopyFileDelete"
    const std::string &GetPath() const { return m_strPath; }

    int exec() override;
    void OnInitDialog();

    // The commands of the buttons.
    void OnCopyToComputer(bool all);
    void OnCopyToUnit(bool all);
    void OnDelete();
    void OnCreateFolder();
    void OnRefresh();
    // Opens the tree along a folder path and makes it the current folder.
    void OpenPath(const std::string &path);

    bool Busy() const { return m_bBusy; }
    CCopyFilesDlg *Progress() const { return m_progress; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

Q_SIGNALS:
    // A worker has ended and the lists are refilled.
    void workerDone();

private:
    void BuildTree();
    void Expand(QTreeWidgetItem *item);
    void OnTreeSelection();
    void FillComputerList();
    bool FillUnitList();
    bool ShowUnitInfo();
    void UpdateSummaries();
    std::vector<std::vector<uint8_t>> SelectedEntries() const;
    std::vector<std::string> UnitNames() const;
    void StartWorker(std::function<void(CPuTransfer &)> work, bool refreshComputer);

    QListWidget *m_unitList, *m_pcList;
    QTreeWidget *m_tree;
    QLineEdit *m_folder, *m_pcSummary, *m_unitSummary, *m_pcDisk, *m_pcFree, *m_unitDisk, *m_unitFree;
    QPushButton *m_delete, *m_copy, *m_ok;
    CCopyFilesDlg *m_progress = nullptr;
    std::vector<uint8_t> m_listing;   // the unit's directory entries
    std::vector<std::string> m_paths; // the computer list's files
    uint64_t m_pcFreeBytes = 0;
    std::atomic<bool> m_bBusy{false};
    std::thread m_worker;
    bool m_bOverwriteAll = false;
};

} // namespace dlv
