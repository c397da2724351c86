#pragma once
// CRecordMUROM: "Прошивка ПЗУ блока управления". A service user writes a
// code file into the control unit's memory, or only its parameter block,
// and sees the unit's stored parameters before and after. The device's
// exchanges run on a worker while the progress windows paint.
#include "AttentionDlg.h"
#include "FileTime.h"
#include "RadarDev.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dlv {

class CRecordMUROM : public QDialog {
    Q_OBJECT
public:
    explicit CRecordMUROM(QWidget *parent);
    ~CRecordMUROM() override;

    // Set by the opener before exec: not owned, its link open.
    CRadarDev *m_pDevice = nullptr;

    QWidget *Control(int id) const;
    // The unit was read once the dialog showed.
    bool Ready() const { return m_bReady; }
    int ImageSize() const { return int(m_image.size()); }
    const CRomProgressWindows &Progress() const { return m_progress; }
    bool LoadImage(const std::string &path);
    bool Refresh();
    void OnFile();
    void OnWrite();
    void OnParams();

    void accept() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void BuildControls();
    void Init();
    // Unit kind and memory kind from the combos; the code time as two values.
    void TakeKinds();

    bool m_bStarted = false, m_bReady = false;
    std::string m_strPath;
    std::vector<uint8_t> m_image;
    FileTime m_codeTime = 0;
    int m_nSerial = 0, m_nUnitKind = 0, m_nMemoryKind = 1;
    int m_nOldSerial = 0, m_nOldUnitKind = 0, m_nOldMemoryKind = 0;
    FileTime m_oldCreated = 0, m_oldWritten = 0;
    CRomProgressWindows m_progress;

    QLineEdit *m_pSerial;      // 1030
    QComboBox *m_pUnitKind;    // 1181
    QComboBox *m_pMemoryKind;  // 1165
    QPushButton *m_pWrite;     // 1178
};

} // namespace dlv
