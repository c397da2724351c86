#pragma once
// CTestMetrologyTDL: the test of the "Таврел-ДЛ" equipment on the active
// profile. The unit places three pulses at the samples 121, 124 and 127 of
// every trace; the window measures each pulse's amplitude after the
// background of the neighbouring traces is removed and the spread of the
// background-free signal at its sample, scales both by the channel's
// coefficient from "ver.txt" beside the profile file, and judges the six
// values against a template.
#include "MetrologyMath.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dlv {

class CDelvora32Doc;
class CF4Profile;

class CTestMetrologyTDL : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSamples[3] = {121, 124, 127};

    explicit CTestMetrologyTDL(QWidget* parent);
    ~CTestMetrologyTDL() override;

    // The active profile document of the main frame (null when none).
    std::function<CDelvora32Doc*()> m_owner;
    // Called once the window is gone, so the creator forgets its pointer.
    std::function<void()> m_onGone;

    bool Create();
    void CloseWindow();

    // Spread of the background-free samples s0..s1-1 of the traces t0..t1-1;
    // the background of a trace is the mean of a running window of W traces
    // about it. rows (optional, (t1 - t0) x (s1 - s0)) gets the
    // background-free samples. 0 when the range is too short for the window
    // or reaches the profile's last trace.
    static float ResidualDeviation(CF4Profile& p, int t0, int t1, int W, int s0, int s1, float* rows);
    // Mean of up to five block peaks of column c (50 rows from the first row
    // at or above the threshold, the next search 60 rows on); blocks gets
    // how many were found.
    static float BlockPeakAverage(const float* rows, int stride, int count, int c, float factor, float threshold,
                                  int* blocks = nullptr);
    // The coefficients K_DL1..K_DL3 of the "ver.txt" at path (0 where absent).
    static std::array<float, 3> ReadCoefficients(const std::string& path);

    bool LoadTemplate(const std::string& path);
    int FillTemplateList();
    std::string BuildProtocol() const;
    // "%s(%s) №%d   " of the template list, the profile's title and its unit
    // number; empty without a profile.
    std::string TitleLine() const;

    void OnStart();
    void OnEditTemplate();
    void OnProtocol();
    void OnSaveLog();
    void OnPrint();
    void OnSelectTemplate(int index);
    void OnSelectParameter(int index);

    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    std::array<float, 3> m_amplitude{}, m_deviation{}, m_coefficient{};
    // ADL1..ADL3, SKO1..SKO3.
    std::array<metrology::Limits, 6> m_limits{};
    std::vector<std::string> m_templatePaths;
    std::string m_strTemplatePath;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void BuildControls();
    void OnInitDialog();
    void Measure(CDelvora32Doc* doc);
    void SetText(int id, const std::string& text);

    bool m_bCreated = false;
    bool m_bClosing = false;
    QComboBox* m_pTemplateList = nullptr;
    QComboBox* m_pParamList = nullptr;
    QPushButton* m_pStart = nullptr;
    QLineEdit* m_pThreshold = nullptr;
};

} // namespace dlv
