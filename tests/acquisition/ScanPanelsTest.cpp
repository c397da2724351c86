// The acquisition window's context menu, its panels and option commands in
// the running program over the radar model: each entry toggles its panel
// through its command, the trace image takes asphalt picks, maximum
// alignment and the script choice reach the recorded file, a label set
// names the marks of a recording, the tape plane draws the emulator's
// two-cable positions and the priority panel gives back what it opened
// with. Runs under Xvfb (the fast display needs OpenGL).
#include "AsphaltSupport.h"
#include "CAutoAsfaltDlg.h"
#include "BigStringDlg.h"
#include "CKeypadHelpDlg.h"
#include "CLabSettingDlg.h"
#include "COscillogram.h"
#include "CPrioritySettings.h"
#include "CRulPlane.h"
#include "CScanSkvaDlg.h"
#include "CUnLineDlg.h"
#include "CStratafindBinding.h"
#include "CVideoScreen.h"
#include "F4Profile.h"
#include "JitterDlg.h"
#include "MenuTables.h"
#include "ScanWindowFixture.h"
#include "ScriptFile.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <unistd.h>

namespace dlv::test {

namespace fs = std::filesystem;

namespace {

// A library built beside this test, copied into the program folder.
void InstallLibrary(const char *name) {
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / name;
    ASSERT_TRUE(fs::exists(built)) << built;
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), name), fs::copy_options::overwrite_existing);
}

int Argmax(const float *t, int n) {
    int at = 0;
    for (int i = 1; i < n; ++i)
        if (t[i] > t[at])
            at = i;
    return at;
}

class ScanPanels : public ScanWindow {
protected:
    // Waits until the window is the active one again.
    bool ActiveAgain(CScanDlg *w) { return Pump([&] { return QApplication::activeWindow() == w; }, kHangMs); }
    void Trigger(CScanDlg *w, unsigned id) {
        QAction *a = w->Command(id);
        ASSERT_NE(a, nullptr) << id;
        a->trigger();
        QApplication::processEvents();
    }
    // Records and saves; the saved profile.
    bool RecordAndSave(CScanDlg *w, int traces, CF4Profile &p) {
        Key(w, Qt::Key_R);
        if (!w->Engine().Recording() || !Pump([&] { return Stored(w) >= traces; }))
            return false;
        Key(w, Qt::Key_R);
        Key(w, Qt::Key_S);
        return Pump([&] { return !w->Engine().m_strFileName.empty(); }) && p.LoadFile(w->Engine().m_strFileName);
    }
};

} // namespace

