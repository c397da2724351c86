// Parameter sets in the running program while the radar model records:
// saved with command 32875, loaded with command 32772 and with button 1244.
// Runs under Xvfb: the fast display needs an OpenGL context.
#include "ScanWindowFixture.h"

#include "AcProfileFile.h"
#include "AccelSpinBox.h"
#include "Ampcurve.h"
#include "CDebugToolsDlg.h"
#include "COscillogram.h"
#include "CScanParDlg.h"
#include "GainArrayFile.h"
#include "KrazDlg.h"
#include "CSelectMediaDlg.h"
#include "IniFile.h"
#include "ParameterSets.h"
#include "Paths.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QSpinBox>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>

#include <cmath>

using namespace dlv;
using namespace dlv::test;

namespace {

class ScanSets : public ScanWindow {
protected:
    // A command-9 request for samples at pdt after the first `from` requests.
    bool RequestedSince(size_t from, int samples, int pdt) {
        const auto all = emu.Requests();
        for (size_t i = from; i < all.size(); ++i) {
            const EmuRequest &r = all[i];
            if (r.command == 9 && r.payload.size() > 13 && (r.payload[11] | r.payload[13] << 8) == samples &&
                r.payload[2] == pdt)
                return true;
        }
        return false;
    }
    // Saves the window's values as a new set named name (32875).
    void SaveAs(CScanDlg *w, const QString &name) {
        OnNextDialog<CSelectMediaDlg>([name](CSelectMediaDlg *d) {
            d->m_pName->setText(name);
            QTest::mouseClick(d->m_pNew, Qt::LeftButton);
        });
        w->Command(scancmd::kWriteParameterSet)->trigger();
    }
    static int SetSamples(int index) {
        return ReadParameterSet(IniFile(ParameterSetFilePath()), index).nSample;
    }
    std::vector<std::string> Recordings() {
        std::vector<std::string> out;
        for (const std::string &f : ListDir(TestPath("rec")))
            if (f.size() > 5 && f.substr(f.size() - 5) == ".gpr2")
                out.push_back(TestPath("rec") + "/" + f);
        return out;
    }
};

} // namespace

// The operator saves "Песок", changes samples and range, saves "Глина",
// records, and switches between the two sets: each set reaches the radar,
// the fast display and a file of its own.
TEST_F(ScanSets, SetsSwitchTheRadarTheDisplayAndTheFileWhileRecording) {
    ScanSet("ContStor", 1);
    // Files long enough that no part of the recording fills one: on a loaded
    // machine the radar streams on while the window's thread waits.
    ScanSet("NRel", 20000);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    SaveAs(w, QString::fromUtf8("Песок"));
    ASSERT_EQ(SetSamples(0), 256);
    OnNextDialog<CScanParDlg>([](CScanParDlg *d) {
        d->m_pSamples->setValue(384);
        d->m_pSweep->setValue(2 * d->m_nRangeCode * 3); // two blocks of 256 at PDT 3
    });
    Key(w, Qt::Key_P);
    ASSERT_TRUE(Pump([&] { return RequestedSince(0, 384, 3); }));
    SaveAs(w, QString::fromUtf8("Глина"));
    ASSERT_EQ(SetSamples(1), 384);
    EXPECT_EQ(ReadParameterSet(IniFile(ParameterSetFilePath()), 1).pdt, 3);

    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50; }));
    EXPECT_FALSE(w->m_pSetButton->isVisible()) << "no set in force yet";

    // "Песок" through the window's command, to be applied from now on.
    size_t from = emu.Requests().size();
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *d) {
        EXPECT_EQ(d->m_pList->count(), 2);
        d->m_pList->setCurrentRow(0);
        d->m_pApply->setChecked(true);
        Shot("sets-dialog");
    });
    w->Command(scancmd::kParameterSets)->trigger();
    ASSERT_TRUE(Pump([&] { return RequestedSince(from, 256, 1); })) << "the radar never got Песок";
    ASSERT_TRUE(Pump([&] { return w->Display()->ImageRows() == 256; })) << "the display kept its rows";
    EXPECT_TRUE(w->Engine().Recording()) << "the recording goes on";
    EXPECT_TRUE(w->m_pSetButton->isVisible());
    EXPECT_FALSE(w->m_pParams->isVisible());
    std::string want = LoadString(51560);
    want.replace(want.find("%s"), 2, "Песок");
    EXPECT_EQ(w->m_pSetName->text().toStdString(), want);
    EXPECT_EQ(GetProfileInt("Scanner Init", "ApplaySetting", 0), 1);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50; }));

    // "Глина" through button 1244.
    from = emu.Requests().size();
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *d) {
        EXPECT_EQ(d->m_pList->currentRow(), 0) << "the set in force is preselected";
        d->m_pList->setCurrentRow(1);
    });
    QTest::mouseClick(w->m_pSetButton, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return RequestedSince(from, 384, 3); })) << "the radar never got Глина";
    ASSERT_TRUE(Pump([&] { return w->Display()->ImageRows() == 384; }));
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 50 && w->Engine().Recording(); }));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_FALSE(w->Engine().Recording());

    const std::vector<std::string> files = Recordings();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(HoldsModelTraces(files[0], 384));
    EXPECT_TRUE(HoldsModelTraces(files[1], 256));
    EXPECT_TRUE(HoldsModelTraces(files[2], 384));
}

