// The distance measurement window in the running program: opened from the
// profile view's menu commands on a recorded profile whose traces hold
// straight-line lobes, so every edge and distance follows by hand.
#include "ColorEdit.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "MetrologyVisDlg.h"
#include "Settings.h"
#include "MetrologyAppDriver.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kSamples = 512, kTraces = 6;
constexpr float kRangeNs = 100;
constexpr float kDt = kRangeNs / 512;

// Normal variant: the direct wave peaks at 40 and crosses down between 44
// (1000) and 45 (-1000), at 44.5; the reflection peaks at 85 and crosses
// down where 1.37 m of two-way path at 0.15 m/ns put it.
const float kReflEdge = 44.5f + 1.37f / 0.15f / kDt;

float NormalSample(int i) {
    if (i >= 30 && i <= 40)
        return 300.0f * float(i - 30);
    if (i > 40 && i <= 44)
        return 3000.0f - 500.0f * float(i - 40);
    if (i >= 45 && i < 55)
        return -1000.0f + 100.0f * float(i - 45);
    const int k = int(kReflEdge);
    const float frac = kReflEdge - float(k);
    if (i >= 75 && i <= 85)
        return 150.0f * float(i - 75);
    if (i > 85 && i < k)
        return 1500.0f - (1500.0f - 1000 * frac) * float(i - 85) / float(k - 85);
    if (i == k)
        return 1000 * frac;
    if (i == k + 1)
        return -1000 * (1 - frac);
    return 0;
}

// Horn variant: three triangular lobes on a zero line, rising from 10, 130 and 280.
float HornSample(int i) {
    const auto lobe = [i](int peak, int half, float top) {
        return std::abs(i - peak) < half ? top - float(std::abs(i - peak)) * top / float(half) : 0.0f;
    };
    return lobe(20, 10, 2000) + lobe(150, 20, 2000) + lobe(300, 20, 2000);
}

std::string MakeProfile(const std::string& name, float (*sample)(int), float gainSlope = 0) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    for (int s = 0; s < kSamples; ++s)
        p.m_gain[s] = 1 + gainSlope * float(s);
    p.m_header.nTimeRange = int(kRangeNs);
    p.m_header.fEpsilon = 1;
    p.m_header.nAntennaBase = 0;
    p.m_header.nStepX = 100;
    std::strcpy(p.m_header.szAntenna, "AB-T");
    for (int t = 0; t < kTraces; ++t)
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, sample(s));
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = uint32_t(i | i << 8 | i << 16);
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

CMetrologyVisDlg* OpenWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CMetrologyVisDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