// The entries in the menu's order, then every panel command: the first use
// opens the panel with the window active again, the second closes it.
TEST_F(ScanPanels, ContextMenuListsTheEntriesAndEachPanelToggles) {
    InstallLibrary("libAuxmod.so");
    InstallLibrary("libGaugekit.so");
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);

    // The right button on the image: the menu as the operator sees it.
    std::vector<unsigned> shown;
    bool answered = false;
    OnNextPopup([&](QMenu *m) {
        for (QAction *a : m->actions()) {
            if (a->isSeparator())
                break;
            shown.push_back(a->data().toUInt());
        }
        m->close();
        answered = true;
    });
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(20, 20), w->Display()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(w->Display(), &right);
    ASSERT_TRUE(Pump([&] { return answered; })) << "no context menu";
    const std::vector<unsigned> order = {32774, 32775, 32776, 32777, 32778, 32772, 32875, 214,   33203, 204,  32878, 285,
                                         289,   1359,  32998, 33031, 33087, 32779, 1620,  32900, 33018, 33108, 32886};
    EXPECT_EQ(shown, order);

    const struct {
        unsigned id;
        std::function<QWidget *()> panel;
    } panels[] = {
        {214, [&] { return w->CalibrationPanel(); }},
        {33203, [&] { return static_cast<QWidget *>(w->MetrologyFeeds().Readout()); }},
        {285, [&]() -> QWidget * { return w->GpsWindow(); }},
        {289, [&] { return static_cast<QWidget *>(w->BoreholePanel()); }},
        {1359, [&] { return static_cast<QWidget *>(w->MetrologyFeeds().Jitter()); }},
        {32998, [&] { return w->ProtocolPanel(); }},
        {33031, [&] { return static_cast<QWidget *>(w->VideoPanel()); }},
        {33087, [&] { return static_cast<QWidget *>(w->TapePanel()); }},
        {1620, [&] { return static_cast<QWidget *>(w->UnLinePanel()); }},
        {32900, [&] { return static_cast<QWidget *>(w->PriorityPanel()); }},
        {33108, [&] { return w->FormWindow(); }},
        {32886, [&] { return static_cast<QWidget *>(w->KeypadHelp()); }},
    };
    for (const auto &c : panels) {
        QPointer<QWidget> opened;
        Trigger(w, c.id);
        opened = c.panel();
        ASSERT_NE(opened, nullptr) << c.id << " opened nothing";
        EXPECT_TRUE(Pump([&] { return opened && opened->isVisible(); }, kHangMs)) << c.id;
        EXPECT_TRUE(ActiveAgain(w)) << c.id << ": the acquisition window is not active again";
        if (c.id == 33108) {
            EXPECT_TRUE(w->Engine().FormFeedOn()) << "the form gets no traces";
        }
        Trigger(w, c.id);
        if (c.id == 33108) {
            EXPECT_FALSE(w->Engine().FormFeedOn());
        }
        EXPECT_TRUE(Pump([&] { return !opened || !opened->isVisible(); }, kHangMs)) << c.id << " stayed open";
        // A closed panel may go with the next turn of the event loop.
        EXPECT_TRUE(Pump([&] { return c.panel() == nullptr; }, kHangMs)) << c.id << " is still remembered";
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_GT(w->Engine().TraceNumber(), 5);
}

// Where the operator never switched them off, the keypad's hints open with the window.
TEST_F(ScanPanels, KeypadHintsOpenWithTheWindowUntilSwitchedOff) {
    AppSettings().DeleteKey("Scanner Init", "bKeypadHelp");
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QPointer<QWidget> hints = w->KeypadHelp();
    ASSERT_NE(hints, nullptr) << "no hints at the first start";
    EXPECT_TRUE(Pump([&] { return hints && hints->isVisible(); }, kHangMs));
    Trigger(w, 32886);
    EXPECT_TRUE(Pump([&] { return !hints || !hints->isVisible(); }, kHangMs));
    EXPECT_EQ(GetProfileInt("Scanner Init", "bKeypadHelp", -1), 0) << "switching them off is kept";
}

// With the distance readout open, the oscillogram draws the readout's
// threshold, reference edge and reflections over the curve in red.
TEST_F(ScanPanels, DistanceReadoutTemplateIsDrawnOverTheCurve) {
    InstallLibrary("libGaugekit.so");
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    auto *osc = w->findChild<COscillogram *>("1074");
    ASSERT_NE(osc, nullptr);
    const auto reds = [&] {
        const QImage img = osc->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    };
    EXPECT_EQ(reds(), 0);
    Trigger(w, 33203);
    CBigStringDlg *readout = w->MetrologyFeeds().Readout();
    ASSERT_NE(readout, nullptr);
    const auto taken = [&] { return long(readout->Readout() ? readout->Readout()->TracesTaken() : 0); };
    ASSERT_TRUE(PumpWhileMoving([&] { return taken() >= 300; }, taken))
        << "the reference was never complete";
    EXPECT_TRUE(Pump([&] { return reds() > 50; }, kHangMs)) << "no template over the curve";
}