// Cancel in the chooser leaves the set layout.
TEST_F(ScanSets, CancelInTheChooserEndsTheSetLayout) {
    ScanSet("ApplaySetting", 1);
    WriteProfileInt("SectView", "IronSeek", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->m_pSetButton->isVisible());
    OnNextDialog<CSelectMediaDlg>([](CSelectMediaDlg *) {}, false);
    QTest::mouseClick(w->m_pSetButton, Qt::LeftButton);
    EXPECT_FALSE(w->m_pSetButton->isVisible());
    EXPECT_TRUE(w->m_pParams->isVisible());
    EXPECT_EQ(GetProfileInt("Scanner Init", "ApplaySetting", 1), 0);
    EXPECT_EQ(GetProfileInt("SectView", "IronSeek", 1), 0);
}

// "KrazType" 0: button 1486 opens the gain dialog, Ctrl+K closes it, and
// twice more opens and closes it; its Apply reaches the live profile, the
// gain controls and "MArray.ini".
TEST_F(ScanSets, GainButtonOpensTheGainDialogAndCtrlKTogglesIt) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pGainButton, Qt::LeftButton);
    ASSERT_NE(w->GainDialog(), nullptr);
    EXPECT_TRUE(w->GainDialog()->isVisible());
    EXPECT_FALSE(w->Display()->m_bRenderEnabled.load()) << "the display waits while the gain is edited";
    auto *gain = w->GainDialog()->findChild<QSpinBox *>("gainFactor");
    ASSERT_NE(gain, nullptr);
    gain->setValue(6);
    QTest::mouseClick(w->GainDialog()->findChild<QPushButton *>("apply"), Qt::LeftButton);
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        EXPECT_FLOAT_EQ(w->Engine().m_Profile.m_header.fGain, 6);
        EXPECT_EQ(w->Engine().m_ScanPar[scanpar::kKraz], 6);
    }
    EXPECT_EQ(w->m_pGain->value(), 6);
    std::vector<float> curve(256, 0.f);
    ASSERT_TRUE(ReadGainArray(GainArrayPath(), curve.data(), 256, 6)) << "MArray.ini not written";
    const auto ctrlK = [&] {
        w->activateWindow();
        QTest::keyClick(w->Display(), Qt::Key_K, Qt::ControlModifier);
        QApplication::processEvents();
    };
    ctrlK();
    ASSERT_TRUE(Pump([&] { return w->GainDialog() == nullptr; })) << "Ctrl+K did not close it";
    EXPECT_TRUE(w->Display()->m_bRenderEnabled.load());
    ctrlK();
    ASSERT_NE(w->GainDialog(), nullptr) << "Ctrl+K did not open it";
    ctrlK();
    EXPECT_TRUE(Pump([&] { return w->GainDialog() == nullptr; })) << "the second Ctrl+K did not close it";
}

