#pragma once
// The series window (a numbered series of profiles put at its place on the
// line) and the railway run window that gives it the kilometre table.
#include "ProezdRun.h"
#include "SerialFiles.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dlv {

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

class CSerialFilesPosition : public QDialog {
    Q_OBJECT
public:
    explicit CSerialFilesPosition(QWidget* parent = nullptr);
    ~CSerialFilesPosition() override;

    QPushButton* m_btnOpen;     // 1268
    QLineEdit* m_editPath;      // 1401
    QLineEdit* m_editFirst;     // 1403
    QLineEdit* m_editLast;      // 1404
    QLineEdit* m_editStart;     // 1102
    QLineEdit* m_editNewStart;  // 1101
    QPushButton* m_btnSetStart; // 1400
    QLineEdit* m_editEnd;       // 1103
    QLineEdit* m_editNewEnd;    // 1104
    QPushButton* m_btnSetEnd;   // 1405
    QCheckBox* m_checkEnd;      // 1406
    QCheckBox* m_checkProtocol; // 1415
    QPushButton* m_btnReverse;  // 1402
    QPushButton* m_btnRun;      // 1407, hidden
    QPushButton* m_btnClose;    // 1

    void OnOpen();
    void OnSetStart();
    void OnReverse();
    void OnSetEnd();
    void OnRun();

    bool m_bCheckEnd = true;
    bool m_bProtocol = true;
    std::unique_ptr<KmTable> m_pKmTable;

private:
    void ShowEnd(int64_t endMm);
    void Report(const SeriesOutcome& out);
    CSerialFiles m_series;
    std::string m_strFolder;
};

} // namespace dlv
