// The jitter window: from the main frame's command on the active profile,
// and from the acquisition window's command with the traces fed on another
// thread as the engine's worker feeds them.
#include "CScanDlg.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "JitterDlg.h"
#include "MainFrame.h"
#include "MetrologyCommand.h"
#include "MetrologyAppDriver.h"
#include "ScanAppDriver.h"
#include "TestEnv.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kSamples = 256;

// A pulse at sample 60 whose height and place wobble with the trace number.
float Sample(int t, int s, bool wobble) {
    const int peak = 60 + (wobble ? t % 3 : 0);
    const float top = 5000.0f + (wobble ? float(t % 5) * 10 : 0);
    return std::abs(s - peak) < 10 ? top * (1 - float(std::abs(s - peak)) / 10) : 0;
}

std::string MakeProfile(const std::string& name, int traces, bool wobble) {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(traces, kSamples, true));
    p.m_header.nTimeRange = 50;
    p.m_header.fEpsilon = 1;
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, Sample(t, s, wobble));
    const std::string path = TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}


} // namespace

TEST(JitterWindow, MainFrameRunsTheActiveProfileInBatchesOf300) {
    CDelvora32App app;
    ASSERT_NE(StartWith(app, MakeProfile("six.gpr2", 600, true)), nullptr);
    QAction* open = AppCommand(app, 1359);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QString::fromUtf8("Измерение джиттера антенн"));
    open->trigger();
    CJitterDlg* w = OpenJitterDlg();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Определение джиттера"));
    QTest::mouseClick(w->MeasureButton(), Qt::LeftButton);
    EXPECT_FALSE(w->MeasureButton()->isChecked());
    // One evaluation, at trace 300, of traces 0..299; the results arrive posted.
    ASSERT_TRUE(Pump([&] { return w->ControlText(1355) == "1"; })) << w->ControlText(1355).toStdString();
    EXPECT_EQ(w->Evaluations(), 1);
    // Peaks 5000..5040: (5040 - 5000) / 5040; places 60..62: 2 / 511.
    EXPECT_EQ(w->ControlText(1346), QString::asprintf("%5.1f", 40.0 / 5040 * 100));
    EXPECT_EQ(w->ControlText(1347), QString::asprintf("%5.2f", 2.0 / 511 * 100));
    // The command again closes it.
    AppCommand(app, 1359)->trigger();
    EXPECT_EQ(OpenJitterDlg(), nullptr);
}

TEST(JitterWindow, FewTracesSayMaloDannykhAndIdenticalTracesGiveZeros) {
    CDelvora32App app;
    ASSERT_NE(StartWith(app, MakeProfile("few.gpr2", 299, true)), nullptr);
    AppCommand(app, 1359)->trigger();
    CJitterDlg* w = OpenJitterDlg();
    ASSERT_NE(w, nullptr);
    Messages().Clear();
    QTest::mouseClick(w->MeasureButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Мало данных");
    EXPECT_EQ(w->Evaluations(), 0);

    ASSERT_NE(app.OpenDocumentFile(MakeProfile("same.gpr2", 700, false)), nullptr);
    QApplication::processEvents();
    QTest::mouseClick(w->MeasureButton(), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->ControlText(1355) == "2"; })) << w->ControlText(1355).toStdString();
    for (int id : {1347, 1348, 1349, 1351, 1353, 1354})
        EXPECT_EQ(w->ControlText(id).trimmed(), "0.00") << id;
    EXPECT_EQ(w->ControlText(1346).trimmed(), "0.0");
    EXPECT_EQ(w->ControlText(1350).trimmed(), "0.0");
    w->close();
}

// The acquisition window's command: "Измерить" held while 150 traces come
// from the worker's side evaluates those 150 on release; once the window is
// closed the worker's calls reach nothing.
TEST(JitterWindow, AcquisitionWindowEvaluatesWhatCameWhileMeasureWasHeld) {
    CScanDlg scan(nullptr);
    QAction* open = scan.Command(1359);
    ASSERT_NE(open, nullptr);
    open->trigger();
    QPointer<CJitterDlg> w = scan.MetrologyFeeds().Jitter();
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(scan.JitterCollecting());
    QTest::mouseClick(w->MeasureButton(), Qt::LeftButton);
    ASSERT_TRUE(scan.JitterCollecting());
    std::thread worker([&] {
        // As the engine does for every complete stack.
        std::vector<float> tr(kSamples);
        for (int t = 0; t < 150; ++t) {
            for (int s = 0; s < kSamples; ++s)
                tr[size_t(s)] = Sample(t, s, true);
            if (!scan.JitterCollecting())
                continue;
            int at = 0;
            for (int i = 1; i < kSamples; ++i)
                if (tr[size_t(i)] > tr[size_t(at)])
                    at = i;
            const int ref = scan.JitterReference();
            scan.JitterSample(tr[size_t(at)], ref >= 0 ? tr[size_t(ref)] : tr[size_t(at)], at);
            scan.JitterTrace(tr.data(), kSamples);
        }
    });
    worker.join();
    QTest::mouseClick(w->MeasureButton(), Qt::LeftButton);
    EXPECT_FALSE(scan.JitterCollecting());
    ASSERT_TRUE(Pump([&] { return w->ControlText(1355) == "1"; }));
    EXPECT_EQ(w->ControlText(1346), QString::asprintf("%5.1f", 40.0 / 5040 * 100));
    // Closed by its command: the feeds stop at once.
    open->trigger();
    EXPECT_TRUE(scan.MetrologyFeeds().Jitter() == nullptr);
    EXPECT_FALSE(scan.JitterCollecting());
    scan.JitterSample(1, 1, 1);
    EXPECT_EQ(scan.JitterReference(), -1);
}
