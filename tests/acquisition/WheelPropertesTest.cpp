// The displacement-sensor settings: opening, the type radios, the pulse
// input, the device panel's answer through the real library, the Bluetooth
// search against the radar model, and the scan parameters' button 1223.
#include "CConfig2.h"
#include "CDPISelection.h"
#include "CScanParDlg.h"
#include "CSelectBTDev.h"
#include "CWheelPropertes.h"
#include "DialogDriver.h"
#include "HeldSpin.h"
#include "Paths.h"
#include "RadarLine.h"
#include "RigFixture.h"
#include "Settings.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

// Runs f on the dialog once it is open, then closes it with OK (or Cancel).
void WhenOpen(CWheelPropertes &d, std::function<void()> f, bool ok = true) {
    // The zero timer is queued before exec() and fires inside its event loop, so f runs while the
    // dialog is up. Capturing d by reference holds because exec() returns only after the accept or
    // reject below. An ASSERT that fails in f leaves f alone, so the dialog still gets closed.
    QTimer::singleShot(0, [&d, f, ok] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        f();
        if (ok)
            d.accept();
        else
            d.reject();
    });
    // Blocks until the timer's lambda has closed the dialog, so whatever a test reads after
    // WhenOpen is what OK or Cancel left in the members.
    d.exec();
}

// The click goes 4 pixels in from the left edge, at half height, to land on the radio's indicator.
// The default point is the widget's centre, which a radio stretched wider than its caption does
// not react to.
void ClickRadio(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2)); }

using rigpanel::test::PanelWindow;

// f on the device panel once it is up.
void OnPanel(std::function<void(QWidget *)> f) {
    // Arm this before the click that opens the panel. Tests check the panel's result on the line
    // after that click, so the click comes back only once the panel is gone, and f has to close
    // it.
    OnNextShown([](QWidget *w) { return w->objectName() == "cMainWindow"; }, std::move(f), "device panel");
}

// The panel library where the program keeps it; without it the configurator does nothing.
void InstallPanel(bool present) {
    namespace fs = std::filesystem;
    // Both states can be set repeatedly: an existing folder is no error for create_directories,
    // overwrite_existing replaces an earlier copy where copy_file would otherwise throw, and
    // removing a file that is not there just returns false.
    const std::string to = JoinPath(ProgramDir(), "librigpanel.so");
    fs::create_directories(ProgramDir());
    if (present)
        fs::copy_file(RIGPANEL_PATH, to, fs::copy_options::overwrite_existing);
    else
        fs::remove(to);
}

} // namespace

// Each test that touches the configurator puts the library into the state it needs first, so none
// depends on what an earlier test left in the program folder.
TEST(WheelPropertes, WithoutThePanelLibraryTheConfiguratorDoesNothing) {
    InstallPanel(false);
    CWheelPropertes d;
    WhenOpen(d, [&] {
        // Emptied after opening, so that the check below speaks only of the click.
        Messages().messages.clear();
        QTest::mouseClick(d.m_pConfigurator, Qt::LeftButton);
        EXPECT_TRUE(Messages().messages.empty());
        EXPECT_EQ(PanelWindow(), nullptr);
    });
    // The dialog was closed with OK, so a type changed by the click would have been taken over and
    // would show here.
    EXPECT_EQ(d.m_nSensorType, 0);
}