TEST(DistanceWindow, MenuCommandMeasuresTheErrorAgainstTheActualDistance) {
    const std::string path = MakeProfile("reflector.gpr2", NormalSample);
    CDelvora32App app;
    CDelvora32Doc* doc = StartWith(app, path);
    ASSERT_NE(doc, nullptr);

    QAction* open = AppCommand(app, 40054);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QString::fromUtf8("Визирка метрологии"));
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    CMetrologyVisDlg* d = OpenWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Метрология ") + QString::fromStdString(doc->GetTitle()));
    EXPECT_EQ(d->ControlText(1407).trimmed(), "100.00");
    EXPECT_EQ(d->m_nRefPeak, 40);
    EXPECT_FLOAT_EQ(d->m_fRefEdge, 44.5f);

    // Outside the profile nothing is measured or stored.
    EXPECT_FALSE(d->MeasureAtTrace(-1, 100));
    EXPECT_FALSE(d->MeasureAtTrace(kTraces, 100));
    EXPECT_TRUE(d->ControlText(1413).isEmpty());
    EXPECT_FALSE(d->MeasureAtTrace(2, kSamples));
    EXPECT_EQ(d->m_nTrace, 2);

    ASSERT_TRUE(d->MeasureAtTrace(3, 100));
    EXPECT_EQ(d->m_nReflPeak, 85);
    EXPECT_NEAR(d->m_fReflEdge, kReflEdge, 1e-3);
    EXPECT_EQ(d->ControlText(1411), "  1.37");
    EXPECT_EQ(d->ControlText(1412), "  1.50");
    EXPECT_EQ(d->ControlText(1413), "-13.00");
    EXPECT_EQ(d->ControlText(1414), " -8.67");
    // 8.67 % is over the norm of 3 %.
    auto* pct = qobject_cast<CColorEdit*>(d->Control(1414));
    ASSERT_NE(pct, nullptr);
    EXPECT_EQ(pct->BkColor(), QColor(255, 112, 111));

    // The arrow keys step to the neighbouring traces.
    QTest::keyClick(d, Qt::Key_Right);
    EXPECT_EQ(d->m_nTrace, 4);
    EXPECT_EQ(d->ControlText(1413), "-13.00");

    // "Вычитание": one undo step; the traces, alike, lose their mean after the reference.
    EXPECT_FALSE(doc->CanUndo());
    QTest::mouseClick(qobject_cast<QPushButton*>(d->Control(1268)), Qt::LeftButton);
    EXPECT_TRUE(doc->CanUndo());
    std::vector<float> t(kSamples);
    ASSERT_TRUE(doc->m_profile.ReadTrace(t.data(), 2, kSamples));
    EXPECT_NEAR(t[85], 0, 1);
    EXPECT_FLOAT_EQ(t[40], 3000); // before refPeak + 10 nothing changes

    // The same command closes it, and the search bounds are kept.
    d->move(140, 160);
    AppCommand(app, 40054)->trigger();
    QTRY_VERIFY(OpenWindow() == nullptr);
    EXPECT_EQ(GetProfileInt("SectView", "LeftMetrologyWindow", 0), 140);
    EXPECT_EQ(GetProfileInt("SectView", "EndSampleMetrology", 0), 511);
}

TEST(DistanceWindow, HornVariantMeasuresTheThicknessAndWritesItsCsv) {
    const std::string path = MakeProfile("horn.gpr2", HornSample);
    CDelvora32App app;
    CDelvora32Doc* doc = StartWith(app, path);
    ASSERT_NE(doc, nullptr);

    AppCommand(app, 33216)->trigger();
    CMetrologyVisDlg* d = OpenWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_nVariant, 1);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(d->Control(1258))->isChecked());
    qobject_cast<QLineEdit*>(d->Control(1412))->setText("4.3");
    ASSERT_TRUE(d->MeasureAtTrace(1, 200));
    EXPECT_FLOAT_EQ(d->m_fDirectEdge, 10);
    EXPECT_EQ(d->m_nRefPeak, 150);
    EXPECT_FLOAT_EQ(d->m_fRefEdge, 130);
    EXPECT_EQ(d->m_nReflPeak, 300);
    EXPECT_FLOAT_EQ(d->m_fReflEdge, 280);
    // Legs 0.15 x (120 and 270 samples of 100/512 ns), their difference over sqrt(1.05).
    const float thickness = (0.15f * 270 * kDt - 0.15f * 120 * kDt) / 1.024695f;
    EXPECT_EQ(d->ControlText(1411), QString::asprintf("%6.0f", double(thickness * 1000)));
    EXPECT_EQ(d->ControlText(1413), "130");
    EXPECT_EQ(d->ControlText(1414), "280");
    EXPECT_NEAR(d->m_fErrorCm, (thickness - 4.3f) * 100, 1e-3);

    // "Запись" twice: two lines in the CSV beside the profile, named by the document.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(qobject_cast<QPushButton*>(d->Control(1328)), Qt::LeftButton);
    const std::string csv = (std::filesystem::path(path).parent_path() / (doc->GetTitle() + ".csv")).string();
    const std::string line = "130,0;" + d->ControlText(1411).toStdString() + ",0;\n";
    EXPECT_EQ(ReadBytes(csv), line + line);

    // A second use of the command closes the window; the actual distance is kept.
    AppCommand(app, 33216)->trigger();
    QTRY_VERIFY(OpenWindow() == nullptr);
    EXPECT_EQ(GetProfileString("SectView", "DistanceMetrology", ""), "4.3");
}