// "KrazType" 1: button 1486 opens the gain-profile window; a profile whose
// factors reach 60000 halves them into the live profile (header gain
// 30000), "MArray.ini" and the recorded file; the button closes the window
// again, keeping its placement and the profile.
TEST_F(ScanSets, GainProfileWindowCurveReachesProfileArrayAndFile) {
    ScanSet("KrazType", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pGainButton, Qt::LeftButton);
    ASSERT_TRUE(Pump([] { return getWindowState() == 1; })) << "no gain-profile window";
    const std::string path = SharedGainProfilePath();
    ASSERT_GT(path.size(), 1u);
    AcProfileFile ac;
    ac.headBytes = 5;
    ac.mode = 1;
    const double g60000 = 20 * std::log10(60000.0) / 140;
    ac.points = {{g60000, 0}, {g60000, 1}};
    const std::string high = TestPath("high.ac");
    ASSERT_TRUE(ac.Write(high));
    ASSERT_EQ(acLoadProfile(QString::fromStdString(high).toStdU16String().c_str()), 0);
    const int n = 256;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        const CF4Profile &p = w->Engine().m_Profile;
        EXPECT_FLOAT_EQ(p.m_header.fGain, 30000);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(p.m_gain[i], 30000, 0.05) << i;
    }
    EXPECT_EQ(w->m_pGain->value(), 30000);
    EXPECT_EQ(ReadBytes(GainArrayPath()).substr(0, 26), "30000.000000, 30000.000000");

    // Paced: a stalled test thread lets the radar fill the live profile,
    // which ends the recording, and the stop click would start another.
    PaceRadar(w);
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    ASSERT_TRUE(PumpStored(w, 20));
    QTest::mouseClick(w->m_pRecord, Qt::LeftButton);
    QTest::mouseClick(w->m_pSave, Qt::LeftButton);
    CF4Profile saved(false);
    ASSERT_TRUE(saved.LoadFile(w->Engine().m_strFileName));
    EXPECT_NEAR(saved.m_gain[0], 30000, 0.05) << "the recorded file's gain curve";
    EXPECT_NEAR(saved.m_gain[n - 1], 30000, 0.05);

    QTest::mouseClick(w->m_pGainButton, Qt::LeftButton);
    EXPECT_EQ(getWindowState(), 0);
    EXPECT_NE(GetProfileInt("Scanner Init", "WinW", 0), 0) << "the placement is kept";
    AcProfileFile kept;
    ASSERT_TRUE(kept.Read(path));
    EXPECT_TRUE(kept.Usable()) << "the profile was saved to " << path;
    // Closing the acquisition window leaves it as the default profile.
    for (int i = 0; i < 4 && w->isVisible(); ++i)
        w->reject();
    EXPECT_EQ(ReadBytes(JoinPath(UserDataDir(), "Default.ac")), ReadBytes(path));
}

// The sample the extra settings panel probes is marked across the middle of
// the oscillogram, at that sample's height.
TEST_F(ScanSets, TheProbedSampleIsMarkedOnTheOscillogram) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    auto *osc = w->findChild<COscillogram *>("1074");
    ASSERT_NE(osc, nullptr);
    // The share of black pixels between a quarter and three quarters of the width at sample s.
    const auto black = [&](int s) {
        osc->repaint();
        const QImage img = osc->grab().toImage();
        const int width = img.width() - 2, y = s * img.height() / 256;
        int n = 0, all = 0;
        for (int x = width / 4 + 1; x < 3 * width / 4; ++x, ++all)
            n += (img.pixel(x, y) & 0xFFFFFFu) == 0;
        return double(n) / std::max(all, 1);
    };
    EXPECT_LT(black(100), 0.5) << "no marker before the probe is set";
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    CDebugToolsDlg *d = w->DebugPanel();
    ASSERT_NE(d, nullptr);
    d->m_pProbeSpin->setValue(100);
    ASSERT_TRUE(d->m_bProbeOn);
    EXPECT_GT(black(100), 0.9);
    EXPECT_LT(black(140), 0.5) << "elsewhere the curve only";
}