TEST(WheelPropertes, OpensOnTheCallersValues) {
    // The radio seen on opening and the type after OK are listed apart because they can differ.
    // Type 11 without pulse inputs opens on radio 12 and still comes back as 11, while the unknown
    // type 99 opens on radio 0 and comes back as 0.
    const struct {
        int type, pulses;
        bool pulseInputs;
        int radio, typeAfterOk;
    } cases[] = {{0, -32, false, 0, 0},   {11, 450, false, 12, 11}, {99, 32, false, 0, 0},
                 {11, 450, true, 11, 11}, {6, 64, false, 6, 6},     {7, 369, false, 7, 7}};
    for (const auto &c : cases) {
        CWheelPropertes d;
        d.m_nSensorType = c.type;
        d.m_nWheelPulses = c.pulses;
        d.m_bPulseInputs = c.pulseInputs;
        WhenOpen(d, [&] {
            // The spin shows the size without the sign: -32 opens as 32.
            EXPECT_EQ(d.m_pPulses->value(), std::abs(c.pulses));
            EXPECT_TRUE(d.Radio(c.radio)->isChecked()) << c.type;
            EXPECT_TRUE(d.Radio(c.radio)->isVisible()) << c.type << ": the choice is seen";
            // Radio 6 is hidden unless the caller's type is already 6, whereas the tape base shows
            // for 6 and 7. Row {7, 369} tells the two rules apart.
            EXPECT_EQ(d.Radio(6)->isVisible(), c.type == 6) << c.type;
            EXPECT_EQ(d.m_pTapeBase->isVisible(), c.type == 6 || c.type == 7) << c.type;
            EXPECT_EQ(d.Radio(11)->isEnabled(), c.pulseInputs);
        });
        EXPECT_EQ(d.m_nSensorType, c.typeAfterOk) << c.type;
    }
}

TEST(WheelPropertes, ARadioSetsTypeCodeAndWheel) {
    // A click on a radio brings a whole preset with it. Radio 2, for example, sets input code 32,
    // diameter 400 and 20 pulses without any field being typed in.
    const struct {
        int type, code, diameter, pulses;
        bool diameterSpin;
    } cases[] = {{2, 32, 400, 20, true}, {1, 128, 160, 20, false}, {12, 64, 500, 36, true}, {8, 256, 1000, 6283, true}};
    for (const auto &c : cases) {
        CWheelPropertes d;
        // None of the clicked radios is 0, so each click is a real change of the choice.
        d.m_nSensorType = 0;
        WhenOpen(d, [&] {
            ClickRadio(d.Radio(c.type));
            // Type 1 is the one row whose preset diameter, 160, cannot be edited afterwards.
            EXPECT_EQ(d.m_pDiameter->isEnabled(), c.diameterSpin) << c.type;
        });
        EXPECT_EQ(d.m_nSensorType, c.type);
        EXPECT_EQ(d.m_nSensorInput, c.code);
        EXPECT_EQ(d.m_nWheelDiameter, c.diameter);
        EXPECT_EQ(d.m_nWheelPulses, c.pulses);
        // OK also writes the wheel to the settings. The default of 0 is none of the expected
        // values, so a key that was not written fails the test.
        EXPECT_EQ(GetProfileInt("Scanner Init", "WheelDim", 0), c.diameter);
        EXPECT_EQ(GetProfileInt("Scanner Init", "WheelNPulses", 0), c.pulses);
    }
}

// Diameter, pulses and tape base, held down: 1 a step, 10 once held 3 s; OK keeps what they reached.
TEST(WheelPropertes, TheSpinsStepTenAfterThreeSecondsHeld) {
    CWheelPropertes d;
    d.m_nSensorType = 6; // the tape base shows
    d.m_nWheelDiameter = 215;
    d.m_nWheelPulses = 32;
    int diameter = 0;
    WhenOpen(d, [&] {
        for (QSpinBox *s : {d.m_pDiameter, d.m_pPulses, d.m_pTapeBase}) {
            // The cast gives null for a plain QSpinBox, which would step by 1 however long it is
            // held. The ASSERT ends the lambda there, before the null pointer is used.
            auto *spin = qobject_cast<CAccelSpinBox *>(s);
            ASSERT_NE(spin, nullptr) << s->objectName().toStdString() << " does not step by the time held";
            // The times close in on the limit from both sides: at 2999 ms a step is still 1, at
            // 3000 ms it is 10.
            const Held h = HeldSteps(spin, {1000, 2999, 3000, 4000}, {1, 1, 1, 10, 10});
            EXPECT_EQ(h.taken, h.expected) << s->objectName().toStdString();
            // HeldSteps hands back its own expected list, so that list is pinned too; otherwise
            // two equal but wrong sequences would pass the check above.
            EXPECT_EQ(h.expected, (std::vector<int>{1, 1, 1, 10, 10}));
        }
        diameter = d.m_pDiameter->value();
    });
    // The five steps add 1 + 1 + 1 + 10 + 10 = 23, which takes 215 to 238 and past the bound of
    // 235. Steps of 1 alone would end at 220.
    EXPECT_GT(diameter, 215 + 20);
    EXPECT_EQ(d.m_nWheelDiameter, diameter);
}

