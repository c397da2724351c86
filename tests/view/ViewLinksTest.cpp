// The profile window's links to windows of other libraries: the distance
// window opened and closed by Ctrl+double-click and fed by button releases,
// and the jitter tool fed trace by trace on its command.
#include "MetrologyVisDlg.h"
#include "Paths.h"
#include "ProgramLibrary.h"
#include "ShakeoffProbe.h"
#include "ToolsFixture.h"

#include <QFile>
#include <QLabel>

#include <cstdint>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

CMetrologyVisDlg* DistanceWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CMetrologyVisDlg*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

void CtrlDoubleClick(Opened& o, QPoint at) {
    QTest::mouseDClick(o.view, Qt::LeftButton, Qt::ControlModifier, at);
    QApplication::processEvents();
}

void Click(Opened& o, QPoint at) {
    QTest::mouseClick(o.view, Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

QString JitterLibraryPath() { return QString::fromStdString(JoinPath(ProgramDir(), "libShakeoff.so")); }

} // namespace

TEST(DistanceWindowLink, CtrlDoubleClickOpensItAtTheTraceAndClosesIt) {
    Opened o(MakeTwoToneFile("ctrl.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    ASSERT_FALSE(o.doc->CanUndo());

    CtrlDoubleClick(o, o.PointOn(20, 100));
    CMetrologyVisDlg* d = DistanceWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_nVariant, 0);
    EXPECT_TRUE(d->m_strPath.empty()) << "opened by the mouse: no path";
    EXPECT_EQ(d->m_strTitle, o.doc->GetTitle());
    EXPECT_EQ(d->m_nTrace, 20);
    // Opened at a trace between the ends: the traces are aligned and lose their tail mean, one undo step.
    EXPECT_TRUE(o.doc->CanUndo());
    EXPECT_EQ(p.m_pTraceHeaders[20].nMarkId, 0u) << "Ctrl sets no mark";

    CtrlDoubleClick(o, o.PointOn(30, 100));
    QTRY_VERIFY_WITH_TIMEOUT(DistanceWindow() == nullptr, 60000);
    EXPECT_EQ(p.m_pTraceHeaders[30].nMarkId, 0u);

    // Without Ctrl the double click is a mark again.
    QTest::mouseDClick(o.view, Qt::LeftButton, {}, o.PointOn(40, 100));
    QApplication::processEvents();
    EXPECT_EQ(p.m_pTraceHeaders[40].nMarkId, 1u);
    EXPECT_EQ(DistanceWindow(), nullptr);
}

TEST(DistanceWindowLink, AReleaseOverATraceIsMeasuredInTheOpenWindow) {
    Opened o(MakeTwoToneFile("release.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // At trace 0 the window leaves the profile as it is.
    CtrlDoubleClick(o, o.PointOn(0, 50));
    CMetrologyVisDlg* d = DistanceWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(o.doc->CanUndo());

    o.Run(32881); // the slope tool: a release is a pointer mark
    for (int trace : {33, 7, 45}) {
        Click(o, o.PointOn(trace, 120));
        EXPECT_EQ(d->m_nTrace, trace);
        EXPECT_EQ(o.view->m_nSightTrace, trace);
        EXPECT_EQ(o.view->m_nSightSample, 120);
    }
    // The menu command closes the window the mouse opened; releases then go nowhere.
    o.Run(40054);
    QTRY_VERIFY_WITH_TIMEOUT(DistanceWindow() == nullptr, 60000);
    Click(o, o.PointOn(12, 120));
    EXPECT_EQ(o.view->m_nSightTrace, 12);
}

TEST(JitterTool, TheFeedHandsTracesInTurnAndStopsAfterAResultOtherThanOne) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_SHAKEOFF_PROBE), JitterLibraryPath()));
    Opened o(MakeTwoToneFile("jitter.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QAction* a = o.app.MainFrame()->Command(33108);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("Shakeoff.dll"));
    EXPECT_EQ(a->statusTip(), QString::fromUtf8("Тестирование джиттерной панели"));
    Messages().Clear();
    o.Run(33108);
    EXPECT_TRUE(Messages().messages.empty()) << "the view's tool, not the form library";

    void* lib = LoadProgramLibrary("Shakeoff.dll");
    ASSERT_NE(lib, nullptr);
    auto log = reinterpret_cast<const ProbeLog* (*)()>(LibrarySymbol(lib, "probe_log"))();
    EXPECT_EQ(log->shows, 1);
    EXPECT_EQ(log->owner, static_cast<QWidget*>(o.view));
    // The probe answers 2 to the third trace: three traces, 0, 1 and 2, each whole.
    CF4Profile& p = o.doc->m_profile;
    ASSERT_EQ(log->firstSamples.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        EXPECT_FLOAT_EQ(log->firstSamples[size_t(t)], p.GetSample(t, 1)) << t;
        EXPECT_EQ(log->samples[size_t(t)], kSamples);
        EXPECT_EQ(log->ranges[size_t(t)], 100);
    }
    FreeProgramLibrary(lib);
}

TEST(JitterTool, TheStandInShowsItsFormWithEveryTrace) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_SHAKEOFF), JitterLibraryPath()));
    Opened o(MakeTwoToneFile("standin.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(33108);
    auto* form = o.view->findChild<QWidget*>(QStringLiteral("Shakeoff"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    auto* readout = form->findChild<QLabel*>(QStringLiteral("readout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->text().startsWith(QStringLiteral("N 60 "))) << readout->text().toStdString();
    // Closed, the form asks for nothing more; the command shows it again and counts afresh.
    form->close();
    o.Run(33108);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(readout->text().startsWith(QStringLiteral("N 60 "))) << readout->text().toStdString();
}

TEST(JitterTool, WithoutTheLibraryOrItsFormTheViewsCommandIsOff) {
    Opened o(MakeTwoToneFile("missing.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QAction* a = o.app.MainFrame()->Command(33108);
    ASSERT_NE(a, nullptr);
    o.app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(a->isEnabled()) << "no library";

    // A library without showform loads, so the command is on, but it is
    // not the tool: each use looks for the entry anew and does nothing else.
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_NOT_SHAKEOFF), JitterLibraryPath()));
    o.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(a->isEnabled());
    Messages().Clear();
    const Snapshot before(o.doc->m_profile);
    for (int k = 0; k < 2; ++k)
        o.Run(33108);
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_EQ(Snapshot(o.doc->m_profile).samples, before.samples);
}

TEST(JitterTool, WithTheProfileWindowClosedTheFramesCommandOpensTheFormLibrary) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_SHAKEOFF_PROBE), JitterLibraryPath()));
    Opened o(MakeTwoToneFile("closed.gpr2"));
    ASSERT_NE(o.view, nullptr);
    ASSERT_TRUE(o.app.CloseAllDocuments());
    QApplication::processEvents();
    QAction* a = o.app.MainFrame()->Command(33108);
    o.app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(a->isEnabled());
    Messages().Clear();
    a->trigger();
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Error loading Auxmod.dll");
    void* lib = LoadProgramLibrary("Shakeoff.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(reinterpret_cast<const ProbeLog* (*)()>(LibrarySymbol(lib, "probe_log"))()->shows, 0);
    FreeProgramLibrary(lib);
}
