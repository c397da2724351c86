#pragma once
// CMetrologyVisDlg: the distance measurement window ("Измерение дистанций")
// of a profile view. On a trace of the recorded profile it finds the
// reference edge and a reflection, turns their distance in time into metres
// with the permittivity, time range and antenna base of its edits, corrects
// it with the antenna's calibration text when asked, and shows the error
// against the actual distance in centimetres and percent. The horn units'
// variant measures the thickness between two reflections after subtracting
// a captured direct wave, and appends its results to a CSV file.
// All on the GUI thread; the profile belongs to the view's document.
#include "DistanceMath.h"
#include "MetrologySight.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace dlv {

class CColorEdit;
class CDelvora32View;
class CF4Profile;

class CMetrologyVisDlg : public QDialog, public IMetrologySight {
    Q_OBJECT
public:
    explicit CMetrologyVisDlg(CDelvora32View* view);
    ~CMetrologyVisDlg() override;

    // Set by the view before Create.
    CF4Profile* m_pProfile = nullptr;
    std::string m_strTitle, m_strPath;
    int m_nVariant = 0; // 0 normal, 1 horn antenna units
    int m_nTrace = 0, m_nSample = 0;

    // Builds the window and shows it modeless.
    bool Create();
    bool MeasureAtTrace(int trace, int sample) override;
    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    // Command handlers as the controls run them.
    void OnSearchMethod(int method);
    void OnCorrectionCheck();
    void OnCalibrationType(int type);
    void OnSubtract();
    // With the profile aligned, the mean of traces t.. taken off every trace
    // after the reference edge (one undo step); 1 <= t < traceCount - 1.
    void SubtractTailMean(int t);
    void OnRecord();

    // ---- state ----
    int m_nSampleCount = 0, m_nTraceCount = 0;
    std::vector<float> m_work;
    int m_nSearchBegin = 30, m_nSearchEnd = 511, m_nSearchMethod = 0;
    int m_nFirstAmp = 3000, m_nLastAmp = 500, m_nUklon = 10, m_nRost = 0;
    float m_fErrorNorm = 3.0f, m_fErrorCm = 0, m_fErrorPercent = 0;
    float m_fDistance = 0, m_fActual = 0, m_fTime = 0;
    float m_fRefAmp = 0, m_fReflAmp = 0;
    int m_nRefPeak = 0, m_nReflPeak = 0;
    float m_fRefEdge = 0, m_fReflEdge = 0;
    std::vector<metrology::CalPair> m_calPairs;
    float m_fPol[5] = {0, 0, 0, 0, 0};
    bool m_bCorrection = true;
    int m_nCalibrationType = 0;
    bool m_bCorrectionUndefined = false;
    int m_nDirectIndex = 0;
    float m_fDirectEdge = 0;
    std::vector<float> m_capture;
    int m_nCaptureLength = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void accept() override;

private:
    friend class MetrologyTraceView;
    void BuildControls();
    void InitControls();
    void SaveSettings();
    bool ReadWork(int trace);
    void FindReference();
    void FindReflection(int s);
    void FindFirstReflectionHorn();
    void FindSecondReflectionHorn(int s);
    bool ReadCalibration();
    bool ComputeDistance();
    void UpdateResults();
    int SearchStart(int s0, int hi);
    std::vector<float> AlignAllTraces();
    void WriteAllTraces(const std::vector<float>& rows);
    void DrawTrace(class QPainter& p, const class QRect& area);
    void SetText(int id, const QString& text);

    QPointer<CDelvora32View> m_pView;
    QWidget* m_pTraceView = nullptr;
    QSpinBox* m_pWindow = nullptr;
    QSpinBox* m_pBegin = nullptr;
    QSpinBox* m_pEnd = nullptr;
    QLineEdit* m_pEps = nullptr;
    QLineEdit* m_pRange = nullptr;
    QLineEdit* m_pBase = nullptr;
    QLineEdit* m_pNorm = nullptr;
    QLineEdit* m_pTimeEdit = nullptr;
    QLineEdit* m_pDistanceEdit = nullptr;
    QLineEdit* m_pActualEdit = nullptr;
    CColorEdit* m_pErrorCm = nullptr;
    CColorEdit* m_pErrorPct = nullptr;
    QRadioButton* m_pNormPercent = nullptr;
    QRadioButton* m_pMethod[3] = {};
    QCheckBox* m_pCorrection = nullptr;
    QRadioButton* m_pPolynom = nullptr;
    QRadioButton* m_pPoints = nullptr;
    QLineEdit* m_pNote = nullptr;
    int m_nMouseY = -1;
    bool m_bSaved = false;
};

// Registers the window's maker with the profile view's commands.
void RegisterMetrologySight();

} // namespace dlv