TEST(WheelPropertes, TheUsbOdometerIsCheckedThroughTheDistanceSensorLibrary) {
    // No odometer on the line: the library says so, and the USB odometer stays chosen.
    ::unsetenv("DLV_ODOMETER");
    CWheelPropertes d;
    WhenOpen(d, [&] {
        // Cleared just before the click, so the single message counted below comes from choosing
        // the radio and not from opening the dialog.
        Messages().Clear();
        ClickRadio(d.Radio(10));
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(Messages().messages[0].text, "No devices found");
        EXPECT_TRUE(d.Radio(10)->isChecked());
    });
    // The failed check does not undo the preset: type 10 with 400 and 32 is still taken over by
    // OK.
    EXPECT_EQ(d.m_nSensorType, 10);
    EXPECT_EQ(d.m_nWheelDiameter, 400);
    EXPECT_EQ(d.m_nWheelPulses, 32);
}

TEST(WheelPropertes, ThePulseInputFollowsTheChoiceAndTheAntenna) {
    // Antenna code 24, the input choice cancelled: 50 and 200, the code kept.
    CWheelPropertes d;
    d.m_bPulseInputs = true;
    d.m_nUnitType = 24;
    d.m_nSensorInput = 2;
    // The mask decides which inputs the choice offers. With 1 | 2 set, input 4 is disabled, and
    // the current input 2 opens checked.
    d.m_nInputMask = 1 | 2;
    WhenOpen(d, [&] {
        // Registered before the radio is clicked, because the click opens the input choice and
        // returns only when that is closed. The false at the end closes it with Cancel.
        OnNextDialog<CDPISelection>(
            [](CDPISelection *s) {
                EXPECT_TRUE(s->Radio(2)->isChecked());
                EXPECT_FALSE(s->Radio(4)->isEnabled());
                // Another input is picked before the Cancel, so the code 2 found after closing
                // proves that the pick was dropped and not merely that nothing was touched.
                ClickRadio(s->Radio(1));
            },
            false);
        ClickRadio(d.Radio(11));
        // The wheel preset of type 11 is applied although the input choice was cancelled; only the
        // input code stays as it was.
        EXPECT_EQ(d.m_pDiameter->value(), 50);
        EXPECT_EQ(d.m_pPulses->value(), 200);
    });
    EXPECT_EQ(d.m_nSensorInput, 2);
    EXPECT_EQ(d.m_nSensorType, 11);
    // Accepted, the choice is taken.
    CWheelPropertes e;
    e.m_bPulseInputs = true;
    // The mask has to contain 16 for radio 16 to be clickable. OnNextDialog closes with OK when no
    // third argument is given.
    e.m_nInputMask = 16;
    WhenOpen(e, [&] {
        OnNextDialog<CDPISelection>([](CDPISelection *s) { ClickRadio(s->Radio(16)); });
        ClickRadio(e.Radio(11));
    });
    EXPECT_EQ(e.m_nSensorInput, 16);
}

