// The acquisition window's controls over the radar model on a
// pseudo-terminal: the sample count and sweep range the identified units
// allow, the keys in step mode, the window's spins. Runs under Xvfb.
#include "AcqLine.h"
#include "CBarCodeGrid.h"
#include "Codepage.h"
#include "CBarCodeReader.h"
#include "CScanDlg.h"
#include "CScanParDlg.h"
#include "CSelectMediaDlg.h"
#include "Delvora32Doc.h"
#include "DialogDriver.h"
#include "HeldSpin.h"
#include "InstrumentEmulators.h"
#include "IniFile.h"
#include "ParameterSets.h"
#include "ScanWindowFixture.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

using namespace dlv;
using namespace dlv::test;

namespace {

// The spin steps up until it stops moving.
void StepToTop(QSpinBox *s) {
    for (int i = 0; i < 40; ++i) {
        s->stepUp();
        QApplication::processEvents();
    }
}

} // namespace

// A third-generation unit that reports 2048 samples and its shift limits:
// the scan parameters offer more than 512 samples, a recording at 1024 holds
// the radar's whole traces, and the sweep spin reaches the unit's limit.
TEST_F(ScanWindow, MoreThan512SamplesForAUnitThatAllowsThem) {
    model.capabilities = 4;
    model.Locked([&] {
        model.unitId.traceLength = 2048;
        model.unitId.maxCoarse = 16;
        model.unitId.maxFine = 4;
    });
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Pump([&] { return w->Engine().m_nMaxSamples == 2048; })) << "the unit's limit was not taken";
    int offered = 0;
    OnNextDialog<CScanParDlg>([&](CScanParDlg *d) {
        offered = d->m_pSamples->maximum();
        d->m_pSamples->stepUp(); // 256 -> 512
        d->m_pSamples->stepUp(); // -> 1024
        Shot("scanpar-1024");
    });
    Key(w, Qt::Key_P);
    EXPECT_EQ(offered, 2048);
    ASSERT_EQ(w->Engine().m_ScanPar[scanpar::kNSample], 1024);
    // 1024 samples: four blocks of 256 at range code 50; the unit allows 16.
    EXPECT_EQ(w->m_pSweep->singleStep(), 200);
    EXPECT_EQ(w->m_pSweep->maximum(), 16 * 200);
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 60));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    FreeRadar();
    Shot("recording-1024");
    ASSERT_TRUE(w->m_pSave->isEnabled());
    Key(w, Qt::Key_S);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(HoldsModelTraces(path, 1024));
}

// A unit that reports no limits: 16 sweep steps over the blocks, so at 512
// samples the spin stops at PDT 7 and at 1024 at PDT 3.
TEST_F(ScanWindow, SweepSpinStopsAtTheUnitsLimit) {
    ScanSet("NSample", 512);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CAcqEngine &e = w->Engine();
    int code = 0;
    // The readouts take the programming's sweep at their next refresh.
    ASSERT_TRUE(Pump([&] {
        {
            std::lock_guard<std::mutex> lk(e.m_csData);
            code = e.m_ScanPar[scanpar::kRange];
        }
        return code > 1 && w->m_pSweep->singleStep() == 2 * code;
    })) << "step " << w->m_pSweep->singleStep() << " for range code " << code;
    EXPECT_EQ(w->m_pSweep->maximum(), 8 * 2 * code);
    StepToTop(w->m_pSweep);
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 7);
    EXPECT_EQ(w->m_pSweep->value(), 7 * 2 * code);
    for (int i = 0; i < 40; ++i)
        w->m_pSweep->stepDown();
    EXPECT_EQ(e.m_ScanPar[scanpar::kPdt], 1);
    EXPECT_EQ(w->m_pSweep->value(), 2 * code);
}

// Step mode: the trace each M stores carries mark 1, the one Space stores
// none; a "C" of the keypad's extended keys leaves the radar on.
TEST_F(ScanWindow, MKeyInStepModeMarksTheStoredTrace) {
    ScanSet("Scan Mode", 0);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QWidget *anyWidget = w->m_pRecord;
    QTest::keyClick(anyWidget, Qt::Key_C, Qt::KeypadModifier);
    QApplication::processEvents();
    EXPECT_TRUE(w->Engine().RadarOn()) << "the extended C did something";
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    Key(w, Qt::Key_Space);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 1; }));
    Key(w, Qt::Key_M);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 2; }));
    Key(w, Qt::Key_M);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 3; }));
    Key(w, Qt::Key_R);
    ASSERT_FALSE(w->Engine().Recording());
    ASSERT_TRUE(w->m_pSave->isEnabled());
    Key(w, Qt::Key_S);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_FALSE(path.empty());
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_EQ(p.m_header.nTraces, 3);
    EXPECT_EQ(p.m_pTraceHeaders[0].nMarkId, 0u) << "Space stores without a mark";
    EXPECT_EQ(p.m_pTraceHeaders[1].nMarkId, 1u);
    EXPECT_EQ(p.m_pTraceHeaders[2].nMarkId, 1u);
}


