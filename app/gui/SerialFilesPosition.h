/*
 * Declares a dialog that keeps one opened series and lets its buttons move, reverse or stretch it,
 * with positions held in millimetres and shown in metres.
 */
#pragma once
#include "ProezdRun.h"
#include "SerialFiles.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace dlv {

// The series window: a numbered series of profiles put at its place on the line.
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

    // Passed to Open, and while false ShowEnd and OnSetEnd do nothing.
    bool m_bCheckEnd = true;
    bool m_bProtocol = true;
    // Null until the first OnRun, then kept for the life of the window, lent to the run dialog and
    // passed to SetEnd.
    std::unique_ptr<KmTable> m_pKmTable;

private:
    void ShowEnd(int64_t endMm);
    void Report(const SeriesOutcome& out);
    CSerialFiles m_series;
    // Folder offered by the open dialog, loaded and saved through the profile settings.
    std::string m_strFolder;
};

} // namespace dlv