// The keys of the panels: Ctrl+T the calibration, Alt+P the priorities,
// Ctrl+A clears the tape plane; each key again closes its panel.
TEST_F(ScanPanels, KeysToggleTheirPanels) {
    ScanSet("TypeSensor", 7);
    model.Locked([&] {
        model.counter = [](int) { return uint16_t(900); };
        model.status2 = [](int) { return uint16_t(700); };
    });
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::function<QWidget *()> panel;
    } keys[] = {
        {Qt::Key_T, Qt::ControlModifier, [&] { return w->CalibrationPanel(); }},
        {Qt::Key_P, Qt::AltModifier, [&] { return static_cast<QWidget *>(w->PriorityPanel()); }},
    };
    for (const auto &k : keys) {
        QTest::keyClick(w->Display(), k.key, k.mods);
        QPointer<QWidget> p = k.panel();
        ASSERT_NE(p, nullptr) << k.key;
        QTest::keyClick(w->Display(), k.key, k.mods);
        EXPECT_TRUE(Pump([&] { return !p || !p->isVisible(); }, kHangMs)) << k.key;
        EXPECT_EQ(k.panel(), nullptr) << k.key;
    }
    // The antenna stands still: the worker repeats one position, which adds no point.
    Trigger(w, 33087);
    CRulPlane *plane = w->TapePanel();
    ASSERT_NE(plane, nullptr);
    for (int i = 1; i <= 5; ++i)
        plane->AddPoint(100 * i, 50 * i, 0, 0, 1000);
    ASSERT_GE(plane->AddPoint(600, 300, 0, 0, 1000), 10);
    QTest::keyClick(w->Display(), Qt::Key_A, Qt::ControlModifier);
    // The path starts again at the position of the clear, the worker's one at most after it.
    EXPECT_LE(w->TapePanel()->AddPoint(600, 300, 0, 0, 1000), 4);
    Trigger(w, 33087);
}

// Top armed: a click at a row puts the dialog's upper window there and the
// picture does not freeze. Shift: the detector gets the row with the next
// trace and the dialog's fields stay.
TEST_F(ScanPanels, AsphaltPicksTakeTheClickedRow) {
    if (!asphalt_test::InstallDetectorLibrary())
        GTEST_SKIP() << "the detector library is not built";
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
    auto *d = w->findChild<CAutoAsfaltDlg *>();
    ASSERT_NE(d, nullptr);
    auto *top = d->findChild<QPushButton *>("button1258");
    auto *upper = d->findChild<QLineEdit *>("edit1513");
    ASSERT_TRUE(top && upper);
    CDX9TraceDisplay *image = w->Display();
    const int h = image->height();
    const auto rowY = [&](int sample) { return (2 * sample + 1) * h / (2 * 256); };
    const int range = w->Engine().SweepRange();

    // The bottom first: each trace cuts a top below the bottom (6 ns at first) to it.
    auto *bottom = d->findChild<QPushButton *>("button1259");
    ASSERT_NE(bottom, nullptr);
    QTest::mouseClick(bottom, Qt::LeftButton);
    ASSERT_TRUE(d->BottomArmed());
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, QPoint(50, rowY(200)));
    EXPECT_EQ(w->Asphalt().State().areas[1], 200);

    QTest::mouseClick(top, Qt::LeftButton);
    ASSERT_TRUE(d->TopArmed());
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, QPoint(50, rowY(100)));
    EXPECT_TRUE(image->m_bRenderEnabled) << "a pick froze the picture";
    EXPECT_FALSE(d->TopArmed());
    EXPECT_FALSE(top->isChecked());
    EXPECT_EQ(upper->text().toStdString(), QString::asprintf("%.2f", 100.0 * range / 256).toStdString());
    EXPECT_EQ(w->Asphalt().State().areas[0], 100);
    EXPECT_NEAR(d->Limit(1, true), 100.0 * range / 256, 1e-9);
    // The window the detector is given keeps the pick.
    const int seen = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > seen + 1; }));
    EXPECT_EQ(w->Asphalt().State().areas[0], 100);
    EXPECT_EQ(w->Asphalt().State().areas[1], 200);

    // Paused, no trace takes the Shift pick before it is looked at.
    Trigger(w, scancmd::kPause);
    ASSERT_TRUE(Pump([&] { return w->Engine().Held(); }));
    const QString before = upper->text();
    QTest::mouseClick(top, Qt::LeftButton);
    QTest::mouseClick(image, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, rowY(60)));
    EXPECT_FALSE(d->TopArmed());
    EXPECT_EQ(upper->text(), before);
    EXPECT_EQ(w->Asphalt().State().areas[0], 100);
    EXPECT_EQ(CStratafindBinding::Instance().UserCoord(0), 60);
    // The next trace hands it to the detector.
    Trigger(w, scancmd::kPause);
    EXPECT_TRUE(Pump([&] { return CStratafindBinding::Instance().UserCoord(0) == -1; }));

    // Without a pick a click freezes the picture, the next releases it.
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, QPoint(50, rowY(30)));
    EXPECT_FALSE(image->m_bRenderEnabled);
    QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, QPoint(50, rowY(30)));
    EXPECT_TRUE(image->m_bRenderEnabled);
    QTest::mouseClick(w->m_pAsphalt, Qt::LeftButton);
}