// What the document gets at the close says what recorded it: the unit's
// name and base, the stacking and the delay code, as a saved file does.
TEST_F(ScanWindow, ClosingHandsOverTheRecordingsHeader) {
    ScanSet("DevSum", 4);
    ScanSet("NSum", 8);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Pump([&] { return w->m_pFine->value() == 2 && w->m_pCoarse->value() == 3; }))
        << "the spins show the unit's own shifts";
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 50));
    Key(w, Qt::Key_R);
    const std::string name = w->Radar().m_Antenna.AntName;
    const int base = w->Radar().m_Antenna.La;
    int shift;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        shift = w->Engine().m_ScanPar[scanpar::kCoarse + 11] * 256 + w->Engine().m_ScanPar[scanpar::kFine + 11] * 8;
    }
    ASSERT_FALSE(name.empty());
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); }, 5000)) << "nothing handed over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    const F4ProfileHeader &h = doc->m_profile.m_header;
    EXPECT_EQ(FromAnsiField(h.szAntenna, sizeof h.szAntenna), name);
    EXPECT_EQ(h.nAntennaBase, base);
    EXPECT_EQ(h.nStacking, 8);
    EXPECT_EQ(h.nShift, shift);
    EXPECT_NE(shift, 0) << "the unit's own shifts (2 and 3)";
}

// The spins and the gain slider over the ranges they are given: a gain of
// 30000 stands in the spin, the slider at its top; the shifts within the
// unit's window.
TEST_F(ScanWindow, SpinRangesOfTheWindow) {
    ScanSet("Kraz", 30000);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pGain->minimum(), 0);
    EXPECT_EQ(w->m_pGain->maximum(), 50000);
    EXPECT_EQ(w->m_pGain->value(), 30000);
    EXPECT_EQ(w->m_pGainSlider->minimum(), 1);
    EXPECT_EQ(w->m_pGainSlider->maximum(), 9999);
    EXPECT_EQ(w->m_pGainSlider->value(), 9999);
    EXPECT_EQ(w->m_pStart->minimum(), -2000000000);
    EXPECT_EQ(w->m_pStart->maximum(), 2000000000);
    EXPECT_EQ(w->m_pFine->maximum(), 31);
    // 256 samples at PDT 1: 14 - 1.
    EXPECT_EQ(w->m_pCoarse->maximum(), 13);
    w->m_pGainSlider->setValue(20000);
    EXPECT_EQ(w->m_pGainSlider->value(), 9999);
    // Spin 1077: the number of the next file, and the one after it once saved.
    auto *number = w->findChild<QSpinBox *>("1077");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->maximum(), 9999);
    number->setValue(7);
    // Paced: a filled profile would end the recording before the save.
    PaceRadar(w);
    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpStored(w, 5));
    // While recording, the save button comes on with the second trace stored.
    ASSERT_TRUE(Pump([&] { return w->m_pSave->isEnabled(); }));
    EXPECT_TRUE(w->Engine().Recording());
    Key(w, Qt::Key_S);
    EXPECT_EQ(std::filesystem::path(w->Engine().m_strFileName).filename(), "P0012_0007.gpr2");
    // The readouts, the spin among them, follow the traces that come next.
    FreeRadar();
    EXPECT_TRUE(Pump([&] { return number->value() == 8; })) << number->value();
}

namespace {

// Held-spin steps: A1 one only, A2 10 after the first n s, A3 then 100 after the second.
struct HeldCase {
    const char *id;
    std::vector<int64_t> at;
    std::vector<int> steps;
};

void CheckHeld(QWidget *window, const std::vector<HeldCase> &cases) {
    for (const HeldCase &c : cases) {
        auto *spin = window->findChild<CAccelSpinBox *>(c.id);
        EXPECT_NE(spin, nullptr) << c.id << " does not step by the time held";
        if (!spin)
            continue;
        EXPECT_TRUE(spin->isEnabled()) << c.id;
        const Held h = HeldSteps(spin, c.at, c.steps);
        EXPECT_EQ(h.taken, h.expected) << c.id;
        EXPECT_EQ(h.expected, c.steps) << c.id << ": no room for the steps";
    }
}

} // namespace

