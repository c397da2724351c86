#pragma once
#include "ProezdRun.h"
#include "SerialFiles.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dlv {

// The railway run window: the kilometre table of a run and its sections, for the series window.
class CProezdDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProezdDlg(QWidget* parent = nullptr);
    ~CProezdDlg() override;
    int exec() override;

    // Metres along the run between the chosen begin and end.
    int64_t GetDistance() const;

    // Set by an opener before exec: the begin and a table it keeps.
    int m_nBegin = 0;
    int m_nEnd = 2147483646;
    KmTable* m_pKmTable = nullptr;
    bool m_bOwnsKmTable = true;
    int m_nRunLength = 0;

    QPushButton* m_btnOpen;        // 1408
    QLineEdit* m_editPath;         // 1100
    QPlainTextEdit* m_editRun;     // 1407
    QComboBox* m_comboFragments;   // 1409
    QPlainTextEdit* m_editSection; // 1410
    QListWidget* m_listKm;         // 1411
    QSpinBox* m_spinBegin;         // 1416
    QSpinBox* m_spinEnd;           // 1417
    QLineEdit* m_editDistance;     // 1412

    void OnOpen();
    void OnSelChangeFragment();

private:
    void OnInitDialog();
    void ListSections();
    void SetSpins();
    std::unique_ptr<KmTable> m_ownTable;
    CProezdRun m_run;
    std::string m_strXmlFolder;
};

} // namespace dlv
