#pragma once
// CTestMetrology: the equipment test window. It gathers up to 300 traces
// (from the owner's active profile, or offered one by one by the acquisition
// window while collecting), averages them, finds the seven points A1..A7 on
// the mean trace, derives amplitudes, ratios, times and a frequency, and
// judges every value against the limits of a ".tpl" template.
//
// Threads: AddTrace may be called on the acquisition worker. The store and
// its counters are taken under m_storeMutex; everything that touches a
// control is queued to the window's thread, and a full store ends the
// collection with a queued click of the button that started it.
#include "MetrologyMath.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CDelvora32Doc;
class CColorEdit;

class CTestMetrology : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTraces = 300;
    static constexpr int kMaxSamples = 16384;
    static constexpr int kPoints = 7;

    // The parameters in the order of the template reader and the list 1496.
    enum Param {
        pA2, pA2A1, pA3A1, pA5A1, pA4A2, pA6A2, pT3T1, pF1, pA6, pA5A6, pA7A6, pT2, pT6T4,
        pNoise, pAmax, pAmaxPct, pSKO, kParams
    };
    static const char* ParamName(int p);
    // The control that shows and is judged for parameter p.
    static int ParamControl(int p);

    // The store is allocated here, once; the limits take their defaults.
    explicit CTestMetrology(QWidget* parent);
    ~CTestMetrology() override;

    // Set by the main frame before Create: the active profile document of its
    // active frame (null when there is none). Unset: the acquisition window
    // made the window and feeds its traces.
    std::function<CDelvora32Doc*()> m_owner;
    // The acquisition window's current antenna record (name, number); false
    // once that window is gone.
    std::function<bool(std::string& name, int& number)> m_acquisitionAntenna;
    // Called once the window is gone, so the creator forgets its pointer.
    std::function<void()> m_onGone;
    // Replaces the print dialog: the printer to print on, or null to print
    // nothing (tests print to PDF).
    static std::function<QPrinter*(QWidget*)> s_printDialog;

    // Builds the window from its layout and shows it modeless.
    bool Create();
    // The acquisition window's key combination: closes the open window, or
    // opens one without an owner (its traces come through AddTrace) with the
    // time step of the acquisition's range and samples. window is the
    // acquisition window's pointer; it is cleared when the window is gone.
    static void ToggleFromAcquisition(QWidget* scanWindow, QPointer<CTestMetrology>& window, float timeRangeNs,
                                      int samples, std::function<bool(std::string&, int&)> antenna);
    // Time step in ns: the range over the samples raised to a multiple of 256.
    static float NsPerSample(float timeRangeNs, int samples);
    // Offers one trace; false when refused (not collecting, store full, no
    // samples, fewer than 2, or shorter than the collection's first trace).
    bool AddTrace(const float* samples, int count);
    bool IsCollecting() const { return m_bCollecting.load(); }
    // Reads a template into the limits and the parameter list; true when the
    // list holds more than one entry afterwards.
    bool LoadTemplate(const std::string& path);
    // Lists the templates of the template folder; the number found.
    int FillTemplateList();
    std::string BuildProtocol() const;

    // Handlers, as the buttons run them.
    void OnStart();
    void OnNoise();
    void OnEditTemplate();
    void OnProtocol();
    void OnSaveLog();
    void OnPrint();
    void OnSelectTemplate(int index);
    void OnSelectParameter(int index);
    void OnToggleT46Crossing();
    // Closes the window (its settings are saved first).
    void CloseWindow();

    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    // ---- state (read by the report) ----
    std::unique_ptr<float[]> m_pTraces; // kMaxTraces x kMaxSamples, packed by sampleCount
    int m_nTraceCount = 0;
    int m_nSampleCount = 0;
    bool m_bNoiseMode = false;
    int m_nDrawMode = 0; // 0 nothing, 1 mean trace with points, 2 first noise trace
    std::array<float, kPoints + 1> m_fAmplitude{};
    std::array<int, kPoints + 1> m_nPointIndex{};
    std::array<float, kPoints + 1> m_fTime{};
    int m_nCursorIndex = 0;
    int m_nSelectedPoint = 0;
    float m_fTraceMin = 0, m_fTraceMax = 0;
    float m_fNsPerSample = 0;
    float m_fSpread = 0;
    float m_fNoiseLevel = 0;
    double m_dProfileNoise = 0;
    float m_fThreshold = 0;
    bool m_bCrossingForT46 = false;
    std::array<metrology::Limits, kParams> m_limits{};
    std::vector<std::string> m_templatePaths;
    std::string m_strTemplatePath;

    int SliderPosition() const;
    QString TemplateListText() const;
    // "%s(%s) №%d   " from the owner's profile or the acquisition window's
    // antenna record; false when neither is at hand. base gets the name.
    bool TitleLine(std::string& line, std::string& base) const;
    // Row 0 of the store: the evaluated (mean) trace.
    const float* MeanTrace() const { return m_pTraces.get(); }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    void reject() override;

private:
    friend class MetrologyGraph;
    void BuildControls();
    // The guarded operations: a processor fault inside is reported and the window goes on.
    int FillTemplateListUnguarded();
    bool LoadTemplateUnguarded(const std::string& path);
    void OnInitDialog();
    void ShowSource();
    void SaveWindowState();
    void ReadThreshold();
    void ResetCollection();
    void EvaluateTraces();
    void FindPoints();
    void ComputeNoiseLevel();
    void ShowPoint(int k);
    void RecomputeTime(int k);
    void ShowRatio(int param, float a, float b, bool negate);
    void ShowParam(int param, double value);
    void ShowDash(int param);
    void ShowTimeDiff(int param, float later, float earlier);
    void ShowFrequency();
    void Judge(int param, double value);
    void SelectPoint(int k);
    void OnGraphClick(int y, int height);
    void OnGraphMove(int y, int height);
    void OnSliderMoved(int pos);
    void ReadProfile(CDelvora32Doc* doc, int pauseMs);
    void FinishByClick(bool noise);
    void SetText(int id, const std::string& text);
    CColorEdit* Judged(int param) const;

    std::atomic<bool> m_bCollecting{false};
    std::atomic<int> m_nSpinValue{kMaxSamples};
    mutable std::mutex m_storeMutex;
    bool m_bCreated = false;
    bool m_bClosing = false;
    int m_nGraphCursorY = -1;  // pointer line over the graph, pixels
    int m_nSliderLineY = -1;   // slider line, pixels

    QComboBox* m_pTemplateList = nullptr;
    QComboBox* m_pParamList = nullptr;
    QPushButton* m_pStart = nullptr;
    QPushButton* m_pNoise = nullptr;
    QProgressBar* m_pBar = nullptr;
    QProgressBar* m_pNoiseBar = nullptr;
    QLabel* m_pReady = nullptr;
    QLabel* m_pNoiseLabel = nullptr;
    QLabel* m_pSource = nullptr;
    QSpinBox* m_pSpin = nullptr;
    QLineEdit* m_pThreshold = nullptr;
    QCheckBox* m_pT46 = nullptr;
    QSlider* m_pSlider = nullptr;
    QWidget* m_pGraph = nullptr;
    std::array<QRadioButton*, kPoints + 1> m_pRadio{};
};

} // namespace dlv