TEST(WheelPropertes, TheConfiguratorsOdometerPageSetsTheSensor) {
    InstallPanel(true);
    CWheelPropertes d;
    d.m_nSensorType = 0;
    d.m_ActiveSensor = {1, 2, 1, 4}; // the wheel of unit 1 was in use: the odometer starts off
    WhenOpen(d, [&] {
        // The panel opens on the built-in records (no device list): the odometer block beside the control unit.
        OnPanel([](QWidget *w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
            // The size is checked first because the clicks that follow use fixed pixel positions
            // in the scheme.
            EXPECT_EQ(w->size(), QSize(800, 600));
            auto *scheme = w->findChild<QWidget *>("widget");
            ASSERT_NE(scheme, nullptr);
            QTest::mouseClick(scheme, Qt::LeftButton, {}, QPoint(92, 85));
            auto *column = w->findChild<QWidget *>("widget_2");
            const auto spins = column->findChildren<QSpinBox *>();
            // The two spins are told apart only by their order, diameter first and pulses second.
            // The count is asserted so that an added field cannot shift the indices unnoticed.
            ASSERT_EQ(spins.size(), 2);
            spins[0]->setValue(480);
            spins[1]->setValue(32);
            auto *on = column->findChild<QPushButton *>("switch");
            ASSERT_NE(on, nullptr);
            EXPECT_FALSE(on->isChecked());
            // Switching the odometer on is what makes it the sensor in use. Its 480 and 32 reach
            // the dialog when the panel closes.
            QTest::mouseClick(on, Qt::LeftButton);
            w->close();
        });
        QTest::mouseClick(d.m_pConfigurator, Qt::LeftButton);
        EXPECT_TRUE(d.Radio(2)->isChecked());
        EXPECT_EQ(d.m_pDiameter->value(), 480);
        EXPECT_EQ(d.m_pPulses->value(), 32);
    });
    EXPECT_EQ(d.m_nSensorType, 2);
    EXPECT_EQ(d.m_nSensorInput, 32);
    EXPECT_EQ(d.m_nWheelDiameter, 480);
    EXPECT_EQ(d.m_nWheelPulses, 32);
    // The kind in c3 went from 4 to 5. Kind 5 is the one that gives type 2 and code 32, as the
    // table in ASavedPageChangesTypeAndInputCode lists too.
    EXPECT_EQ(d.m_ActiveSensor.c3, 5);
    EXPECT_EQ(d.m_ActiveSensor.c2, 1);
}

TEST(WheelPropertes, TheDeviceListsLastCarryBackIsReplacedAndClosedDialogsHearNothing) {
    InstallPanel(true);
    std::vector<DeviceMenuRecord> builtIn;
    // The return value 1 marks a list that could be built. Its last record is the carry-back,
    // which names the sensor in use; the built-in one names kind 5.
    ASSERT_EQ(CWheelPropertes::BuildDefaultDeviceList(builtIn), 1);
    ASSERT_EQ(builtIn.size(), 12u);
    EXPECT_EQ(builtIn.back().carryBack.sensorKind, 5);
    CWheelPropertes d;
    d.m_DeviceList = builtIn;
    // Differs from the built-in carry-back in its last number, 2 against 5, so the replacement can
    // be seen.
    d.m_ActiveSensor = {1, 4, 1, 2};
    WhenOpen(d, [&] {
        OnPanel([](QWidget *w) { w->close(); });
        d.OnConfigurator();
    });
    // Still 12 records: the old last record was replaced and no second carry-back was appended.
    ASSERT_EQ(d.m_DeviceList.size(), 12u);
    // After the record's own kind 9 come the four numbers of m_ActiveSensor in their order: 1, 4,
    // 1, 2.
    const auto &carry = d.m_DeviceList.back().carryBack;
    EXPECT_EQ((std::vector<int>{carry.kind, carry.channel, carry.mount, carry.enabled, carry.sensorKind}),
              (std::vector<int>{9, 1, 4, 1, 2}));
    // After it closed, a late answer of the panel no longer reaches it.
    rigpanel::DeviceSaveParams late{};
    late.kind = rigpanel::kWheel;
    late.enabled = 1;
    // OnDeviceSaved is static and is not told which dialog it is for, so a closed dialog must no
    // longer be the one it reaches.
    CWheelPropertes::OnDeviceSaved(late);
    EXPECT_EQ(d.m_ActiveSensor.c3, 2);
    // Maps the program's language number to the panel's own. The next test shows the texts that
    // belong to them: 936 is Chinese, 1033 English and 1049 Russian.
    EXPECT_EQ(CWheelPropertes::PanelLanguage(936), 3);
    EXPECT_EQ(CWheelPropertes::PanelLanguage(1033), 2);
    EXPECT_EQ(CWheelPropertes::PanelLanguage(1049), 1);
}