// The extra settings panel opens where Alt+D closed it ("DebugTools_X",
// "_Y", "_CX", "_CY" of "Scanner Init"); without a stored size it stays
// where it was made.
TEST_F(ScanSets, TheExtraPanelComesBackWhereItWasClosed) {
    ScanSet("DebugTools_CX", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    CDebugToolsDlg *d = w->DebugPanel();
    ASSERT_NE(d, nullptr);
    const QRect made = d->geometry();
    const QRect place(70, 60, std::max(made.width(), 420) + 20, std::max(made.height(), 300) + 10);
    d->setGeometry(place);
    ASSERT_TRUE(Pump([&] { return d->geometry() == place; }));
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(Pump([&] { return w->DebugPanel() == nullptr; }));
    EXPECT_EQ(QRect(GetProfileInt("Scanner Init", "DebugTools_X", 0), GetProfileInt("Scanner Init", "DebugTools_Y", 0),
                    GetProfileInt("Scanner Init", "DebugTools_CX", 0), GetProfileInt("Scanner Init", "DebugTools_CY", 0)),
              place);
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    d = w->DebugPanel();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->geometry(), place);
}

// A device switch ticked in the extra settings panel (Alt+D) reaches the
// radar's requests before the next traces; "Clr" and the error counter.
TEST_F(ScanSets, ExtraPanelSwitchReprogramsTheRadar) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    CDebugToolsDlg *d = w->DebugPanel();
    ASSERT_NE(d, nullptr) << "Alt+D opened no panel";
    EXPECT_TRUE(d->isVisible());
    const auto flagsOfLast9 = [&] {
        const auto all = emu.Requests();
        for (auto r = all.rbegin(); r != all.rend(); ++r)
            if (r->command == 9 && r->payload.size() > 9)
                return int(r->payload[9]);
        return -1;
    };
    ASSERT_TRUE(Pump([&] { return flagsOfLast9() >= 0; }));
    const int before = flagsOfLast9();
    const size_t from = emu.Requests().size();
    QTest::mouseClick(d->m_pNoise, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return !w->Engine().DeviceModesPending(); }));
    ASSERT_TRUE(Pump([&] { return flagsOfLast9() == (before ^ 1); })) << "the noise switch never reached the radar";
    bool filterSent = false;
    const auto all = emu.Requests();
    for (size_t i = from; i < all.size(); ++i)
        filterSent |= all[i].command == 2;
    EXPECT_TRUE(filterSent) << "the radar was not programmed anew";
    Shot("extra-panel");
    // The panel shows the displayed traces' peaks.
    ASSERT_TRUE(Pump([&] { return d->m_nPeakMax > 0; }));
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(Pump([&] { return w->DebugPanel() == nullptr; }));
}

