#pragma once
// CTestMetrologyTDL: the test of the "Таврел-ДЛ" equipment on the active
// profile. The unit places three pulses at the samples 121, 124 and 127 of
// every trace; the window measures each pulse's amplitude after the
// background of the neighbouring traces is removed and the spread of the
// background-free signal at its sample, scales both by the channel's
// coefficient from "ver.txt" beside the profile file, and judges the six
// values against a template.
#include "EquipmentTestWindow.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace dlv {

class CF4Profile;

class CTestMetrologyTDL : public CEquipmentTestWindow {
    Q_OBJECT
public:
    static constexpr int kSamples[3] = {121, 124, 127};

    explicit CTestMetrologyTDL(QWidget* parent);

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

    std::string BuildProtocol() const;

    void OnStart() override;
    void OnProtocol() override;
    void OnSaveLog() override;
    void OnPrint() override;

    std::array<float, 3> m_amplitude{}, m_deviation{}, m_coefficient{};
    // m_limits: ADL1..ADL3, SKO1..SKO3.

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    void OnClosing() override;

private:
    void Measure(CDelvora32Doc* doc);

    QLineEdit* m_pThreshold = nullptr;
};

} // namespace dlv
