#pragma once
// CLabSettingDlg (314 "Набор меток"): up to nine named mark kinds, loaded
// from a text file. Held by the acquisition window for its whole life and
// shown modally; the entries survive between showings.
#include "LabelSetFile.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QListWidget;

namespace dlv {

class CLabSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLabSettingDlg(QWidget *parent = nullptr);

    // Loads a file into the entries and the list; false when it cannot be opened.
    bool Load(const std::string &path);
    QListWidget *List() const { return m_pList; }
    // The name of entry i (its text without the code).
    std::string Name(int i) const;

    std::string m_strFileName;
    std::vector<std::string> m_Entries;
    std::array<int, 9> m_nCodes{};
    int m_nEntryCount = 0;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void OnOpen();
    void FillList();

    QListWidget *m_pList;
};

} // namespace dlv