// The interface language picks the panel's catalogue; its window title keeps the built-in text.
TEST(WheelPropertes, ThePanelSpeaksTheInterfaceLanguage) {
    InstallPanel(true);
    const struct {
        int language;
        const char *unitTitle, *generation, *odometer, *switchText, *pulses;
    } cases[] = {{936, "控制单元 ZIR-3", "代:", "里程表", "关闭设备", "脉冲:"},
                 {1033, "CU ZIR-3", "Generations:", "Odometer", "Turn OFF", "Pulses:"},
                 {1049, "БУ ZIR-3", "Поколение:", "Одометр", "Выключить устройство", "Импульсы:"}};
    // Gathers labels, group titles and button captions into one list, so the checks do not depend
    // on which kind of widget carries a text.
    const auto texts = [](QWidget *column) {
        QStringList all;
        for (QLabel *l : column->findChildren<QLabel *>())
            all << l->text();
        for (QGroupBox *g : column->findChildren<QGroupBox *>())
            all << g->title();
        for (QPushButton *b : column->findChildren<QPushButton *>())
            all << b->text();
        return all;
    };
    for (const auto &c : cases) {
        // Stored before the dialog and its panel exist, so that both start in the language under
        // test.
        WriteProfileInt(LoadString(51473), LoadString(51900), c.language);
        CWheelPropertes d;
        QStringList unitPage, odometerPage;
        QString title;
        WhenOpen(d, [&] {
            // Queued before the click below, which blocks in the panel's own event loop; the timer
            // fires there, with the panel up. The title and texts are copied out because the panel
            // is gone by the time they are checked.
            QTimer::singleShot(0, [&] {
                QWidget *w = PanelWindow();
                ASSERT_NE(w, nullptr) << "no panel";
                title = w->windowTitle();
                auto *column = w->findChild<QWidget *>("widget_2");
                // The same column shows first the control unit and, after the click on the scheme,
                // the odometer, so its texts have to be read once before and once after.
                unitPage = texts(column);
                QTest::mouseClick(w->findChild<QWidget *>("widget"), Qt::LeftButton, {}, QPoint(92, 85));
                odometerPage = texts(column);
                w->close();
            });
            QTest::mouseClick(d.m_pConfigurator, Qt::LeftButton);
        }, false);
        EXPECT_EQ(title, "Выбор устройств...") << c.language;
        // The list's contains() compares whole entries, so a text has to match in full, colon
        // included.
        EXPECT_TRUE(unitPage.contains(QString::fromUtf8(c.unitTitle))) << c.language << unitPage.join('|').toStdString();
        EXPECT_TRUE(unitPage.contains(QString::fromUtf8(c.generation))) << c.language;
        // The built-in list carries the odometer back as the sensor in use: it is on.
        for (const char *t : {c.odometer, c.switchText, c.pulses})
            EXPECT_TRUE(odometerPage.contains(QString::fromUtf8(t))) << c.language << " " << t << " in "
                                                                     << odometerPage.join('|').toStdString();
    }
}

// The panel's last saved sensor page, as its callback hands it over, applied when the panel closes.
TEST(WheelPropertes, ASavedPageChangesTypeAndInputCode) {
    InstallPanel(true);
    // c0 is the channel and c1 the mount. For kind 2 they decide the input code: 2 with 4 gives
    // code 4, 0 with 2 gives 16, and 1 with 2 gives 2.
    const struct {
        int c0, c1, kind, type, code;
    } cases[] = {{2, 4, 2, 11, 4}, {0, 2, 2, 11, 16}, {1, 2, 2, 11, 2}, {0, 2, 3, 12, 64},
                 {1, 2, 4, 0, 128}, {1, 2, 6, 1, 128}, {1, 4, 7, 3, 128}, {0, 2, 5, 2, 32}};
    for (const auto &c : cases) {
        CWheelPropertes d;
        // Type 9 is in none of the rows, so a page that changed nothing cannot pass.
        d.m_nSensorType = 9;
        WhenOpen(d, [&] {
            rigpanel::DeviceSaveParams p{};
            p.channel = c.c0;
            p.mount = c.c1;
            p.enabled = 1;
            p.kind = c.kind;
            p.record.kind = c.kind;
            // A smart sensor's record and a simple one's have different layouts, so only the part
            // that fits the kind is filled. Both carry the 300 and 400 that are checked at the
            // end.
            if (c.kind == rigpanel::kSmartSensor)
                p.record.smart = {c.kind, c.c0, c.c1, 300, 400, 1, 7};
            else
                p.record.simple = {c.kind, 300, 400};
            CWheelPropertes::OnDeviceSaved(p);
            // The panel is closed without touching it, so the page handed over above is the only
            // possible source of the new type.
            OnPanel([](QWidget *w) { w->close(); });
            QTest::mouseClick(d.m_pConfigurator, Qt::LeftButton);
            EXPECT_TRUE(d.Radio(c.type)->isChecked()) << c.kind;
        });
        EXPECT_EQ(d.m_nSensorType, c.type) << c.kind;
        EXPECT_EQ(d.m_nSensorInput, c.code) << c.kind;
        EXPECT_EQ(d.m_nWheelDiameter, 300);
        EXPECT_EQ(d.m_nWheelPulses, 400);
    }
}

