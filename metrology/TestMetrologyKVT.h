#pragma once
// CTestMetrologyKVT: the test of the KVT equipment on the active profile.
// The mean of up to 200 traces is taken; the traces that rise furthest above
// and fall furthest below it in samples 20..39 become, less the mean, the two
// stored traces, and three extrema are found on each (from the points of the
// last session), with the zero crossings in front of the first and third.
// SKO is the noise spread of samples 100..159, Amax the mean's largest
// magnitude. "Шум" collects raw traces into the store and measures their
// spread.
#include "EquipmentTestWindow.h"
#include "MetrologyReport.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CTestMetrologyKVT : public CEquipmentTestWindow {
    Q_OBJECT
public:
    static constexpr int kStoreSamples = 32768;
    static constexpr int kMaxTraces = 200;
    static constexpr int kPoints = 6;
    // The parameter list in the template's order.
    enum Param { pA1, pA2, pA3, pT2T1, pT3, pSKO, pAmax, kParams };

    explicit CTestMetrologyKVT(QWidget* parent);

    std::string BuildProtocol() const;
    bool IsCollecting() const { return m_bCollecting; }
    // Stores one trace of a noise collection; false when refused.
    bool AddTrace(const float* trace, int length);

    void OnStart() override;
    void OnNoise();
    void OnProtocol() override;
    void OnSaveLog() override;
    void OnPrint() override;
    // The printed page: the table of the result fields and the two traces.
    ReportPage MakeReport() const;
    // "%s(%s) №%d   " of the template list and the profile's antenna unit;
    // false without a profile. base gets the unit's name.
    bool TitleLine(std::string& line, std::string& base) const;
    void OnSelectPoint(int k);
    void OnGraphClick(int y, int height);
    // The pointer over the graph: its line and the sample under it.
    void OnGraphMove(int y, int height);
    // The sample spinner or the slider moved: the line goes to that sample.
    void OnVScroll(int pos);

    // After a test slot 0 (samples 0..n-1) is the rising trace less the mean
    // and slot 1 (n..2n-1) the falling one; a noise collection stores its
    // traces one after another.
    std::vector<float> m_store;
    int m_nTraceCount = 0, m_nSampleCount = 0;
    // How many traces of the collection fit the store (the last whole one).
    int m_nTraceLimit = kMaxTraces;
    int m_nCursorIndex = 0;
    int m_nLastMouseY = -1; // the cursor line over the graph, pixels; -1 none
    std::array<float, kPoints + 1> m_fAmplitude{};
    std::array<int, kPoints + 1> m_nPointIndex{};
    std::array<float, kPoints + 1> m_fTime{};
    int m_nSelectedPoint = 1;
    int m_nDrawMode = 0;
    bool m_bNoiseMode = false;
    float m_fNoiseLevel = 0;
    double m_dProfileNoise = 0;
    float m_fAmax = 0;

protected:
    void BuildControls() override;
    void OnInitDialog() override;
    void OnClosing() override { m_bCollecting = false; }

private:
    friend class KvtGraph;
    void ResetCollection();
    void Measure(CDelvora32Doc* doc);
    void FindPoints();
    // The point's search from start; the accepted index, or -1.
    int Search(int p, int start) const;
    void StorePoint(int p, int c);
    void ShowPoint(int p);
    int StepBack(int slot, int k) const;
    void ShowValue(int param, int id, int also, double value, int decimals, bool magnitude);
    void ShowTimeDiff(int id, float later, float earlier);
    bool ComputeNoiseLevel();
    const float* Slot(int s) const { return m_store.data() + size_t(s) * size_t(m_nSampleCount); }

    bool m_bCollecting = false;
    QPushButton* m_pNoise = nullptr;
    QProgressBar* m_pBar = nullptr;
    QProgressBar* m_pNoiseBar = nullptr;
    QLabel* m_pNoiseLabel = nullptr;
    QLabel* m_pTraceCount = nullptr;
    QSpinBox* m_pSpin = nullptr;
    QSlider* m_pSlider = nullptr;
    QWidget* m_pGraph = nullptr;
    std::array<QRadioButton*, kPoints + 1> m_pRadio{};
};

} // namespace dlv
