#pragma once
// CTestMetrologyTMD: the test of the "Таврел-МД" equipment on the active
// profile. Amax is the largest magnitude of the mean of up to 500 traces;
// SKO the spread left after the background is removed; the deepest event in
// samples 59..78 of the smoothed profile splits it, and the difference of
// the mean traces before and after it gives A1 (its minimum, at sample T1)
// and A2 (its value at sample 74). The profile is changed for the search
// and restored through the document's undo before the difference is taken.
#include "EquipmentTestWindow.h"
#include "MetrologyReport.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QRadioButton;

namespace dlv {

class CF4Profile;

class CTestMetrologyTMD : public CEquipmentTestWindow {
    Q_OBJECT
public:
    // The parameter list in the template's order.
    enum Param { pA1, pA2, pAmax, pSKO, pT1, kParams };
    static constexpr int kA2Sample = 74;

    explicit CTestMetrologyTMD(QWidget* parent);

    // Spread over the samples s0..s1-1 of the traces first..end-1 after the
    // background of a running window is removed from the whole profile; 0,
    // the profile untouched, when the range is too short for the window.
    static float MeasureNoise(CF4Profile& p, int first, int end, int window, int s0, int s1);

    std::string BuildProtocol() const;

    void OnStart() override;
    void OnProtocol() override;
    void OnSaveLog() override;
    void OnPrint() override;
    // The printed page: the table of the result fields and the two traces.
    ReportPage MakeTmdReport() const;
    void OnSelectPoint(int k);
    // A click in the graph at height y of height: re-picks the selected point.
    void OnGraphClick(int y, int height);
    // The pointer over the graph: its line and the sample under it.
    void OnGraphMove(int y, int height);

    // Slot 0 the mean trace, slot 1 the difference trace, n samples each.
    std::vector<float> m_store;
    int m_nTraceCount = 0, m_nSampleCount = 0;
    int m_nCursorIndex = 0;
    int m_nLastMouseY = -1; // the cursor line over the graph, pixels; -1 none
    std::array<float, 4> m_fAmplitude{};  // 1 Amax, 2 A1, 3 A2
    std::array<int, 4> m_nPointIndex{};
    float m_fT1 = 0;
    // False when the range before the event is empty: A1, T1 and A2 are "-/-".
    bool m_bDifference = false;
    int m_nSelectedPoint = 1;
    int m_nDrawMode = 0;
    float m_fProfileNoise = 0;

protected:
    void BuildControls() override;
    void OnInitDialog() override;

private:
    friend class TmdGraph;
    void ResetCollection();
    void Measure(CDelvora32Doc* doc);
    void ShowPoint(int k);
    void ShowJudged(int param, int id, int also, long value, bool shown);

    QWidget* m_pGraph = nullptr;
    std::array<QRadioButton*, 4> m_pRadio{};
};

} // namespace dlv
