#pragma once
// The GPS import window: ties a track recorded by a separate GPS receiver to
// the traces of the open profile by time. The track data and its readers
// live in GpsImportData; the window adds the file choice, the time zone and
// the span checks.
#include "F4Profile.h"
#include "GpsImportData.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dlv {

class CImportGPSDlg : public QDialog, public GpsImportData, public CF4Profile::ChannelGpsWriter {
    Q_OBJECT
public:
    CImportGPSDlg(CF4Profile* profile, const std::string& path, const std::string& title, double correction,
                  QWidget* parent = nullptr);

    static const char* const kZones[36];

    bool m_bSplit = false;        // closed by the split button
    bool m_bDisplacement = false; // the displacement box
    std::string m_filePath;

    void OnChooseFile();  // 1338
    void OnLocalTime();   // 1260
    void OnZoneChanged(); // 1565
    void OnCfgFile();     // 1569
    void OnSplit();       // 1570
    void OnCorrectionKillFocus();
    void accept() override;

    void WriteProfileGPS(const std::string& file, int channel, FileTime first, FileTime last) override;

    QLabel* m_pProfileName;
    QLabel* m_pFileName;
    QLabel* m_pProfileStart;
    QLabel* m_pProfileEnd;
    QLabel* m_pTrackStart;
    QLabel* m_pTrackEnd;
    QCheckBox* m_pDisplacement;
    QCheckBox* m_pUseHeight;
    QLineEdit* m_pCorrection;
    QCheckBox* m_pLocalTime;
    QComboBox* m_pZone;
    QPushButton* m_pChoose;
    QPushButton* m_pCfg;
    QPushButton* m_pSplitButton;
    QPushButton* m_pOk;

private:
    bool eventFilter(QObject* o, QEvent* e) override;
    void OnInitDialog();
    void Reload();
    static QString LocalTimeText(FileTime t);

    CF4Profile* m_pProfile;
    std::string m_strPath, m_strTitle;
};

} // namespace dlv