// The window's gain (10 after 2 s, 100 after 4 s), file number (10 after
// 2 s) and stacking (1 only), held down.
TEST_F(ScanWindow, HeldSpinsOfTheWindowStepByTheTimeHeld) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CheckHeld(w, {{"1033", {1000, 1999, 2000, 3999, 4000, 5000}, {1, 1, 1, 10, 10, 100, 100}},
                  {"1077", {1000, 1999, 2000, 5000}, {1, 1, 1, 10, 10}},
                  {"1078", {1000, 2000, 4000, 6000}, {1, 1, 1, 1, 1}}});
    std::lock_guard<std::mutex> lk(w->Engine().m_csData);
    EXPECT_EQ(w->m_pGain->value(), w->Engine().m_ScanPar[scanpar::kKraz]) << "the gain went to the engine";
}

// The scan parameters' spins, held down: A2 10 after 3 s, A3 then 100 after 6 s, A1 one only.
// The mean window, 1384, takes keys once the mean subtraction (1383) is ticked.
TEST_F(ScanWindow, HeldSpinsOfTheScanParametersStepByTheTimeHeld) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const std::vector<int64_t> a2{1000, 2999, 3000, 4000}, a3{1000, 2999, 3000, 5999, 6000, 7000},
        a1{1000, 3000, 6000, 7000};
    const std::vector<int> s2{1, 1, 1, 10, 10}, s3{1, 1, 1, 10, 10, 100, 100}, s1{1, 1, 1, 1, 1};
    bool ran = false;
    OnNextDialog<CScanParDlg>([&](CScanParDlg *d) {
        ran = true;
        auto *mean = d->findChild<QCheckBox *>("1383");
        EXPECT_NE(mean, nullptr);
        if (mean && !mean->isChecked())
            QTest::mouseClick(mean, Qt::LeftButton, {}, QPoint(6, mean->height() / 2));
        CheckHeld(d, {{"1384", a2, s2},
                      {"1021", a2, s2},
                      {"1017", a2, s2},
                      {"1031", a2, s2},
                      {"1023", a2, s2},
                      {"1042", a2, s2},
                      {"1019", a3, s3},
                      {"1033", a3, s3},
                      {"1220", a1, s1}});
        Shot("scanpar-held-spins");
        d->reject();
    });
    Key(w, Qt::Key_P);
    EXPECT_TRUE(ran);
}

// A minimised window draws nothing; restored, it draws again.
TEST_F(ScanWindow, MinimisingStopsTheFastDisplay) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    w->showMinimized();
    ASSERT_TRUE(Pump([&] { return w->isMinimized(); }));
    EXPECT_FALSE(w->Display()->m_bRenderEnabled);
    w->showNormal();
    ASSERT_TRUE(Pump([&] { return !w->isMinimized(); }));
    EXPECT_TRUE(w->Display()->m_bRenderEnabled);
}

// A name typed into the save-set dialog names the set saved, and becomes the set in force.
TEST_F(ScanWindow, TypedSetNameIsTheSavedSetsName) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const std::string name = "Песок сухой";
    OnNextDialog<CSelectMediaDlg>([&](CSelectMediaDlg *d) {
        auto *edit = d->findChild<QLineEdit *>("1237");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(name));
    });
    w->Command(scancmd::kWriteParameterSet)->trigger();
    const std::vector<std::string> names = ParameterSetNames(IniFile(CSelectMediaDlg::GetSetFilePath()));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name);
    EXPECT_EQ(ReadParameterSet(IniFile(CSelectMediaDlg::GetSetFilePath()), 0).name, name);
    EXPECT_EQ(w->Engine().m_strSetName, name);
    // A second set under another typed name goes beside it, not over it.
    OnNextDialog<CSelectMediaDlg>([&](CSelectMediaDlg *d) { d->findChild<QLineEdit *>("1237")->setText("Глина"); });
    w->Command(scancmd::kWriteParameterSet)->trigger();
    EXPECT_EQ(ParameterSetNames(IniFile(CSelectMediaDlg::GetSetFilePath())),
              (std::vector<std::string>{name, "Глина"}));
}