// 33018 on: the recorded traces have their peak at sample 40; off: where the radar put it.
TEST_F(ScanPanels, MaximumAlignmentMovesThePeakOfTheRecordedTraces) {
    model.samples = [](int t, int, int i) { return int16_t(i == 100 + t % 20 ? 20000 : (i * 37 + t) % 200); };
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Trigger(w, 33018);
    EXPECT_TRUE(w->Command(33018)->isChecked());
    CF4Profile on(false);
    ASSERT_TRUE(RecordAndSave(w, 20, on));
    std::vector<float> tr(size_t(on.m_nStride));
    for (int i = 0; i < on.m_header.nTraces; ++i) {
        ASSERT_TRUE(on.ReadTrace(tr.data(), i, on.m_header.nSamples));
        EXPECT_EQ(Argmax(tr.data(), on.m_header.nSamples), 40) << i;
    }
    Trigger(w, 33018);
    EXPECT_FALSE(w->Command(33018)->isChecked());
    w->Engine().m_strFileName.clear();
    CF4Profile off(false);
    ASSERT_TRUE(RecordAndSave(w, 20, off));
    for (int i = 0; i < off.m_header.nTraces; ++i) {
        ASSERT_TRUE(off.ReadTrace(tr.data(), i, off.m_header.nSamples));
        const int at = Argmax(tr.data(), off.m_header.nSamples);
        EXPECT_GE(at, 100) << i;
        EXPECT_LT(at, 120) << i;
    }
}

// Combo 1372: the script's palette is shown at once, its settings pass sets
// the contrast and gain spins and its processing reaches the recording;
// "No Script" gives the palette back.
TEST_F(ScanPanels, ScriptChoiceShowsItsPaletteAndProcessesTheRecording) {
    std::vector<double> palette(514, 0.0);
    palette[0] = 300; // contrast upper and lower
    palette[1] = 250;
    for (int i = 0; i < 256; ++i)
        palette[size_t(258 + i)] = 0x010203 * i;
    std::vector<double> gain(16388, 1.0);
    gain[0] = 0;
    gain[1] = 7; // the gain
    gain[2] = 25;
    WriteScript("a-invert.script", {{32802, palette}, {32798, gain}, {32812, {0}}});
    model.samples = [](int t, int, int i) { return int16_t(1000 + ((i + t) % 50)); };
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    QComboBox *combo = w->m_pScript;
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "a-invert");
    EXPECT_EQ(combo->itemData(1).toInt(), 9999);
    const uint32_t before = w->Palette()[200];

    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_TRUE(w->Engine().ScriptChosen());
    EXPECT_EQ(w->Palette()[200], 0x010203u * 200);
    EXPECT_EQ(w->m_pGain->value(), 7);
    EXPECT_EQ(w->m_pContrast->value(), w->m_pContrast->maximum() - 250 + 1);
    // The trend step takes each trace's mean off: the recording is centred on 0.
    CF4Profile p(false);
    ASSERT_TRUE(RecordAndSave(w, 10, p));
    std::vector<float> tr(size_t(p.m_nStride));
    ASSERT_TRUE(p.ReadTrace(tr.data(), p.m_header.nTraces - 1, p.m_header.nSamples));
    double mean = 0;
    for (int i = 0; i < p.m_header.nSamples; ++i)
        mean += tr[size_t(i)];
    EXPECT_LT(std::fabs(mean / p.m_header.nSamples), 50) << "the script did not process the traces";

    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_FALSE(w->Engine().ScriptChosen());
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(w->Palette()[200], before);
}