// The probe's spin 1182, held down by key or mouse, steps one sample at
// a time and ten once it has been held three seconds; a new press starts
// again at one. Time comes from a clock the test moves.
TEST_F(ScanSets, TheProbeSpinStepsTenAfterThreeSecondsHeld) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    CDebugToolsDlg *d = w->DebugPanel();
    ASSERT_NE(d, nullptr);
    auto *spin = d->findChild<CAccelSpinBox *>("1182");
    ASSERT_NE(spin, nullptr);
    int64_t now = 0;
    spin->SetClock([&now] { return now; });
    std::vector<int> steps;
    int last = spin->value();
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [&](int v) {
        steps.push_back(v - last);
        last = v;
    });
    const auto repeat = [&](QEvent::Type type) {
        QKeyEvent e(type, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(spin, &e);
    };

    // The keyboard: the key's own repeats.
    QTest::keyPress(spin, Qt::Key_Up);
    now = 1000;
    repeat(QEvent::KeyRelease);
    repeat(QEvent::KeyPress);
    const std::vector<int> early = steps;
    now = 3000;
    repeat(QEvent::KeyRelease);
    repeat(QEvent::KeyPress);
    const std::vector<int> late(steps.begin() + long(early.size()), steps.end());
    QTest::keyRelease(spin, Qt::Key_Up);
    steps.clear();
    now = 4000;
    QTest::keyClick(spin, Qt::Key_Up);
    ASSERT_GE(early.size(), 2u);
    EXPECT_EQ(std::count(early.begin(), early.end(), 1), long(early.size())) << "held under three seconds";
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(std::count(late.begin(), late.end(), 10), long(late.size())) << "held three seconds";
    EXPECT_EQ(steps, std::vector<int>{1}) << "a new press starts at one again";
    EXPECT_EQ(d->m_nProbeSample, spin->value());
    EXPECT_EQ(d->m_pProbeText->text().toStdString(), std::to_string(spin->value()));

    // The mouse on the up arrow: the spin's own repeats while it is held.
    steps.clear();
    now = 10000;
    const QPoint up(spin->width() - 5, spin->height() / 4);
    // The pointer itself on the arrow too: the X server's own motion must not take the press off it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QCursor::setPos(spin->mapToGlobal(up));
    ASSERT_TRUE(Pump([&] { return QCursor::pos() == spin->mapToGlobal(up); }));
    QTest::mousePress(spin, Qt::LeftButton, {}, up);
    ASSERT_EQ(steps, std::vector<int>{1}) << "the press steps at once";
    ASSERT_TRUE(Pump([&] { return steps.size() >= 2; })) << "held, the spin never repeated";
    EXPECT_EQ(steps[1], 1);
    now = 13000;
    const size_t before = steps.size();
    ASSERT_TRUE(Pump([&] { return steps.size() > before; }));
    EXPECT_EQ(steps[before], 10) << "held three seconds";
    QTest::mouseRelease(spin, Qt::LeftButton, {}, up);
    steps.clear();
    now = 14000;
    QTest::mouseClick(spin, Qt::LeftButton, {}, up);
    EXPECT_EQ(steps, std::vector<int>{1}) << "a new press starts at one again";
    EXPECT_TRUE(d->m_bProbeOn);
    Shot("probe-spin");
}

// Scatter ("CKO") in the running window: per sample the running squared
// deviation from the running mean, summed over the samples, divided by
// the count and the samples; then the radar's own traces keep it going.
TEST_F(ScanSets, ScatterFollowsTheRunningDeviationFromTheMean) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Display(), Qt::Key_D, Qt::AltModifier);
    CDebugToolsDlg *d = w->DebugPanel();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // No event is handled in between, so no trace of the radar comes among these.
    // On the box itself: the short "CKO" leaves the middle of the control blank.
    const auto box = [](QWidget *b) { return QPoint(8, b->height() / 2); };
    QTest::mouseClick(d->m_pScatter, Qt::LeftButton, {}, box(d->m_pScatter));
    ASSERT_TRUE(d->m_bScatterMode);
    const auto trace = [&](std::vector<float> t) { d->AddTrace(t.data(), int(t.size())); };
    trace({0, 0});
    EXPECT_FLOAT_EQ(d->m_fScatter, 0);
    trace({4, 4});
    // c = 2: deviation (2 x 4 - 4) / 2 = 2, squared 4; 4 / 2 per sample.
    EXPECT_FLOAT_EQ(d->m_fScatter, std::sqrt(2.0f));
    trace({4, 4});
    // c = 3: (3 x 4 - 8) / 3 = 4/3, squared 16/9, sum 4 + 16/9; divided by 3.
    EXPECT_FLOAT_EQ(d->m_fScatter, std::sqrt((4.0f + 16.0f / 9) / 3));
    ASSERT_TRUE(Pump([&] { return d->m_nStatCount >= 10; })) << "the radar's traces are not counted";
    EXPECT_TRUE(QRegularExpression("^-?\\d+ : \\d+ +\\d+\\.\\d$").match(d->m_pStats->text()).hasMatch())
        << "peaks and the scatter: " << d->m_pStats->text().toStdString();
    Shot("scatter");
    QTest::mouseClick(d->m_pSigma, Qt::LeftButton, {}, box(d->m_pSigma));
    EXPECT_FALSE(d->m_bScatterMode) << "one statistic at a time";
    EXPECT_FALSE(d->m_pScatter->isChecked());
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
