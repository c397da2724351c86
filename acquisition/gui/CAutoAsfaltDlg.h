#pragma once
// The asphalt dialog (369): the detector's depth windows in ns, the allowed
// layer thickness, the report interval, the wave velocity, the detector mode
// and the global search switch, the Top/Bottom pick buttons, the current
// thickness and distance, the road report per kilometre (HTML or XLS) and the
// road calibration. Modeless, owned by the acquisition window.
//
// The acquisition worker reads the mode and calibration members and calls
// ShowCurrent, RoundToInterval, AddCalibrationSample and ShowVelocity; those
// are safe from that thread (shown values travel to the controls by queued
// calls; a kilometre of the report may be written there). Everything else
// runs on the GUI thread.
#include "AsphaltReport.h"
#include "IAsphaltDialog.h"

#include <QDialog>
#include <QMap>

#include <atomic>
#include <mutex>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dlv {

class CAutoAsfaltDlg final : public QDialog, public IAsphaltDialog {
    Q_OBJECT
public:
    // host: the acquisition window's side (not owned; outlives the dialog).
    CAutoAsfaltDlg(IAsphaltHost* host, QWidget* parent = nullptr);
    ~CAutoAsfaltDlg() override;

    // Set by the acquisition window before Create.
    void SetPermittivity(double eps) { m_dPermittivity = eps; }
    void SetSaveFolder(const QString& folder) { m_strSaveFolder = folder; }
    void SetDetectorPresent(bool present) { m_bDetector = present; }
    // Makes the controls from the settings and hands the limits to the host.
    bool Create();

    // IAsphaltDialog
    int MinMax() const override { return m_nMinMax.load(); }
    bool GlobalSearch() const override { return m_bGlobalSearch.load(); }
    // Never while a new table is being recorded: it holds sums, not means.
    bool UseCalibration() const override { return m_bUseCalibration.load() && !m_bCalibrating.load(); }
    double CalibrationStep() const override;
    float CalibrationAt(int index) const override;
    bool Calibrating() const override { return m_bCalibrating.load(); }
    int ShowCurrent(double topCm, double bottomCm, double distanceM, double velocity) override;
    long long RoundToInterval(int distanceMm) const override;
    bool AddCalibrationSample(float amplitude, int sample, double nsPerSample) override;
    void ShowVelocity(double velocity) override;

    void ClearData();
    void SaveSettings();
    // When recording: the report starts a new file with the next kilometre.
    void ResetTracking();
    // Writes what is pending and ends the report file.
    bool WriteReportTail();
    bool Recording() const { return m_bRecording; }
    // Table 1 or 2, anything else the current one.
    void WriteKmReport(int table, int km);

    // Pick requests of the Top/Bottom buttons, consumed by the acquisition
    // window's image click.
    bool TopArmed() const { return m_bTopArmed; }
    bool BottomArmed() const { return m_bBottomArmed; }
    int Zone() const { return m_nZone; }
    // The image's pick for the armed Top (top) or Bottom request: the current
    // window's limit takes the sample's time and its button is released. A
    // negative sample only ends the request.
    void ApplyPick(bool top, int sample, double ns);
    // Zone 1 or 2, top or bottom, in ns.
    double Limit(int zone, bool top) const;
    int ResultCount() const;
    int CurrentKm() const { return m_nCurrentKm; }

protected:
    // Closing (Escape, the title bar) ends the mode and deletes the dialog.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadSettings();
    void OnLimitEdited(int id);
    void OnThickness(int id);
    void OnInterval();
    void OnVelocity();
    void OnPick(int id, bool checked);
    void OnRecord();
    void EnableSettings();
    void OnCalibrate();
    void OnUseCalibration(bool checked);
    void SaveCalibration();
    AsphaltReportOptions ReportOptions() const;
    void ShowValues(double thickness, int km, int metres);
    QLineEdit* Edit(int id);

    IAsphaltHost* m_host;
    QString m_strSaveFolder;
    double m_dPermittivity = 0;
    double m_dVelocity = 0;
    bool m_bDetector = false;
    // Window limits in ns: top 1, top 2, bottom 1, bottom 2.
    double m_dLimits[4] = {4, 6, 6, 12};
    std::atomic<int> m_nMinWidth{1}, m_nMaxWidth{21};
    std::atomic<int> m_nInterval{1000};
    std::atomic<int> m_nMinMax{0};
    std::atomic<bool> m_bGlobalSearch{false};
    bool m_bTopArmed = false, m_bBottomArmed = false;
    int m_nZone = 1;

    std::atomic<bool> m_bCalibrating{false};
    std::atomic<bool> m_bUseCalibration{false};
    mutable std::mutex m_calLock;
    std::vector<float> m_CalSums;
    std::vector<int> m_CalCounts;
    double m_dCalStep = 0;

    // Road and report; the name and the report under m_lock.
    std::string m_strRoadName;
    std::atomic<int> m_nStartKm{0};
    int m_nStartM = 0;
    bool m_bForward = true;
    std::atomic<int> m_nReportType{0};
    std::atomic<bool> m_bRecording{false};
    std::atomic<bool> m_bReportPending{false};
    CAsphaltReport m_report;

    // Two alternating tables of results; the worker appends, ClearData
    // empties them; a kilometre is written under the same lock.
    mutable std::recursive_mutex m_lock;
    std::vector<AsphaltResult> m_Tables[2];
    int m_nSelector = 0;
    int m_nCurrentKm = 0;

    QMap<int, QLineEdit*> m_edits;
    QPushButton* m_picks[4] = {};
    QRadioButton* m_max = nullptr;
    QRadioButton* m_min = nullptr;
    QCheckBox* m_global = nullptr;
    QLabel* m_thickness = nullptr;
    QLabel* m_km = nullptr;
    QLabel* m_metres = nullptr;
    QLabel* m_reflection = nullptr;
    QRadioButton* m_forward = nullptr;
    QRadioButton* m_backward = nullptr;
    QRadioButton* m_html = nullptr;
    QRadioButton* m_xls = nullptr;
    QPushButton* m_record = nullptr;
    QPushButton* m_calibrate = nullptr;
    QCheckBox* m_useCalibration = nullptr;
};

} // namespace dlv