// A set of twelve lines gives nine kinds; two kinds marked by their digits
// during the recording are in the saved file with their names, and the
// picture is drawn on while the dialog is open.
TEST_F(ScanPanels, LabelSetNamesTheMarksOfARecording) {
    std::string text;
    for (int i = 1; i <= 12; ++i)
        text += std::to_string((i - 1) % 9 + 1) + " Kind" + std::to_string(i) + "\r\n";
    const std::string file = TestPath("labels.txt");
    WriteBytes(file, text);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    bool drawn = false;
    OnNextDialog<CLabSettingDlg>([&](CLabSettingDlg *d) {
        OnNextDialog<QDialog>([&](QDialog *f) {
            ASSERT_NE(qobject_cast<QFileDialog *>(f), nullptr);
            static_cast<QFileDialog *>(f)->selectFile(QString::fromStdString(file));
        });
        QTest::mouseClick(d->findChild<QPushButton *>("1390"), Qt::LeftButton);
        EXPECT_EQ(d->List()->count(), 9);
        drawn = !w->Display()->m_csDevice.Held();
    });
    QTest::mouseDClick(w->Display(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_TRUE(drawn) << "the display's lock was held across the dialog";
    ASSERT_EQ(w->LabelDialog()->m_Entries.size(), 9u);
    EXPECT_EQ(w->LabelDialog()->m_Entries[2], "3 Kind3");
    EXPECT_TRUE(w->Display()->m_bRenderEnabled);

    Key(w, Qt::Key_R);
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 10; }));
    // Each mark goes with the next trace stored.
    for (Qt::Key digit : {Qt::Key_2, Qt::Key_5}) {
        Key(w, digit);
        const int at = Stored(w);
        ASSERT_TRUE(Pump([&] { return Stored(w) >= at + 10; }));
    }
    Key(w, Qt::Key_R);
    Key(w, Qt::Key_S);
    ASSERT_TRUE(Pump([&] { return !w->Engine().m_strFileName.empty(); }));
    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(w->Engine().m_strFileName));
    std::map<uint32_t, std::string> names;
    for (const auto &m : p.m_pMarks)
        names[m.nId] = m.szText;
    EXPECT_EQ(names[3], "2 Kind2");
    EXPECT_EQ(names[6], "5 Kind5");
    int kind3 = 0, kind6 = 0;
    for (const F4TraceHeader &h : p.m_pTraceHeaders) {
        kind3 += h.nMarkId == 3;
        kind6 += h.nMarkId == 6;
    }
    EXPECT_EQ(kind3, 1);
    EXPECT_EQ(kind6, 1);
}