// The reader switched on and its port chosen in the scan parameters: "#"
// comes on. Off, or on a port that does not open, "#" is greyed and says why.
TEST_F(ScanWindow, BarCodeReaderPortChosenInTheScanParameters) {
    BarCodeScanner scanner;
    if (!scanner.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    ScanSet("EnableBarCode", 0);
    scanner.UseAsReaderPort();
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QPushButton *hash = w->Grid()->Button();
    EXPECT_FALSE(hash->isEnabled());
    EXPECT_EQ(hash->toolTip().toStdString(), LoadString(72640)) << "greyed without a word why";
    std::string offered;
    OnNextDialog<CScanParDlg>([&](CScanParDlg *d) {
        auto *on = d->findChild<QCheckBox *>("1265");
        auto *port = d->findChild<QComboBox *>("1324");
        ASSERT_TRUE(on && port);
        EXPECT_FALSE(on->isChecked());
        on->setChecked(true);
        offered = port->currentText().toStdString();
    });
    Key(w, Qt::Key_P);
    EXPECT_EQ(offered, scanner.SlavePath()) << "the reader's own port is offered";
    EXPECT_TRUE(CBarCodeReader::Instance().IsOpen());
    EXPECT_TRUE(hash->isEnabled());
    EXPECT_EQ(GetProfileInt("Scanner Init", "EnableBarCode", -1), 1);
    // A port that does not open: greyed, with the port and the system's reason.
    WriteProfileString("SectBarCode", "PortNameBarCode", "/dev/nonexistent-reader");
    OnNextDialog<CScanParDlg>([&](CScanParDlg *) {});
    Key(w, Qt::Key_P);
    EXPECT_FALSE(hash->isEnabled());
    const std::string tip = hash->toolTip().toStdString();
    EXPECT_EQ(tip.rfind(StrFormat(LoadString(72641).c_str(), ""), 0), 0u) << tip;
    EXPECT_NE(tip.find("/dev/nonexistent-reader"), std::string::npos) << tip;
}

// A scanned code types M into the window: with the event log open the code
// read last goes to it as its newest line.
TEST_F(ScanWindow, BarCodeReadIsEchoedToTheEventLogOnM) {
    BarCodeScanner scanner;
    if (!scanner.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    scanner.UseAsReaderPort();
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(CBarCodeReader::Instance().IsOpen());
    w->Command(32998)->trigger(); // "Протокол"
    ASSERT_NE(w->ProtocolPanel(), nullptr);
    auto *list = w->ProtocolPanel()->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    w->activateWindow();
    QApplication::setActiveWindow(w);
    w->Display()->setFocus();
    scanner.Scan("4711\r");
    ASSERT_TRUE(Pump([&] { return CBarCodeReader::Instance().LastText().rfind("4711", 0) == 0; }))
        << CBarCodeReader::Instance().LastText();
    // The key the reader types reaches the window that has the focus.
    Key(w, Qt::Key_M);
    EXPECT_TRUE(Pump([&] { return list->count() > 0 && list->item(list->count() - 1)->text() == "4711"; }))
        << (list->count() ? list->item(list->count() - 1)->text().toStdString() : std::string("no line"));
}

// Two blocks: a gain set while one block is shown stays with that block's
// slot; with all blocks shown it goes to every block.
TEST_F(ScanWindow, GainSetForOneBlockStaysWithThatBlock) {
    ScanSet("MultiChanal", 1);
    ScanSet("NumBlocks", 2);
    ScanSet("CmdGetData", 10);
    ScanSet("Kraz", 1);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CAcqEngine &e = w->Engine();
    EXPECT_TRUE(Pump([&] { return !w->m_pAutoShift->isEnabled(); })) << "no automatic shift over all blocks";
    QTest::mouseClick(w->m_pBlockNumber, Qt::LeftButton); // one block
    ASSERT_TRUE(w->m_pBlockNumber->isChecked());
    EXPECT_TRUE(Pump([&] { return w->m_pAutoShift->isEnabled(); })) << "one block's shift can be searched";
    float before;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        before = e.m_Profile.m_gain[200];
    }
    w->m_pGain->setValue(40);
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        const int shown = e.m_nChannel, other = shown == 11 ? 22 : 11;
        ASSERT_NE(e.m_Profile.m_gain[200], before) << "a gain of 40 changes the curve";
        EXPECT_EQ(e.GainOfChannelLocked(shown)[200], e.m_Profile.m_gain[200]);
        EXPECT_EQ(e.GainOfChannelLocked(other)[200], before) << "the other block keeps its gain";
    }
    QTest::mouseClick(w->m_pBlockNumber, Qt::LeftButton); // all blocks
    w->m_pGain->setValue(7);
    std::lock_guard<std::mutex> lk(e.m_csData);
    for (int code : {11, 22})
        EXPECT_EQ(e.GainOfChannelLocked(code)[200], e.m_Profile.m_gain[200]) << code;
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