// Opened at a trace inside the profile (as Ctrl+double-click does), the
// profile is aligned and the mean of the traces from there on taken off
// after the reference edge, one undo step; at the first or the last trace
// it is left alone.
TEST(DistanceWindow, OpeningInsideTheProfileTakesOffTheTailMean) {
    CDelvora32App app;
    CDelvora32Doc* doc = StartWith(app, MakeProfile("tail.gpr2", NormalSample));
    ASSERT_NE(doc, nullptr);
    auto* view = app.MainFrame()->findChild<CDelvora32View*>();
    ASSERT_NE(view, nullptr);
    std::vector<float> t(kSamples);
    for (int trace : {0, kTraces - 1, 3}) {
        auto* d = new CMetrologyVisDlg(view);
        d->m_pProfile = &doc->m_profile;
        d->m_strTitle = doc->GetTitle();
        d->m_nTrace = trace;
        ASSERT_TRUE(d->Create());
        ASSERT_TRUE(doc->m_profile.ReadTrace(t.data(), 1, kSamples));
        const bool inside = trace == 3;
        EXPECT_EQ(doc->CanUndo(), inside) << trace;
        // The reflection is gone from every trace only when opened inside.
        EXPECT_NEAR(t[85], inside ? 0.0f : 1500.0f, 1) << trace;
        EXPECT_FLOAT_EQ(t[40], 3000); // before the reference edge nothing changes
        d->close();
        delete d;
    }
}

// The trace is drawn as the view shows it, each sample with the profile's
// gain; "Вычитание" takes the view's subtraction factor and marks the document.
TEST(DistanceWindow, TheTraceIsDrawnWithTheGainAndTheSubtractionTakesTheViewsFactor) {
    WriteProfileInt("ProfSection", "AverSubScale", 50);
    CDelvora32App app;
    CDelvora32Doc* doc = StartWith(app, MakeProfile("gain.gpr2", NormalSample, 0.02f));
    ASSERT_NE(doc, nullptr);
    const float* g = doc->m_profile.m_gain;
    ASSERT_GT(g[85], g[40]) << "the file keeps its gain curve";
    AppCommand(app, 40054)->trigger();
    CMetrologyVisDlg* d = OpenWindow();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->MeasureAtTrace(3, 100));
    ASSERT_EQ(d->m_nReflPeak, 85);
    QWidget* trace = d->Control(1137);
    ASSERT_NE(trace, nullptr);
    const QImage img = trace->grab().toImage();
    const int w = trace->width() - 4, c = w / 2, h = trace->height();
    float peak = 0;
    for (int u = 0; u < kSamples; ++u)
        peak = std::max(peak, std::fabs(g[u] * NormalSample(u)));
    const auto X = [&](float v) { return c + int(float(w) * v / (2 * peak)); };
    const int y = 85 * h / kSamples;
    EXPECT_EQ(img.pixelColor(X(g[85] * 1500), y), QColor(Qt::red)) << "the reflection's mark where the gain puts it";

    QTest::mouseClick(qobject_cast<QPushButton*>(d->Control(1268)), Qt::LeftButton);
    EXPECT_TRUE(doc->m_bBackgroundSubtracted);
    std::vector<float> t(kSamples);
    ASSERT_TRUE(doc->m_profile.ReadTrace(t.data(), 2, kSamples));
    EXPECT_NEAR(t[85], 750, 1) << "half the mean taken off";
    AppCommand(app, 40054)->trigger();
    WriteProfileInt("ProfSection", "AverSubScale", 100);
}