TEST(WheelPropertes, TheGpsPageSwitchesTheGpsAndClosingWithoutSavingLeavesIt) {
    InstallPanel(true);
    for (bool save : {false, true}) {
        CWheelPropertes d;
        d.m_bGpsOn = true;
        WhenOpen(d, [&] {
            OnPanel([save](QWidget *w) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
                if (save) {
                    // The built-in GPS receiver beside the control unit, switched on: off.
                    QTest::mouseClick(w->findChild<QWidget *>("widget"), Qt::LeftButton, {}, QPoint(457, 85));
                    auto *on = w->findChild<QWidget *>("widget_2")->findChild<QPushButton *>("switch");
                    ASSERT_NE(on, nullptr);
                    EXPECT_TRUE(on->isChecked());
                    QTest::mouseClick(on, Qt::LeftButton);
                }
                w->close();
            });
            QTest::mouseClick(d.m_pConfigurator, Qt::LeftButton);
        });
        // The flag starts as true. Switching the receiver off in the panel ends in false; closing
        // the panel without a change leaves true, even though the dialog itself is closed with OK
        // both times.
        EXPECT_EQ(d.m_bGpsOn, !save);
    }
}

TEST(WheelPropertes, TheScanParametersHandCopiesAndOnlyOkTakesThemBack) {
    for (bool ok : {false, true}) {
        CScanParDlg p;
        p.m_nWheelPulses = 32;
        p.m_nWheelDiameter = 215;
        p.m_nSensorType = 0;
        QTimer::singleShot(0, [&p, ok] {
            // Both steps are arranged before the click on button 1223: that click returns only
            // after the inner dialog is closed, and p.reject() has to wait for it.
            OnNextModalOf<CWheelPropertes>([ok](CWheelPropertes *d) {
                ClickRadio(d->Radio(2));
                ok ? d->accept() : d->reject();
            });
            QTest::mouseClick(p.findChild<QPushButton *>("1223"), Qt::LeftButton);
            p.reject();
        });
        p.exec();
        // The outer dialog is rejected in both rounds. What counts is the inner OK, which writes
        // the preset of radio 2 (400 and 20) into the members at once; Cancel leaves 0, 215 and
        // 32.
        EXPECT_EQ(p.m_nSensorType, ok ? 2 : 0);
        EXPECT_EQ(p.m_nWheelDiameter, ok ? 400 : 215);
        EXPECT_EQ(p.m_nWheelPulses, ok ? 20 : 32);
    }
}

