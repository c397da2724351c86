#pragma once
// CFlushROMDlg: "Прошивка ПЗУ антенного блока". It reads the identification
// and parameter block of the antenna unit on a chosen channel, shows the
// stored ("Старые") values beside editable new ("Новые") ones, and writes
// a firmware image with a new parameter block, or the block alone, then
// reads the image back. The device's exchanges run on a worker while the
// progress windows paint (RunDeviceWork).
#include "AttentionDlg.h"
#include "FileTime.h"
#include "RadarDev.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dlv {

// The metrology block as a unit keeps it: four 16-bit parameters, then
// five 32-bit coefficients (28 bytes).
struct MetrologyBlock {
    int16_t params[4] = {};
    float coefficients[5] = {};
    void FromBytes(const uint8_t *b);
    void ToBytes(uint8_t *b) const;
};

class CFlushROMDlg : public QDialog {
    Q_OBJECT
public:
    // device: not owned, its link open. Reads the unit before it returns.
    CFlushROMDlg(QWidget *parent, CRadarDev *device, int newFzgpn, int newAntKod, const QString &typeName,
                 bool factory);
    ~CFlushROMDlg() override;

    QWidget *Control(int id) const;
    // The result of the last read: 2 full, 1 partial, 0 none.
    int LastRead() const { return m_nLastRead; }
    int ImageSize() const { return int(m_image.size()); }
    // The windows of the last writing, as they were shown.
    const CRomProgressWindows &Progress() const { return m_progress; }
    // The process-wide metrology block.
    static MetrologyBlock &Metrology();

    // Loads the image file; false (and no image) when it is empty or cannot be read whole.
    bool LoadImage(const std::string &path);
    void OnFile();
    void OnWrite();
    void OnParams();
    void OnRefresh();
    void OnMetrology();

    void accept() override;

private:
    void BuildControls();
    int ReadUnit();
    void ShowOld(int result);
    // The new column into the device's current record.
    void CollectNew();
    // On the device's worker: the channel is read from the window before.
    void SwitchChannel(int channel);
    void SetToggle(QPushButton *b, bool on);

    CRadarDev *m_pDevice;
    bool m_bFactory;
    int m_nLastRead = 0;
    std::vector<uint8_t> m_image;
    FileTime m_imageTime = 0; // local time; 0: no image loaded
    std::string m_imagePath;
    CRomProgressWindows m_progress;

    // The old values as last read.
    int m_nOldFzgpn = 0, m_nOldCode = 0, m_nOldAntSerial = 0, m_nOldUnitSerial = 0, m_nOldUnitType = 0;
    int m_nOldRomType = 0, m_nOldAdc = 0, m_nOldDin = 0, m_nOldInv = 0, m_nOldMulti = 1, m_nOldChannel = 0;
    int m_nOldDelay = 86, m_nOldLength = 0, m_nOldSweep = 0, m_nOldCoarse = 0, m_nOldFine = 0;
    FileTime m_oldCreated = 0, m_oldWritten = 0;
    std::string m_oldName;

    QLineEdit *m_pNewFzgpn, *m_pNewCode, *m_pNewName, *m_pNewAntSerial, *m_pNewUnitSerial;
    QLineEdit *m_pNewSweep, *m_pNewCoarse, *m_pNewFine, *m_pNewDelay, *m_pNewLength;
    QComboBox *m_pNewUnitType, *m_pNewRomType, *m_pNewChannel;
    QSpinBox *m_pNewAdc, *m_pNewMulti;
    QCheckBox *m_pNewMultiCheck, *m_pOldMultiCheck;
    QPushButton *m_pNewDin, *m_pNewInv, *m_pWrite, *m_pMetrology;
};

} // namespace dlv
