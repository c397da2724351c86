// The extra settings panel offscreen, without an acquisition window: its
// fetch-mode boxes and the amplitude statistics of known traces (the
// scatter, which wants the window, is tested with it).
#include "CDebugToolsDlg.h"
#include "AcqEngine.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace dlv;

namespace {

struct Panel {
    Panel() {
        d.OnInitDialog();
    }
    std::string Stats() const { return d.m_pStats->text().toStdString(); }
    void Trace(std::vector<float> tr) { d.AddTrace(tr.data(), int(tr.size())); }
    CDebugToolsDlg d{nullptr};
};

} // namespace

TEST(DebugPanel, FirstValueAfterAClearSetsTheSmallestPeak) {
    Panel p;
    p.d.AddPeak(5);
    EXPECT_EQ(p.d.m_nPeakMin, 5) << "the largest was still 0";
    EXPECT_EQ(p.d.m_nPeakMax, 5);
    p.d.AddPeak(3);
    p.d.AddPeak(9);
    EXPECT_EQ(p.Stats(), "3 : 9");
    p.d.m_pClear->click();
    EXPECT_EQ(p.d.m_nPeakMax, 0);
    p.Trace({-7, 2, 1});
    EXPECT_EQ(p.d.m_nPeakMin, 7) << "the trace's largest magnitude";
}

// Sigma: the mean of the traces' standard deviations; at 200 traces the
// sum is quartered and the count set to 50, so the mean stays and goes on
// with the weight of 50 traces.
TEST(DebugPanel, SigmaIsTheMeanDeviationAndKeepsItsValueAt200) {
    Panel p;
    p.d.m_pSigma->click();
    ASSERT_TRUE(p.d.m_bSigmaMode);
    for (int i = 0; i < 199; ++i)
        p.Trace({2, -2, 2, -2}); // deviation 2
    EXPECT_EQ(p.d.m_nStatCount, 199);
    EXPECT_DOUBLE_EQ(p.d.m_dSigmaSum, 398);
    p.Trace({2, -2, 2, -2});
    EXPECT_EQ(p.d.m_nStatCount, 50);
    EXPECT_DOUBLE_EQ(p.d.m_dSigmaSum / p.d.m_nStatCount, 2.0);
    p.Trace({4, -4, 4, -4}); // deviation 4 now weighs 1 of 51
    EXPECT_DOUBLE_EQ(p.d.m_dSigmaSum / p.d.m_nStatCount, (100.0 + 4) / 51);
    EXPECT_EQ(p.Stats(), "2 : 4     2.0") << "shown because the largest peak changed";
}

// Scatter ("CKO") is taken over the acquisition window's traces: a panel
// without its window shows the peaks alone.
TEST(DebugPanel, ScatterWantsTheAcquisitionWindow) {
    Panel p;
    p.d.m_pScatter->click();
    ASSERT_TRUE(p.d.m_bScatterMode);
    p.Trace({0, 0});
    p.Trace({4, 4});
    p.Trace({4, 4});
    EXPECT_EQ(p.d.m_nStatCount, 0);
    EXPECT_FLOAT_EQ(p.d.m_fScatter, 0);
    EXPECT_EQ(p.Stats(), "4 : 4") << "peaks only, as the first value after a clear sets both";
}

// "36" takes the fetch of command 9 without programming the radar anew,
// turns "6" off and leaves the "9" box as it was.
TEST(DebugPanel, ThirtySixTurnsSixOffWithoutReprogramming) {
    Panel p;
    p.d.m_p6->click();
    EXPECT_NE(p.d.m_nLastRequest & CAcqEngine::kModeCommand6, 0);
    EXPECT_NE(p.d.m_nLastRequest & CAcqEngine::kModeReprogram, 0);
    EXPECT_FALSE(p.d.m_p9->isChecked());
    p.d.m_p36->click();
    EXPECT_FALSE(p.d.m_p6->isChecked());
    EXPECT_FALSE(p.d.m_p9->isChecked()) << "the 9 box stays as it was";
    EXPECT_EQ(p.d.m_nLastRequest & (CAcqEngine::kModeCommand6 | CAcqEngine::kModeCommand9 | CAcqEngine::kModeBlock),
              CAcqEngine::kModeCommand9);
    EXPECT_EQ(p.d.m_nLastRequest & CAcqEngine::kModeReprogram, 0);
    // "10" outside multi-channel mode cannot be ticked.
    p.d.m_p10->click();
    EXPECT_FALSE(p.d.m_p10->isChecked());
    EXPECT_EQ(p.d.m_nLastRequest & CAcqEngine::kModeBlock, 0);
}