TEST(Config2, RecordListsAreReadByTheirRules) {
    using namespace rigpanel::test;
    // Adds the simple sensors to a hand-written head, for lists that cannot start from OneUnit.
    const auto rig = [](std::vector<DeviceMenuRecord> head) {
        for (const auto &r : Simples())
            head.push_back(r);
        return head;
    };
    // Result 1 is a legal list. In these rows -1 stands for a record kind out of range, -3 for a
    // GPS bit without its record, and -2 for a wrong set of records, such as two control units,
    // three units or no simple sensors.
    const struct {
        const char *name;
        std::vector<DeviceMenuRecord> records;
        int result;
        bool gps;
        size_t units;
    } cases[] = {
        {"one unit", OneUnit(), 1, false, 1},
        {"two control units", OneUnit({Cu(true, 0)}), -2, false, 0},
        {"second generation with a GPS record", rig({Cu(false, 0), Ant(u"A", false, 0), Gps(1)}), -2, false, 0},
        {"GPS bit without its record", rig({Cu(true, 1), Ant(u"A", true, 1)}), -3, false, 0},
        {"GPS", rig({Cu(true, 1), Ant(u"A", true, 1), Gps(1)}), 1, true, 1},
        {"a kind above 10", OneUnit({Rec(11)}), -1, false, 0},
        {"three units", OneUnit({Ant(u"B", true, 2), Ant(u"C", true, 3)}), -2, false, 0},
        {"merged by unit number", OneUnit({Ant(u"B", true, 1)}), 1, false, 1},
        {"no simple sensors", {Cu(true, 0), Ant(u"A", true, 1)}, -2, false, 0},
    };
    for (const auto &c : cases) {
        DeviceConfiguration cfg;
        EXPECT_EQ(cfg.Parse(c.records), c.result) << c.name;
        // Checked for refused lists as well: they must leave no GPS behind, even where a GPS
        // record was present.
        EXPECT_EQ(cfg.gps.has_value(), c.gps) << c.name;
        if (c.result == 1)
            EXPECT_EQ(cfg.antennas.size(), c.units) << c.name;
    }
}

TEST(Config2, AnIllegalListIsRefusedWithAMessageAndMergedRecordsShowTwoChannels) {
    using namespace rigpanel::test;
    {
        CConfig2 d;
        // The second control unit makes this the list that the table above expects to be refused
        // with -2.
        d.m_Records = OneUnit({Cu(true, 0)});
        Messages().Clear();
        QTimer::singleShot(0, [&] { d.reject(); });
        d.exec();
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_EQ(Messages().messages[0].text, "Illegal device configuration!");
    }
    CConfig2 d;
    d.m_Records = OneUnit({Ant(u"B", true, 1)});
    Messages().Clear();
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Antenna B has the same unit number as the first one, so both become two channels of one
        // unit and the second antenna button stays hidden.
        EXPECT_FALSE(d.m_pAnt2->isVisible()) << "one unit";
        QTest::mouseClick(d.m_pAnt1, Qt::LeftButton);
        EXPECT_EQ(d.m_pInfoName->text(), "ANT-05/B");
        EXPECT_TRUE(d.m_pRow2[0]->isVisible());
        EXPECT_EQ(d.m_pRow2[0]->text(), "B");
        d.reject();
    });
    d.exec();
    EXPECT_TRUE(Messages().messages.empty());
}

TEST(Config2, TheCheckedListsSensorIsTheChoiceTheSensorDialogApplies) {
    CWheelPropertes w;
    w.m_nSensorType = 2;
    WhenOpen(w, [&] {
        OnNextModalOf<CConfig2>([](CConfig2 *d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            QListWidget *cu = d->m_pLists[0];
            // The odometer was the sensor in use: it opens selected and checked.
            EXPECT_EQ(cu->currentItem()->text(), QString::fromUtf8("Одометр"));
            EXPECT_TRUE(d->m_pUses[0]->isChecked());
            // A box on "Нет" springs back; unchecking keeps the choice. (Clicked through the
            // buttons: mouse clicks in a row on one window would pair into double-clicks.)
            d->m_pLists[1]->setCurrentRow(0);
            d->m_pUses[1]->click();
            EXPECT_FALSE(d->m_pUses[1]->isChecked());
            d->m_pUses[0]->click();
            EXPECT_EQ(d->m_Choice.c3, 5);
            // Moving to another row does not change the choice by itself; the click on the box
            // below takes the selected sensor, and c3 goes from 5 to 3.
            cu->setCurrentRow(cu->count() - 1); // the encoder
            EXPECT_EQ(cu->currentItem()->text(), QString::fromUtf8("Енкодер"));
            d->m_pUses[0]->click();
            EXPECT_EQ(d->m_Choice.c3, 3);
            // setText() does not send editingFinished, so it is sent by hand to make the dialog
            // read the new diameter.
            d->m_pDiameter->setText("510");
            Q_EMIT d->m_pDiameter->editingFinished();
            d->accept();
        });
        w.m_pConfig2->click(); // created hidden, as the dialog has it
    });
    // Kind 3 stands for type 12 with code 64. The 36 pulses are that type's preset, while the
    // typed 510 takes the place of its preset diameter of 500.
    EXPECT_EQ(w.m_nSensorType, 12);
    EXPECT_EQ(w.m_nSensorInput, 64);
    EXPECT_EQ(w.m_nWheelDiameter, 510);
    EXPECT_EQ(w.m_nWheelPulses, 36);
    EXPECT_EQ(w.m_nConfigKind, 3);
}

