// The sensor chosen as a user does it, in the running program: the
// acquisition window over a third-generation radar model, the scan
// parameters, button 1223, the configurator's odometer page, OK in both;
// the recorded positions then follow the counter with the odometer's step.
#include "CScanParDlg.h"
#include "CStartDlg.h"
#include "Delvora32Doc.h"
#include "CWheelPropertes.h"
#include "Paths.h"
#include "RigFixture.h"
#include "ScanWindowFixture.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QSignalSpy>
#include <QSpinBox>

#include <cmath>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

using rigpanel::test::PanelWindow;

bool Grey(const QImage &img, int x, int y) { return rigpanel::test::SchemeGrey(img, x, y); }

} // namespace

// The handlers nest as the windows do: each is registered before the key or click that opens its
// window, and the checks after that click read what the closed window left behind. Values set in
// the panel thus reach the sensor dialog, then the scan parameters, then the engine, and are
// compared at each stage.
TEST_F(ScanWindow, TheOdometerChosenInThePanelGivesThePositionsItsStep) {
    std::filesystem::create_directories(ProgramDir());
    // With overwrite_existing the test can run again in the same folder; without it copy_file
    // throws when the library is already there.
    std::filesystem::copy_file(RIGPANEL_PATH, JoinPath(ProgramDir(), "librigpanel.so"),
                               std::filesystem::copy_options::overwrite_existing);
    model.capabilities = 4; // a third-generation control unit and antenna unit
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    // Checks inside a handler prove nothing if the handler never runs, so each sets its flag near
    // its end and the test asserts both once the dialogs are closed.
    bool panelSeen = false, sensorSeen = false;
    OnNextDialog<CScanParDlg>([&](CScanParDlg *p) {
        OnNextModalOf<CWheelPropertes>([&](CWheelPropertes *s) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(s));
            OnNextShown([](QWidget *w) { return w->objectName() == "cMainWindow"; }, [&](QWidget *panel) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
                auto *scheme = panel->findChild<QWidget *>("widget");
                // The pixel and click coordinates below are absolute and hold only for this size;
                // the block from 195 to 355 is centred in it, as 195 + 355 = 550.
                ASSERT_EQ(scheme->size(), QSize(550, 600));
                const QImage img = scheme->grab().toImage();
                if (const char *dir = std::getenv("DLV_SHOT_DIR"))
                    img.save(QString::fromLocal8Bit(dir) + "/sensor-scheme.png");
                // One antenna unit: its block spans x 195 to 355.
                EXPECT_FALSE(Grey(img, 193, 300));
                EXPECT_TRUE(Grey(img, 196, 300));
                EXPECT_TRUE(Grey(img, 354, 300));
                EXPECT_FALSE(Grey(img, 357, 300));
                QTest::mouseClick(scheme, Qt::LeftButton, {}, QPoint(92, 85)); // the odometer
                auto *column = panel->findChild<QWidget *>("widget_2");
                const auto spins = column->findChildren<QSpinBox *>();
                // Both spin boxes are indexed below, so a missing page has to end the handler
                // here. The panel is closed on this path too, and panelSeen stays false, which
                // stops the test after the dialogs.
                if (spins.size() != 2) {
                    ADD_FAILURE() << "no odometer page";
                    panel->close();
                    return;
                }
                spins[0]->setValue(480);
                spins[1]->setValue(32);
                auto *on = column->findChild<QPushButton *>("switch");
                EXPECT_FALSE(on->isChecked());
                QTest::mouseClick(on, Qt::LeftButton);
                Shot("sensor-panel");
                panelSeen = true;
                panel->close();
            }, "device panel");
            QTest::mouseClick(s->m_pConfigurator, Qt::LeftButton);
            EXPECT_TRUE(s->Radio(2)->isChecked()) << "the odometer radio";
            EXPECT_EQ(s->m_pDiameter->value(), 480);
            EXPECT_EQ(s->m_pPulses->value(), 32);
            EXPECT_EQ(s->m_ActiveSensor.c3, 5);
            Shot("sensor-dialog");
            sensorSeen = true;
            QTest::mouseClick(s->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(p->findChild<QPushButton *>("1223"), Qt::LeftButton);
        EXPECT_EQ(p->m_nSensorType, 2);
        EXPECT_EQ(p->m_nWheelDiameter, 480);
    });
    Key(w, Qt::Key_P);
    ASSERT_TRUE(panelSeen);
    ASSERT_TRUE(sensorSeen);
    EXPECT_EQ(w->Engine().m_nSensorType, 2);
    // One turn of a 480 mm wheel is 480 pi, about 1508 mm, and 32 pulses divide it into about
    // 47.12 mm per count.
    EXPECT_DOUBLE_EQ(w->Engine().m_dDistPerCount, 480 * M_PI / 32);

    Key(w, Qt::Key_R);
    ASSERT_TRUE(PumpWhileMoving([&] { return Stored(w) >= 200; }, [&] { return long(w->Engine().TraceNumber()); }));
    Key(w, Qt::Key_R);
    const int recorded = w->Engine().m_nRecordedTraces;
    Key(w, Qt::Key_X);
    Key(w, Qt::Key_X);
    ASSERT_TRUE(Pump([&] { return !app.Documents().empty(); })) << "nothing handed over";
    auto *doc = dynamic_cast<CDelvora32Doc *>(app.Documents()[0]->Document());
    ASSERT_NE(doc, nullptr);
    const CF4Profile &prof = doc->m_profile;
    ASSERT_EQ(prof.m_header.nTraces, recorded);
    // Whole counts of the model's counter, each 480 pi / 32 mm (the integer position loses under a
    // millimetre); two traces of one counter reading stand at one place.
    const double step = 480 * M_PI / 32;
    // Starts at 1 because each position is compared with the one before. A difference of 95 gives
    // 95 / 47.12 = 2.02, so 2 counts, and 95 - 94.25 = 0.75 passes; 50 gives 1 count with 2.88
    // left over and fails. A step back of 1 mm rounds to 0 counts but leaves 1.0, which the strict
    // limit rejects.
    for (int i = 1; i < recorded; ++i) {
        const int d = prof.m_pTraceHeaders[size_t(i)].nPosition - prof.m_pTraceHeaders[size_t(i - 1)].nPosition;
        const long counts = std::lround(d / step);
        ASSERT_GE(counts, 0) << i << ": " << d;
        ASSERT_LT(std::abs(d - counts * step), 1.0) << i << ": " << d;
    }
    // A line that stood still would pass the loop with 0 counts throughout; this demands more than
    // 100 counts, about 4712 mm, from first to last trace.
    EXPECT_GT(prof.m_pTraceHeaders[size_t(recorded - 1)].nPosition - prof.m_pTraceHeaders[0].nPosition,
              100 * step) << "the line moved on";
}