// Sensor type 7: the plane draws the positions of the two cables; R1 and
// Clear reach the window's tape coordinates.
TEST_F(ScanPanels, TapePlaneDrawsTheTwoCablePositions) {
    ScanSet("TypeSensor", 7);
    ScanSet("WheelDim", 36);
    ScanSet("WheelNPulses", 64);
    ScanSet("BaseRul", 1000);
    // A path that only moves up and right: whenever the plane's clear comes,
    // what follows lies in the plotted quadrant. It moves for as long as the
    // test runs, however many traces the window's start took (a path that
    // stopped after some traces left a late plane with a standstill), and
    // slowly enough that the 16-bit cable counters wrap only after a million traces.
    const auto at = [](int t) { return std::array<double, 2>{300 + 0.06 * t, 300 + 0.04 * t}; };
    const double k = M_PI * 36 / 64;
    model.Locked([&] {
        model.counter = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0], at(t)[1]) / k)); };
        model.status2 = [=](int t) { return uint16_t(std::lround(std::hypot(at(t)[0] - 1000, at(t)[1]) / k)); };
    });
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Trigger(w, 33087);
    QPointer<CRulPlane> plane = w->TapePanel();
    ASSERT_NE(plane, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plane, kHangMs));
    ASSERT_TRUE(Pump([&] { return plane->Edit(1455)->text().toInt() != 0; })) << "no point reached the plane";
    QTest::keyClick(plane, Qt::Key_Escape); // the placement is kept, the scale entry too
    ASSERT_TRUE(Pump([&] { return !plane; }));
    EXPECT_FALSE(w->TapeOpen());
    Trigger(w, 33087);
    plane = w->TapePanel();
    ASSERT_NE(plane, nullptr);
    // The path drawn from the clear's point on, at the next scale.
    plane->Scale()->setCurrentIndex(1);
    // Recording, with the keypad help open beside the plane.
    Key(w, Qt::Key_R);
    Trigger(w, 32886);
    ASSERT_NE(w->KeypadHelp(), nullptr);
    const int from = w->Engine().TraceNumber();
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > from + 80; }));
    QApplication::processEvents();
    EXPECT_EQ(w->KeypadHelp()->Field(5)->text().toStdString(), LoadString(51716)) << "recording: key 5 marks";
    const auto blue = [&] {
        const QImage img = plane->grab().toImage();
        int n = 0;
        for (int y = plane->PlotRect().top(); y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(0, 0, 255);
        return n;
    };
    EXPECT_TRUE(Pump([&] { return blue() > 20; })) << "no path drawn: " << blue() << " path pixels";
    Shot("tape-plane-recording");
    Key(w, Qt::Key_R);
    Trigger(w, 32886);
    Trigger(w, 33087);
}

// Cancel and the command pressed again give back the priority the panel opened with.
TEST_F(ScanPanels, PriorityPanelRestoresWhatItOpenedWith) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    const int nice = w->Engine().WorkerNice();
    for (bool byCommand : {false, true}) {
        Trigger(w, 32900);
        CPrioritySettings *p = w->PriorityPanel();
        ASSERT_NE(p, nullptr);
        const int opened = w->WorkerPriority();
        EXPECT_EQ(p->SavedWorkerPriority(), opened);
        QTest::mouseClick(p->Button(1299), Qt::LeftButton); // the smallest: always allowed
        EXPECT_EQ(w->Engine().WorkerNice(), 19);
        EXPECT_EQ(w->WorkerPriority(), -15);
        EXPECT_EQ(p->Marked(0), 1299);
        QTest::mouseClick(p->Button(1307), Qt::LeftButton);
        EXPECT_EQ(w->m_nDrawPriority, 0);
        if (byCommand)
            Trigger(w, 32900);
        else
            p->reject();
        EXPECT_TRUE(Pump([&] { return w->PriorityPanel() == nullptr; }, kHangMs));
        // Without the right to raise a priority again the refusal keeps the lower one.
        if (::geteuid() == 0) {
            EXPECT_EQ(w->Engine().WorkerNice(), nice) << byCommand;
            EXPECT_EQ(w->WorkerPriority(), opened);
        } else {
            EXPECT_EQ(w->Engine().WorkerNice(), 19);
        }
        EXPECT_EQ(w->m_nDrawPriority, 1);
    }
}

} // namespace dlv::test

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
