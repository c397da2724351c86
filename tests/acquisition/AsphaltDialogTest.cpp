// The asphalt dialog offscreen, with the acquisition side it talks to: the
// opening hands its settings over as samples, edits and keys reach the
// tracking, and results from the worker show up in its fields.
#include "AsphaltCommand.h"
#include "AsphaltSupport.h"
#include "CAsphaltTracking.h"
#include "CAutoAsfaltDlg.h"
#include "F4Records.h"
#include "Settings.h"
#include "SyntheticRoad.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

class AsphaltDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        header.nSamples = 511;
        header.fEpsilon = 6.25f;
        tracking.SetLiveHeader(&header);
        tracking.SetSweepRange(100);
        tracking.ResetWindows();
    }
    void Open(int sweepRange = 100)
    {
        OnAsphalt({&window, &tracking, &dialog, header.fEpsilon, "/tmp", sweepRange});
        ASSERT_TRUE(dialog);
    }
    QLineEdit* Edit(int id) { return dialog->findChild<QLineEdit*>(QString("edit%1").arg(id)); }
    QString Shown(const char* name) { return dialog->findChild<QLabel*>(name)->text(); }
    void Type(int id, const QString& text)
    {
        QLineEdit* e = Edit(id);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    F4ProfileHeader header{};
    CStratafindBinding binding;
    CAsphaltTracking tracking{binding};
    QWidget window;
    QPointer<CAutoAsfaltDlg> dialog;
};

} // namespace

TEST_F(AsphaltDialog, OpeningHandsTheSettingsOverAsSamples)
{
    WriteProfileString("Scanner Init", "ILA_BotLimit2", " 25.0");
    WriteProfileInt("Scanner Init", "ILA_MaxWidth", 10);
    Open();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Автотрассировка асфальта"));
    EXPECT_EQ(Edit(1513)->text(), "  4.0");
    EXPECT_EQ(Edit(1527)->text(), " 25.0");
    EXPECT_EQ(Edit(1517)->text(), " 1.00");
    EXPECT_EQ(Edit(1161)->text(), " 12.0") << "30 / sqrt(6.25)";
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("radio1526")->isChecked());
    const auto s = tracking.State();
    // 511 samples over 100 ns: 512 / 100 samples per ns.
    EXPECT_EQ(std::vector<int>(s.areas, s.areas + 4), (std::vector<int>{20, 30, 30, 128}));
    EXPECT_EQ(s.maxLayerSamples, 8);
    EXPECT_EQ(s.reportInterval, 1000);
}

TEST_F(AsphaltDialog, EditsReachTheTrackingAndTheSettings)
{
    Open();
    Type(1522, "8.0");
    auto s = tracking.State();
    EXPECT_EQ(s.areas[2], 40);
    EXPECT_EQ(s.zone, 2);
    EXPECT_EQ(GetProfileString("Scanner Init", "ILA_UpLimit2", ""), "  8.0");
    // A velocity gives the permittivity and the thicknesses again.
    Type(1161, "10");
    EXPECT_FLOAT_EQ(header.fEpsilon, 9.0f);
    EXPECT_EQ(tracking.State().maxLayerSamples, 21);
    // An interval of 0 m becomes 1 m.
    Type(1517, "0");
    EXPECT_EQ(Edit(1517)->text(), "1");
    EXPECT_EQ(tracking.State().reportInterval, 1000);
    Type(1517, "2.5");
    EXPECT_EQ(tracking.State().reportInterval, 2500);
    EXPECT_EQ(dialog->RoundToInterval(2400), 2500);
    EXPECT_EQ(GetProfileInt("Scanner Init", "ILA_Interval", 0), 2500);
    QTest::mouseClick(dialog->findChild<QRadioButton*>("radio1525"), Qt::LeftButton);
    EXPECT_EQ(dialog->MinMax(), 1);
}

TEST_F(AsphaltDialog, PickButtonsArmOneRequestAtATime)
{
    Open();
    auto* top1 = dialog->findChild<QPushButton*>("button1258");
    auto* bottom2 = dialog->findChild<QPushButton*>("button1261");
    QTest::mouseClick(top1, Qt::LeftButton);
    EXPECT_TRUE(dialog->TopArmed());
    EXPECT_EQ(dialog->Zone(), 1);
    QTest::mouseClick(bottom2, Qt::LeftButton);
    EXPECT_TRUE(dialog->BottomArmed());
    EXPECT_FALSE(dialog->TopArmed());
    EXPECT_FALSE(top1->isChecked());
    EXPECT_EQ(dialog->Zone(), 2);
    EXPECT_EQ(tracking.State().zone, 2);
}