// The program's own start shows "Начало работы".
TEST(StartDialog, TheProgramsStartShowsIt) {
    CDelvora32App app;
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    o.startDialog = true;
    ASSERT_TRUE(app.InitInstance({}, o));
    // QPointer turns null when its object is destroyed, which is how the wait after close() sees
    // the deletion without touching a dead window.
    QPointer<CStartDlg> d = app.MainFrame()->m_pStartDlg;
    ASSERT_FALSE(d.isNull());
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Начало работы"));
    EXPECT_TRUE(d->m_pOpen->isDefault());
    d->close();
    ASSERT_TRUE(Pump([&] { return d.isNull(); })) << "the window deletes itself";
    app.ExitInstance();
}

TEST_F(ScanWindow, StartScanningLeavesTheStartWindowAndScansOnce) {
    app.MainFrame()->ShowStartDialog();
    QPointer<CStartDlg> d = app.MainFrame()->m_pStartDlg;
    ASSERT_FALSE(d.isNull());
    // Connected before the click so that no trigger is missed; the count is read after the wait
    // below.
    QSignalSpy scans(app.MainFrame()->Command(kScanCommand), &QAction::triggered);
    QTest::mouseClick(d->m_pScan, Qt::LeftButton);
    // The command comes after the click, queued: the port chooser it opens is answered then.
    OnNextDialog<CSetPortDlg>([](CSetPortDlg *p) { p->Radio(1)->click(); });
    ASSERT_TRUE(Pump([&] { return Window() != nullptr && d.isNull(); })) << "no acquisition window";
    EXPECT_EQ(scans.count(), 1);
    EXPECT_TRUE(app.MainFrame()->m_pStartDlg.isNull());
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets need a QApplication, so it is built before the tests run and outlives them;
    // InitGoogleTest comes first and removes its own flags from argv.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
