// What the left-button release of the profile window hands on: the interval
// background or the fragment spectrum of the spectrum rectangle, the interval
// average, the sight panel; and the status pane the spectrum tool wipes.
#include "MainFrame.h"
#include "SpektrDlg.h"
#include "ToolsFixture.h"
#include "VisirkaDlg.h"

#include <QLabel>

using namespace dlv;
using namespace dlv::test;

namespace {

int SpectrumWindows(Opened& o) { return int(o.view->findChildren<CSpektrDlg*>().size()); }

std::vector<float> Samples(CF4Profile& p) {
    std::vector<float> v;
    for (int t = 0; t < p.m_header.nTraces; ++t)
        for (int s = 0; s < p.m_header.nSamples; ++s)
            v.push_back(p.GetSample(t, s));
    return v;
}

} // namespace

// An armed interval background takes one rectangle instead of its spectrum;
// Shift at the release widens it to every sample, the next drag is a spectrum again.
TEST(MouseRelease, IntervalBackgroundReplacesTheSpectrumOnce) {
    struct Case {
        Qt::KeyboardModifiers mods;
        int firstChanged, lastChanged;
    };
    for (const Case c : {Case{{}, 40, 120}, Case{Qt::ShiftModifier, 0, kSamples - 1}}) {
        Opened o(MakeTwoToneFile("background.gpr2"));
        ASSERT_NE(o.view, nullptr);
        CF4Profile& p = o.doc->m_profile;
        CF4Profile ref(false);
        ASSERT_TRUE(ref.CopyFrom(p));
        o.Run(40102);
        ASSERT_TRUE(o.view->m_bBackgroundRemoval);
        const QPoint from = o.PointOn(10, 40), to = o.PointOn(20, 120);
        QTest::mousePress(o.view, Qt::LeftButton, {}, from);
        QTest::mouseMove(o.view, to);
        QTest::mouseRelease(o.view, Qt::LeftButton, c.mods, to);
        QApplication::processEvents();
        EXPECT_FALSE(o.view->m_bBackgroundRemoval);
        EXPECT_EQ(SpectrumWindows(o), 0) << "the background took the rectangle, no spectrum";
        for (int s : {c.firstChanged - 1, c.firstChanged, c.lastChanged, c.lastChanged + 1}) {
            if (s < 0 || s >= kSamples)
                continue;
            float mean = 0;
            for (int t = 10; t <= 20; ++t)
                mean += ref.GetSample(t, s);
            mean /= 11;
            const bool inside = s >= c.firstChanged && s <= c.lastChanged;
            EXPECT_FLOAT_EQ(p.GetSample(45, s), inside ? ref.GetSample(45, s) - mean : ref.GetSample(45, s)) << s;
        }
        const std::vector<float> after = Samples(p);
        o.Drag(o.PointOn(5, 30), o.PointOn(25, 160));
        EXPECT_EQ(SpectrumWindows(o), 1) << "disarmed: the next rectangle opens its spectrum";
        EXPECT_EQ(Samples(p), after);
    }
}

// The released point moves the open sight panel; after the interval average
// it goes to the appended trace instead; the spectrum tool wipes the last
// status pane.
TEST(MouseRelease, SightFollowsThePointerOrTheAppendedMeanTrace) {
    Opened o(MakeTwoToneFile("handover.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);

    o.Run(32881); // the slope tool: a release is a pointer mark
    o.Drag(o.PointOn(8, 60), o.PointOn(12, 90));
    EXPECT_EQ(panel->TraceText(), QStringLiteral("12"));
    EXPECT_EQ(panel->SampleText(), QStringLiteral("90"));
    EXPECT_EQ(o.view->m_nApexTrace, 12);
    EXPECT_EQ(o.view->m_nApexSample, 90);

    o.Run(32902); // the interval average
    o.Drag(o.PointOn(30, 20), o.PointOn(40, 200));
    ASSERT_EQ(o.doc->m_profile.m_header.nTraces, kTraces + 1);
    EXPECT_EQ(panel->TraceText(), QString::number(kTraces)) << "the sight goes to the appended trace";
    EXPECT_EQ(panel->SampleText(), QStringLiteral("200"));
    EXPECT_EQ(o.view->m_nApexTrace, 12);

    // Too flat to average: nothing appended, so the sight follows.
    o.Drag(o.PointOn(30, 100), o.PointOn(40, 102));
    EXPECT_EQ(o.doc->m_profile.m_header.nTraces, kTraces + 1);
    EXPECT_EQ(panel->TraceText(), QStringLiteral("40"));
    EXPECT_EQ(panel->SampleText(), QStringLiteral("102"));
}

TEST(MouseRelease, SpectrumToolClearsTheLastStatusPane) {
    Opened o(MakeTwoToneFile("pane.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QLabel* pane = o.app.MainFrame()->Pane(3);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->text().endsWith(QLatin1Char('s'))) << "the opening shows its load time there";
    o.Run(32881);
    EXPECT_FALSE(pane->text().isEmpty());
    o.Run(32859);
    EXPECT_EQ(o.view->m_nMouseMode, 1);
    EXPECT_TRUE(pane->text().isEmpty());
}

// While a rectangle is dragged over time data pane 0 goes blank; over a
// spectrum field it keeps the frequency readout.
TEST(MouseRelease, DragReadoutBlankForTimeDataFrequencyForASpectrumField) {
    Opened o(MakeTwoToneFile("readout.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QString shown;
    QObject::connect(o.view, &CDelvora32View::statusTextChanged, [&](int pane, const QString& t) {
        if (pane == 0)
            shown = t;
    });
    auto dragReadout = [&] {
        const QPoint from = o.PointOn(10, 40), to = o.PointOn(20, 60);
        QTest::mousePress(o.view, Qt::LeftButton, {}, from);
        QTest::mouseMove(o.view, to);
        const QString during = shown;
        QTest::mouseRelease(o.view, Qt::LeftButton, {}, to);
        QApplication::processEvents();
        for (CSpektrDlg* d : o.view->findChildren<CSpektrDlg*>())
            delete d;
        return during;
    };
    EXPECT_EQ(dragReadout(), QString());
    o.Run(32871);
    ASSERT_EQ(o.doc->m_profile.GetDataMode(), 1);
    const QString during = dragReadout();
    EXPECT_TRUE(during.startsWith(QStringLiteral("X=20:"))) << during.toStdString();
    EXPECT_TRUE(during.contains(QStringLiteral("МГц"))) << during.toStdString();
}