TEST_F(AsphaltDialog, CtrlArrowsAskForTheNextLine)
{
    Open();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int layer, code;
    };
    for (const Case& c : {Case{Qt::Key_Up, Qt::ControlModifier, 1, -2},
                          Case{Qt::Key_Down, Qt::ControlModifier, 1, -3},
                          Case{Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, 0, -2},
                          Case{Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, 0, -3}}) {
        binding.SetUserCoord(0, -1);
        binding.SetUserCoord(1, -1);
        QTest::keyClick(Edit(1513), c.key, c.mods);
        EXPECT_EQ(binding.UserCoord(c.layer), c.code);
        EXPECT_EQ(binding.UserCoord(1 - c.layer), -1);
    }
    binding.SetUserCoord(1, -1);
    QTest::keyClick(dialog, Qt::Key_Down);
    EXPECT_EQ(binding.UserCoord(1), -1) << "a plain Down does nothing";
}

TEST_F(AsphaltDialog, ResultsFromTheWorkerAppearInTheDialog)
{
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    // Windows around the road's boundaries at samples 85 and 230 (20 ns).
    WriteProfileString("Scanner Init", "ILA_UpLimit", "2.0");
    WriteProfileString("Scanner Init", "ILA_BotLimit", "4.7");
    header.nSamples = 512;
    tracking.ResetWindows();
    Open(20);
    const auto road = stratafind_test::MakeRoadProfile(301);
    std::thread worker([&] {
        for (size_t t = 0; t < road.traces.size(); ++t)
            tracking.Step(road.traces[t].data(), 512, 0, static_cast<int>(t) * 10, 20);
    });
    worker.join();
    QApplication::processEvents();
    // 301 traces 10 mm apart: reports at 0, 1, 2 and 3 m, the last on the last trace.
    EXPECT_EQ(dialog->ResultCount(), 4);
    const auto s = tracking.State();
    const double cm = (s.layerPair[1] - s.layerPair[0]) * (20.0 / 512) * (15 / 2.5);
    EXPECT_NEAR(Shown("static1519").toDouble(), cm, 1.5) << "the thickness of the last report";
    EXPECT_GT(Shown("static1519").toDouble(), 5);
    EXPECT_EQ(Shown("static1520"), "0");
    EXPECT_EQ(Shown("static1412"), "3");
    if (const char* dir = std::getenv("ASPHALT_SHOT_DIR"))
        dialog->grab().save(QString("%1/asphalt-dialog.png").arg(dir));
}

TEST_F(AsphaltDialog, ClosingTheWindowEndsTheMode)
{
    Open();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(tracking.IsOpen());
}

TEST_F(AsphaltDialog, PressingTwiceClosesAndKeepsTheDetector)
{
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    Open();
    EXPECT_TRUE(tracking.IsOpen());
    OnAsphalt({&window, &tracking, &dialog, header.fEpsilon, "/tmp", 100});
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(tracking.IsOpen());
    EXPECT_TRUE(binding.HasDetector());
    Open();
    EXPECT_TRUE(tracking.IsOpen());
}

TEST_F(AsphaltDialog, DetectorFaultClosesTheDialogAndSaysSo)
{
    ASSERT_TRUE(asphalt_test::InstallDetectorLibrary());
    header.nSamples = 512;
    Open();
    const auto road = stratafind_test::MakeRoadProfile(3);
    std::thread worker([&] {
        tracking.Step(road.traces[0].data(), 512, 0, 0, 20);
        tracking.Step(road.traces[1].data(), 200, 0, 0, 20);
        tracking.Step(road.traces[2].data(), 512, 0, 0, 20);
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_FALSE(dialog);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_TRUE(Messages().Contains("Запись продолжается"));
}

TEST(AsphaltResults, TablesAndIntervals)
{
    CAutoAsfaltDlg dlg(nullptr);
    EXPECT_EQ(dlg.ShowCurrent(0, 0, 12.0, 0), 0) << "no top: shown only";
    EXPECT_EQ(dlg.ResultCount(), 0);
    EXPECT_EQ(dlg.ShowCurrent(3, 10, 999.0, 6), 1);
    EXPECT_EQ(dlg.ShowCurrent(3, 10, 1000.0, 6), 2) << "a new kilometre switches the table after this result";
    EXPECT_EQ(dlg.CurrentKm(), 1);
    EXPECT_EQ(dlg.ShowCurrent(3, 10, 1001.0, 6), 1);
    struct Case {
        int d;
        long long next;
    };
    for (const Case c : {Case{0, 1000}, Case{999, 1000}, Case{1000, 2000}, Case{-1500, 0}, Case{-2500, 0}})
        EXPECT_EQ(dlg.RoundToInterval(c.d), c.next) << c.d;
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