TEST(WheelPropertes, TheOneCallEntryTakesBackOnlyAnAcceptedChoice) {
    for (bool ok : {false, true}) {
        WheelSettings s;
        s.pulses = -32; // reversed
        s.reversed = true;
        // Has to be set up before RunWheelPropertiesDialog, which blocks until the dialog is
        // closed.
        OnNextModalOf<CWheelPropertes>([ok](CWheelPropertes *d) {
            EXPECT_TRUE(d->m_pRevers->isChecked());
            ClickRadio(d->Radio(12));
            ok ? d->accept() : d->reject();
        });
        EXPECT_EQ(RunWheelPropertiesDialog(nullptr, s), ok);
        EXPECT_EQ(s.sensorType, ok ? 12 : 0);
        EXPECT_EQ(s.diameter, ok ? 500 : 215);
        // The preset of type 12 is 36 pulses. With the reversed box checked they are handed back
        // as -36, and after Cancel the caller's -32 is untouched.
        EXPECT_EQ(s.pulses, ok ? -36 : -32) << "reversed: negative";
    }
}

class WheelBluetooth : public RadarLine {};

TEST_F(WheelBluetooth, TheChooserOpensOnThePreselectedNameAndTheChoiceIsStored) {
    model.bluetooth = {"00:11:22:33:44:01 Wheel1 ", "00:11:22:33:44:02 Wheel2 "};
    // No line carries exactly this name, so the selection falls to the last entry, Wheel2.
    WriteProfileString("Scanner Init", "BTDevName", "Wheel");
    CWheelPropertes d;
    d.m_pRadar = &dev;
    d.m_nSensorType = 5;
    WhenOpen(d, [&] {
        ASSERT_TRUE(d.m_pBtSearch->isEnabled());
        OnNextDialog<CSelectBTDev>([](CSelectBTDev *s) {
            ASSERT_EQ(s->m_List->count(), 2);
            EXPECT_EQ(s->m_List->currentRow(), 1) << "Wheel2 opens selected";
        });
        d.m_pBtSearch->click();
    });
    EXPECT_EQ(GetProfileString("Scanner Init", "BTDevName", ""), "Wheel2");
    EXPECT_EQ(GetProfileString("Scanner Init", "BTDevAddress", ""), "00:11:22:33:44:02");
    // All recorded requests are searched, so other traffic on the line does not matter, as long as
    // one request 14 carries exactly the address as its payload.
    bool sent = false;
    for (auto &r : emu.Requests())
        sent |= r.command == 14 && std::string(r.payload.begin(), r.payload.end()) == "00:11:22:33:44:02";
    EXPECT_TRUE(sent) << "the address went to the control unit";
}

TEST(SelectBTDev, TakesTheNameBetweenAddressAndFinalCharacter) {
    const QStringList lines = {"00:11:22:33:44:01 Wheel1 ", "00:11:22:33:44:02 Wheel2 "};
    // Only an exact name selects its own line; an empty or partial one ends on the last line.
    // Cancel empties the name, so "Wheel" comes back as "" and not as it was passed in.
    const struct {
        QString preselect;
        int row;
        bool ok;
        QString name;
    } cases[] = {{"", 1, true, "Wheel2"}, {"Wheel1", 0, true, "Wheel1"}, {"Wheel", 1, false, ""}};
    for (const auto &c : cases) {
        CSelectBTDev d;
        d.m_pLines = &lines;
        d.m_strName = c.preselect;
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(d.m_List->currentRow(), c.row) << c.preselect.toStdString();
            c.ok ? d.accept() : d.reject();
        });
        d.exec();
        EXPECT_EQ(d.m_strName, c.name);
    }
}
