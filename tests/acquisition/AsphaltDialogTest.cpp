// The asphalt dialog offscreen, with the acquisition side it talks to: the
// opening hands its settings over as samples, edits and keys reach the
// tracking, and results from the worker show up in its fields.
#include "FileUtil.h"
#include "AsphaltCalibration.h"
#include "AsphaltCommand.h"
#include "AsphaltReport.h"
#include "AsphaltSupport.h"
#include "CAsphaltTracking.h"
#include "CAutoAsfaltDlg.h"
#include "F4Records.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "Settings.h"
#include "SyntheticRoad.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <tuple>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Drives the asphalt dialog with synthetic clicks and keys, then reads the outcome back from the
// tracking state, the stored settings, the message boxes and the report files. The fixture owns
// the header, binding and tracking that the dialog works on. OnAsphalt opens the dialog through
// the QPointer and closes it when called again, so the pointer also tells whether the dialog is
// alive. Results come in as traces through tracking.Step or directly through ShowCurrent, and a
// started recording turns them into HTML or XLS tables per kilometre. Threads play the acquisition
// worker, and the event loop is run where their effect shows in widgets or boxes.
class AsphaltDialog : public ::testing::Test {
protected:
    // Gives a permittivity of 6.25, so the velocity is 30 / 2.5 = 12 cm/ns, and 511 samples over
    // 100 ns. The expected sample counts in the tests are worked out from these figures.
    // ResetWindows follows the header and the sweep range; a test that changes the sample count
    // and the limits calls it again before opening.
    void SetUp() override
    {
        header.nSamples = 511;
        header.fEpsilon = 6.25f;
        tracking.SetLiveHeader(&header);
        tracking.SetSweepRange(100);
        tracking.ResetWindows();
    }
    // Works only while no dialog is open, because the same call on an open one closes it and the
    // assertion fails. A failed ASSERT here leaves only this helper; the calling test runs on.
    void Open(int sweepRange = 100)
    {
        OnAsphalt({&window, &tracking, &dialog, header.fEpsilon, "/tmp", sweepRange});
        ASSERT_TRUE(dialog);
    }
    // The object names carry the control's number, so Edit(1513) looks for "edit1513".
    QLineEdit* Edit(int id) { return dialog->findChild<QLineEdit*>(QString("edit%1").arg(id)); }
    QString Shown(const char* name) { return dialog->findChild<QLabel*>(name)->text(); }
    // Selecting all first makes the typed text replace the old one instead of joining it. Return
    // confirms the edit; a test of an unconfirmed edit has to type without this helper.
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
    // Built on the binding, which must stay declared above it: members are constructed in this
    // order and destroyed in the reverse one.
    CAsphaltTracking tracking{binding};
    QWidget window;
    // A QPointer turns null by itself when the dialog is deleted, which is what the closing tests
    // look at.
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
    // Limits are shown five characters wide with one decimal, so the blanks belong to the expected
    // text. The interval has two decimals.
    EXPECT_EQ(Edit(1513)->text(), "  4.0");
    EXPECT_EQ(Edit(1527)->text(), " 25.0");
    EXPECT_EQ(Edit(1517)->text(), " 1.00");
    EXPECT_EQ(Edit(1161)->text(), " 12.0") << "30 / sqrt(6.25)";
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("radio1526")->isChecked());
    const auto s = tracking.State();
    // 511 samples over 100 ns: 512 / 100 samples per ns.
    EXPECT_EQ(std::vector<int>(s.areas, s.areas + 4), (std::vector<int>{20, 30, 30, 128}));
    // 10 cm at 12 cm/ns there and back take 10 / 6 = 1.67 ns, which is 8.53 samples at 5.12 per
    // ns, cut to 8.
    EXPECT_EQ(s.maxLayerSamples, 8);
    // The field shows metres while the tracking counts millimetres: 1.00 is 1000.
    EXPECT_EQ(s.reportInterval, 1000);
}

TEST_F(AsphaltDialog, EditsReachTheTrackingAndTheSettings)
{
    Open();
    Type(1522, "8.0");
    auto s = tracking.State();
    // 8.0 ns * 5.12 samples per ns = 40.96, cut to 40. The edited field belongs to the second
    // zone, which becomes the current one.
    EXPECT_EQ(s.areas[2], 40);
    EXPECT_EQ(s.zone, 2);
    // The setting gets the reformatted text, padded to five characters, and not the three
    // characters typed.
    EXPECT_EQ(GetProfileString("Scanner Init", "ILA_UpLimit2", ""), "  8.0");
    // A velocity gives the permittivity and the thicknesses again.
    Type(1161, "10");
    // (30 / 10) squared is 9. The new value lands in the fixture's own header, the one given to
    // the tracking as the live header.
    EXPECT_FLOAT_EQ(header.fEpsilon, 9.0f);
    EXPECT_EQ(tracking.State().maxLayerSamples, 21);
    // An interval of 0 m becomes 1 m.
    Type(1517, "0");
    EXPECT_EQ(Edit(1517)->text(), "1");
    EXPECT_EQ(tracking.State().reportInterval, 1000);
    Type(1517, "2.5");
    EXPECT_EQ(tracking.State().reportInterval, 2500);
    // The next multiple of the interval after 2400 mm is 2500 when the interval is 2500 mm; with
    // 1000 mm it would have been 3000.
    EXPECT_EQ(dialog->RoundToInterval(2400), 2500);
    EXPECT_EQ(GetProfileInt("Scanner Init", "ILA_Interval", 0), 2500);
    QTest::mouseClick(dialog->findChild<QRadioButton*>("radio1525"), Qt::LeftButton);
    EXPECT_EQ(dialog->MinMax(), 1);
}

// A dialog destroyed while a limit field has the focus: its field's focus
// loss reaches no half-destroyed dialog, and the unconfirmed text is not
// taken.
TEST_F(AsphaltDialog, DestroyedWithAFieldInFocusTakesNoHalfEdit)
{
    window.show();
    Open();
    dialog->show();
    dialog->activateWindow();
    // A field can take the keyboard focus only in an active window. Without the wait, and the
    // focus check below, the dialog could be deleted with no focus to lose and the test would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The default "none" lets the comparison hold whether or not the key has been stored before.
    const std::string before = GetProfileString("Scanner Init", "ILA_UpLimit", "none");
    QLineEdit* e = Edit(1513);
    ASSERT_TRUE(e->isEnabled() && e->isVisible());
    e->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(e->hasFocus());
    e->selectAll();
    // No Return follows, so the text is still unconfirmed when the dialog goes.
    QTest::keyClicks(e, "7.5");
    delete dialog.data();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(GetProfileString("Scanner Init", "ILA_UpLimit", "none"), before);
}

// Arming a pick sets the zone of its button and releases the pick armed before. Here the top of
// zone 1 gives way to the bottom of zone 2, and the first button pops up again.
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

// Ctrl with Up or Down leaves a request code in the binding, -2 or -3, for layer 1, or for layer 0
// when Shift is held too. The keys go to an edit field to show that the request gets through while
// a field is being used.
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
        // Both layers go back to -1 in each round, so a code left by the round before cannot pass
        // for this one's, and a write to the wrong layer shows.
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
    // 512 samples over 20 ns are 25.6 per ns, so 2.0 to 4.7 ns cover about samples 51 to 120, with
    // the boundary at 85 inside.
    WriteProfileString("Scanner Init", "ILA_BotLimit", "4.7");
    header.nSamples = 512;
    tracking.ResetWindows();
    Open(20);
    const auto road = stratafind_test::MakeRoadProfile(301);
    std::thread worker([&] {
        // Trace t stands at t * 10 mm, so the last one, number 300, is exactly at 3000 mm.
        for (size_t t = 0; t < road.traces.size(); ++t)
            tracking.Step(road.traces[t].data(), 512, 0, static_cast<int>(t) * 10, 20);
    });
    worker.join();
    // The join makes sure that all traces have been through the tracking; running the events then
    // lets what the worker sent reach the labels on this thread.
    QApplication::processEvents();
    // 301 traces 10 mm apart: reports at 0, 1, 2 and 3 m, the last on the last trace.
    EXPECT_EQ(dialog->ResultCount(), 4);
    const auto s = tracking.State();
    // Samples to ns (20 / 512), then ns to cm with half the velocity, 15 / 2.5 = 6 cm/ns, as the
    // pulse goes down and back. A distance of 64 samples, for example, is 2.5 ns or 15 cm.
    const double cm = (s.layerPair[1] - s.layerPair[0]) * (20.0 / 512) * (15 / 2.5);
    EXPECT_NEAR(Shown("static1519").toDouble(), cm, 1.5) << "the thickness of the last report";
    EXPECT_GT(Shown("static1519").toDouble(), 5);
    EXPECT_EQ(Shown("static1520"), "0");
    EXPECT_EQ(Shown("static1412"), "3");
    // A picture is saved only when the variable names a folder; the checks do not depend on it.
    if (const char* dir = std::getenv("ASPHALT_SHOT_DIR"))
        dialog->grab().save(QString("%1/asphalt-dialog.png").arg(dir));
}

TEST_F(AsphaltDialog, ClosingTheWindowEndsTheMode)
{
    Open();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QApplication::processEvents();
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // sent explicitly. Otherwise a dialog waiting for its deletion would still be there at the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(tracking.IsOpen());
}

// The second press ends the mode at once, with no events run in between, but the binding keeps its
// detector. The third press opens a new dialog on the same tracking.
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
        tracking.Step(road.traces[1].data(), 1, 0, 0, 20); // an index fault inside the detector
        // One more trace after the fault: the worker goes on calling Step, and this must not raise
        // a second message.
        tracking.Step(road.traces[2].data(), 512, 0, 0, 20);
    });
    worker.join();
    // The fault happens on the worker's thread, while the dialog's end and the message box are
    // seen here once this thread has run its events.
    QApplication::processEvents();
    EXPECT_FALSE(dialog);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_TRUE(Messages().Contains("Запись продолжается"));
}

// ShowCurrent returns how many results the table taking this one now holds. 999 m gives 1; 1000 m
// gives 2, still in kilometre 0's table, and makes kilometre 1 current; 1001 m starts again at 1.
// A result without a top returns 0 and is not counted.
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
    // The next report lies strictly beyond the distance, so 1000 gives 2000 and not 1000.
    // Distances below zero give 0, however far below.
    for (const Case c : {Case{0, 1000}, Case{999, 1000}, Case{1000, 2000}, Case{-1500, 0}, Case{-2500, 0}})
        EXPECT_EQ(dlg.RoundToInterval(c.d), c.next) << c.d;
}

namespace {

// Adds a queued answer in place of the save dialog, so that a recording can be started without a
// user.
class AsphaltReport : public AsphaltDialog {
protected:
    void SetUp() override
    {
        AsphaltDialog::SetUp();
        SetFileAsker(&asker);
    }
    // The asker is a member of this fixture, so the global pointer to it must be dropped before
    // the fixture is destroyed.
    void TearDown() override { SetFileAsker(nullptr); }
    QPushButton* Button(int id) { return dialog->findChild<QPushButton*>(QString("button%1").arg(id)); }
    // "Запись" with the file the save dialog gives, then the start of a run.
    void StartRecording(const std::string& path)
    {
        // Replaces what is left in the queue, so the next save dialog gets exactly this path.
        asker.answers = {path};
        QTest::mouseClick(Button(1521), Qt::LeftButton);
        ASSERT_TRUE(dialog->Recording());
        OnAsphaltRecording(dialog, true);
    }
    // The save dialog of "Запись": answers in turn, remembering what it was asked.
    QueuedFileAsker asker;
};

std::string Td(const std::string& s)
{
    return "<td>" + s + "</td>";
}

// Prints the sheet names on the first line, then one line per filled cell: sheet, row, column and
// text, parted by tabs and counted from 0. A cell holding one blank is not empty and is printed.
const char* kXlsDump = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('\t'.join(['names'] + book.sheet_names()))
for i in range(book.nsheets):
    sh = book.sheet_by_index(i)
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            v = sh.cell_value(r, c)
            if v != '':
                print('%d\t%d\t%d\t%s' % (i, r, c, v))
)";

// Sheet names and the non-empty cells of a workbook as xlrd reads it; empty
// when python3-xlrd is missing.
struct XlsDump {
    std::vector<std::string> names;
    std::map<std::tuple<int, int, int>, std::string> cells;
    bool read = false;
};

// Runs the script through python3 and takes its output apart. Without python or xlrd the result
// has read == false and the caller decides; a script that fails is reported here. ADD_FAILURE is
// used because a fatal assertion cannot stand in a function that returns a value.
XlsDump ReadXls(const std::string& path)
{
    XlsDump d;
    const char* py = "/usr/bin/python3";
    if (::access(py, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import xlrd' 2>/dev/null") != 0)
        return d;
    const std::string script = TestPath("dump.py");
    WriteBytes(script, kXlsDump);
    // The error output is joined to the normal one, so that a Python traceback shows up in the
    // failure text.
    FILE* p = ::popen((std::string(py) + " " + script + " '" + path + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (WEXITSTATUS(::pclose(p)) != 0) {
        ADD_FAILURE() << out;
        return d;
    }
    std::istringstream in(out);
    std::string line;
    // The first field tells the two kinds of line apart: "names" starts the list of sheets,
    // anything else is a cell's sheet number.
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string part;
        std::istringstream fields(line);
        while (std::getline(fields, part, '\t'))
            f.push_back(part);
        if (!f.empty() && f[0] == "names")
            d.names.assign(f.begin() + 1, f.end());
        else if (f.size() >= 3)
            d.cells[{std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2])}] = f.size() > 3 ? f[3] : "";
    }
    d.read = true;
    return d;
}

} // namespace

// A run of two kilometres into an HTML report, checked against the report's
// layout: head once, a block per kilometre, thicknesses outside the limits as
// "N/A", blank cells past the results, the closing tags when the run stops.
TEST_F(AsphaltReport, HtmlReportPerKilometre)
{
    Open();
    Type(1510, "M4");
    Type(1511, "12");
    Type(1515, "2");
    Type(1516, "20");
    EXPECT_EQ(GetProfileString("Scanner Init", "RoadName", ""), "M4");
    EXPECT_EQ(GetProfileInt("Scanner Init", "StartKm", 0), 12);

    // Cancelled save dialog: no recording.
    QTest::mouseClick(Button(1521), Qt::LeftButton);
    EXPECT_FALSE(dialog->Recording());
    EXPECT_FALSE(Button(1521)->isChecked());
    ASSERT_EQ(asker.asked.size(), 1u);
    // The proposal is made of the folder given to OnAsphalt, the road name and the start
    // kilometre.
    EXPECT_EQ(asker.asked[0].proposal, "/tmp/M4_12km.htm");
    EXPECT_EQ(asker.asked[0].filter, "Log files (*.htm)|*.htm|All files|*.*||");
    EXPECT_EQ(asker.asked[0].defExt, "htm");

    const std::string path = TestPath("road.htm");
    StartRecording(path);
    EXPECT_TRUE(Button(1521)->isChecked());
    // Road name, start kilometre, minimum thickness and interval stay fixed for the whole report.
    for (int id : {1510, 1511, 1515, 1517})
        EXPECT_FALSE(Edit(id)->isEnabled()) << id;
    EXPECT_FALSE(dialog->findChild<QRadioButton*>("radio1524")->isEnabled());
    EXPECT_TRUE(Edit(1513)->isEnabled()) << "the windows stay editable";
    if (const char* dir = std::getenv("ASPHALT_SHOT_DIR"))
        dialog->grab().save(QString("%1/asphalt-recording.png").arg(dir));

    // Kilometre 0: 5 cm, exactly the maximum, below the minimum; the result
    // that opens kilometre 1 (above the maximum) still goes into its table.
    std::thread worker([&] {
        // The first two numbers are the depths of top and bottom in cm, the third the distance in
        // metres. 8 - 3 = 5 cm is inside the limits of 2 and 20, 23 - 3 = 20 is just allowed,
        // while 3 - 2 = 1 and 25 - 4 = 21 become "N/A".
        dialog->ShowCurrent(3, 8, 100, 6);
        dialog->ShowCurrent(3, 23, 400, 6);
        dialog->ShowCurrent(2, 3, 700, 6);
        dialog->ShowCurrent(4, 25, 1100, 6);
        dialog->ShowCurrent(0, 0, 1300, 0); // nothing detected: shown only
        dialog->ShowCurrent(5, 15, 1500, 6);
    });
    worker.join();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the report takes its place when whole";
    QTest::mouseClick(Button(1521), Qt::LeftButton);
    EXPECT_FALSE(dialog->Recording());
    EXPECT_TRUE(Edit(1510)->isEnabled());

    const std::string blank = Td(" ") + Td(" ") + Td(" ");
    const std::string heads = Td("Доля") + Td("Толщина (см)") + Td("Точное расстояние (м)");
    // One kilometre's block; only the mean, the deviation and the rows vary. The other two
    // thickness cells always read "0.00".
    auto km = [&](const std::string& mean, const std::string& sd, const std::string& rows) {
        return "<strong>Название проекта:</strong> M4<br>\r"
               "<strong>Строительство блока:</strong><br>\r"
               "<strong>Научный руководитель:</strong><br>\r"
               "<table border=\"1\" width=\"100%\"><tr>" +
               Td("Структурное имя слоя: ") + Td("Поверхность асфальта") + Td("Средняя толщина (см)") + Td(mean) +
               Td("Стандартное отклонение") + Td(sd) + "</tr><tr>" + Td("Толщина представительное значение (см)") +
               Td("0.00") + Td("Конструкционная толщина (см)") + Td("0.00") + Td("Вывод") +
               "</tr></table><table border=\"1\" width=\"100%\"><tr>" + heads + heads + heads + "</tr>" + rows +
               "</table><br>\r<pre>Люди: ___________      Рецензент: ___________       "
               "Ответственное лицо: ___________       Дата: <u>" +
               AsphaltReportDate() + "</u></pre><br>\r<br>\r";
    };
    // Values shown as "N/A" still count in the statistics: 47 / 4 = 11.75, and the squared
    // deviations add up to 314.75, divided by 4 and rooted 8.87. The result at 1100 m keeps its
    // table's kilometre, hence K12+1100, beside the exact distance 13100.
    const std::string want =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<meta http-equiv=\"Content-Language\" content=\"ru\"><title>Дорожные данные</title></head><body>\r" +
        // Four results in two rows: 0 and 2, 1 and 3 side by side; mean of 5, 20, 1, 21.
        km("11.75", "8.87",
           "<tr>" + Td("K12+100") + Td("5.00") + Td("12100") + Td("K12+700") + Td("N/A") + Td("12700") + blank +
               "</tr><tr>" + Td("K12+400") + Td("20.00") + Td("12400") + Td("K12+1100") + Td("N/A") +
               Td("13100") + blank + "</tr>") +
        km("10.00", "0.00", "<tr>" + Td("K13+500") + Td("10.00") + Td("13500") + blank + blank + "</tr>") +
        "</body></html>";
    EXPECT_EQ(ReadBytes(path), want);
    QApplication::processEvents();
    EXPECT_TRUE(Messages().messages.empty());
}

TEST_F(AsphaltReport, NewStartKilometreDropsTheResultsSoFar)
{
    Open();
    dialog->ShowCurrent(3, 8, 100, 6);
    // Moved away from 0 on purpose, so that the reset by the new start kilometre can be seen.
    tracking.SetNextReport(4000);
    Type(1511, "-3");
    EXPECT_EQ(dialog->ResultCount(), 0);
    EXPECT_EQ(tracking.State().nextReport, 0);
    EXPECT_EQ(GetProfileInt("Scanner Init", "StartKm", 0), -3);
    Type(1512, "250");
    EXPECT_EQ(GetProfileInt("Scanner Init", "StartM", 0), 250);
}

TEST_F(AsphaltReport, FullTableIsWrittenWithinTheKilometre)
{
    Open();
    const std::string path = TestPath("long.htm");
    StartRecording(path);
    // 1000 results fill the first table; the next ones go into the other.
    for (int i = 0; i < 1003; ++i)
        EXPECT_EQ(dialog->ShowCurrent(2, 12, i * 0.9, 6), i < 1000 ? i + 1 : i - 999);
    // The end of the run, told by the acquisition side and not by the button, completes the file
    // as well.
    OnAsphaltRecording(dialog, false);
    const std::string all = ReadBytes(path);
    size_t blocks = 0;
    for (size_t at = all.find("Название проекта"); at != std::string::npos; at = all.find("Название проекта", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1u) << "the rest of the kilometre joins its block";
    // 1003 results in 335 rows: the first row holds results 0, 335 and 670, the last 334 and 669 only.
    EXPECT_NE(all.find("<tr><td>K0+0</td><td>10.00</td><td>0</td><td>K0+302</td><td>10.00</td><td>302</td>"
                       "<td>K0+603</td><td>10.00</td><td>603</td></tr>"),
              std::string::npos);
    // Chainages are rounded to whole metres: result 334 is at 300.6 m and reads 301, result 669 at
    // 602.1 m reads 602. A result 1004 does not exist, so three blank cells fill the row.
    EXPECT_NE(all.find("<tr><td>K0+301</td><td>10.00</td><td>301</td><td>K0+602</td><td>10.00</td><td>602</td>"
                       "<td> </td><td> </td><td> </td></tr></table>"),
              std::string::npos);
    // The last result, number 1002 at 901.8 m, must not be lost with the second table.
    EXPECT_NE(all.find("K0+902"), std::string::npos);
    EXPECT_TRUE(all.ends_with("</body></html>"));
}

TEST_F(AsphaltReport, ReportFileThatCannotBeMadeIsNamedAndNothingIsWritten)
{
    Open();
    const std::string path = TestPath("missing/road.htm");
    StartRecording(path);
    std::thread worker([&] {
        dialog->ShowCurrent(3, 8, 100, 6);
        // Opens kilometre 1 and so sends kilometre 0's table to the writer, which then fails
        // because the folder does not exist.
        dialog->ShowCurrent(3, 8, 1100, 6);
    });
    worker.join();
    // The writer names the file from its own thread; the box follows on this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Messages().messages.empty(); }, 60000));
    // Run once more so that a second box, had one been sent, would be counted by the next check.
    QApplication::processEvents();
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Error");
    EXPECT_EQ(Messages().messages[0].text, path + " " + dlv::ErrnoText(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// XLS: one worksheet per kilometre, the first three renaming the workbook's
// own, the fourth added; with the calibration in use each block has "Vel".
TEST_F(AsphaltReport, XlsWorkbookPerKilometre)
{
    // A calibration table with two entries makes it usable.
    std::vector<float> table(kAsphaltCalibrationSize, 0.0f);
    table[10] = 800;
    table[11] = 900;
    std::string error;
    ASSERT_TRUE(WriteAsphaltCalibration(AsphaltCalibrationPath(), table, 0.04, &error)) << error;
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    WriteProfileString("Scanner Init", "RoadName", "A1");
    Open();
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("radio1524")->isChecked());
    QTest::mouseClick(dialog->findChild<QCheckBox*>("check1537"), Qt::LeftButton);
    ASSERT_TRUE(dialog->UseCalibration());

    const std::string path = TestPath("road.xls");
    StartRecording(path);
    EXPECT_EQ(asker.asked.back().proposal, "/tmp/A1_0km.xls");
    // Four kilometres are one more than the three sheets a new workbook has. The first result of
    // each later kilometre still goes into the table of the one before and closes it.
    for (int k = 0; k < 4; ++k) {
        dialog->ShowCurrent(2, 10, k * 1000 + 250, 9.5);
        dialog->ShowCurrent(2, 12, k * 1000 + 750, 9.25);
    }
    EXPECT_TRUE(dialog->WriteReportTail());
    ASSERT_EQ(ReadBytes(path).substr(0, 4), "\xD0\xCF\x11\xE0");
    const XlsDump x = ReadXls(path);
    if (!x.read)
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    EXPECT_EQ(x.names, (std::vector<std::string>{"0km", "1km", "2km", "3km"}));
    auto cell = [&](int s, int r, int c) {
        auto it = x.cells.find({s, r, c});
        return it == x.cells.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(cell(0, 0, 0), "Название проекта:A1");
    EXPECT_EQ(cell(0, 3, 4), "Средняя толщина (см)");
    EXPECT_EQ(cell(1, 3, 6), "9.00") << "kilometre 1: 1750 m (10 cm) and 2250 m (8 cm)";
    EXPECT_EQ(cell(0, 4, 3), "Конструкционная толщина (см)");
    // With "Vel" a block is four columns wide, so the three blocks start at columns 0, 4 and 8.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(cell(0, 5, 4 * b), "Доля");
        EXPECT_EQ(cell(0, 5, 4 * b + 3), "Vel");
    }
    // Kilometre 0: 250, 750 and 1250 m in one row.
    EXPECT_EQ(cell(0, 6, 0), "K0+250");
    // Cells are written as text: a numeric cell would come back from xlrd as a float and print as
    // 8.0 and 250.0.
    EXPECT_EQ(cell(0, 6, 1), "8.00");
    EXPECT_EQ(cell(0, 6, 2), "250");
    EXPECT_EQ(cell(0, 6, 3), "9.50");
    EXPECT_EQ(cell(0, 6, 4), "K0+750");
    EXPECT_EQ(cell(0, 6, 7), "9.25");
    EXPECT_EQ(cell(0, 6, 8), "K0+1250");
    // Row 6 holds the only line of results and row 7 stays empty, so the signatures are in row 8.
    EXPECT_EQ(cell(0, 8, 0), "Люди: ___________      ");
    EXPECT_EQ(cell(0, 8, 7), "Дата:");
    EXPECT_EQ(cell(0, 8, 8), AsphaltReportDate());
    // 3250 m ended kilometre 2's table: the last one holds 3750 m alone.
    EXPECT_EQ(cell(2, 6, 4), "K2+1250");
    EXPECT_EQ(cell(3, 6, 0), "K3+750");
    EXPECT_EQ(cell(3, 6, 4), " ");
    EXPECT_EQ(cell(3, 6, 8), " ");
}

// Closing the dialog with the button that opened it keeps what was
// measured: the pending kilometre goes into the workbook, which is saved.
TEST_F(AsphaltReport, ClosingSavesThePendingKilometre)
{
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    Open();
    const std::string path = TestPath("closed.xls");
    StartRecording(path);
    dialog->ShowCurrent(2, 9, 120, 6);
    dialog->ShowCurrent(2, 11, 480, 6);
    EXPECT_EQ(ReadBytes(path), "") << "the workbook is saved when the report ends";
    // The same call that opened the dialog closes it; the recording is still on and has not been
    // stopped by its button.
    OnAsphalt({&window, &tracking, &dialog, header.fEpsilon, "/tmp", 100});
    ASSERT_FALSE(dialog);
    ASSERT_EQ(ReadBytes(path).substr(0, 4), "\xD0\xCF\x11\xE0");
    const XlsDump x = ReadXls(path);
    if (!x.read)
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    // A single kilometre renames only the first sheet, and the unused ones keep their names.
    EXPECT_EQ(x.names, (std::vector<std::string>{"0km", "Sheet2", "Sheet3"}));
    EXPECT_EQ(x.cells.at({0, 6, 0}), "K0+120");
    EXPECT_EQ(x.cells.at({0, 6, 3}), "K0+480") << "blocks at columns 0, 3, 6 without calibration";
    EXPECT_EQ(x.cells.at({0, 3, 6}), "8.00");
}

TEST_F(AsphaltReport, KilometreOverTwoTablesIsOneSheet)
{
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    Open();
    const std::string path = TestPath("split.xls");
    StartRecording(path);
    // Results 0 to 999 fill the first table up to 499.5 m; 1000 and 1001 go into the second, where
    // the 1200 m result joins them as the last of kilometre 0.
    for (int i = 0; i < 1002; ++i)
        dialog->ShowCurrent(2, 9, i * 0.5, 6);
    dialog->ShowCurrent(2, 9, 1200, 6);
    dialog->ShowCurrent(2, 9, 1300, 6);
    dialog->WriteReportTail();
    const XlsDump x = ReadXls(path);
    if (!x.read)
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    EXPECT_EQ(x.names, (std::vector<std::string>{"0km", "1km", "Sheet3"}));
    // 1003 results (the 1200 m one closes kilometre 0's second table) in 335 rows, in order.
    EXPECT_EQ(x.cells.at({0, 6, 0}), "K0+0");
    // Results run down the columns. The third block starts with result 2 * 335 = 670, and row 336
    // is 330 rows below the first, so this is 670 + 330 = 1000, at 500 m.
    EXPECT_EQ(x.cells.at({0, 336, 6}), "K0+500") << "result 1000, the first of the second table";
    EXPECT_EQ(x.cells.at({0, 336, 8}), "500");
    EXPECT_EQ(x.cells.at({0, 6, 6}), "K0+335");
    EXPECT_EQ(x.cells.at({1, 6, 0}), "K1+300");
}

// A road passed twice: the kilometre met again later has a sheet of its own.
TEST_F(AsphaltReport, KilometrePassedAgainGetsASecondSheet)
{
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    Open();
    const std::string path = TestPath("twice.xls");
    StartRecording(path);
    // Each result that opens a kilometre closes the table of the one before.
    for (double d : {100.0, 1100.0, 500.0, 1500.0})
        dialog->ShowCurrent(2, 9, d, 6);
    // The table of 0km holds 100 and 1100 m, that of 1km holds 500 m and that of 0km (2) holds
    // 1500 m. The table opened last is empty and adds no sheet.
    dialog->WriteReportTail();
    const XlsDump x = ReadXls(path);
    if (!x.read)
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    EXPECT_EQ(x.names, (std::vector<std::string>{"0km", "1km", "0km (2)"}));
}

// The worker hands each finished kilometre to the report's writer and goes
// on: with the writer held up (a disk that does not answer) all 2.5 km of
// results are taken, and once the disk answers the workbook has one sheet
// per kilometre although kilometres 0 and 1 each fill both result tables.
TEST_F(AsphaltReport, SlowDiskNeverHoldsTheWorkerUp)
{
    WriteProfileInt("Scanner Init", "ReportFileType", 1);
    Open();
    const std::string path = TestPath("slow.xls");
    StartRecording(path);
    // Held only from here on, after the recording has been started with the disk still answering.
    asphalt_test::HeldDisk disk;
    // The last result is at 2777 * 0.9 = 2499.3 m. A kilometre takes about 1111 results, more than
    // the 1000 of one table, so kilometres 0 and 1 come in two parts.
    const int results = 2778; // every 0.9 m up to 2500 m
    auto worker = std::async(std::launch::async, [&] {
        for (int i = 0; i < results; ++i)
            dialog->ShowCurrent(2, 10 + (i % 7), i * 0.9, 6);
    });
    const bool done = worker.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    // Not a fatal assertion: leaving the test here would skip disk.Answer(), and the future from
    // std::async waits for its thread when destroyed, so a worker stuck on the disk would hang the
    // program.
    EXPECT_TRUE(done) << "the worker waited on the disk";
    EXPECT_EQ(disk.Writes(), 0);
    disk.Answer();
    worker.wait();
    dialog->WriteReportTail();
    EXPECT_GE(disk.Writes(), 4) << "kilometres 0 and 1 in two parts each";
    const XlsDump x = ReadXls(path);
    if (!x.read)
        FAIL() << "python3-xlrd is not installed under /usr/bin/python3 (packages.txt installs it)";
    EXPECT_EQ(x.names, (std::vector<std::string>{"0km", "1km", "2km"}));
    // Every result is on a sheet: one chainage cell each.
    int chainages = 0;
    // Results start at row 6, and in those rows only a chainage begins with "K"; headings lie
    // above and the signature line begins otherwise.
    for (const auto& [key, text] : x.cells)
        if (std::get<1>(key) >= 6 && text.rfind("K", 0) == 0)
            ++chainages;
    EXPECT_EQ(chainages, results);
}

// "Калибровать" records the surface amplitudes per top sample and writes
// their means to the calibration file; "Использовать калибровку" reads it.
TEST_F(AsphaltReport, CalibrationIsRecordedSavedAndUsed)
{
    Open();
    auto* calibrate = Button(1539);
    auto* use = dialog->findChild<QCheckBox*>("check1537");
    QTest::mouseClick(use, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(use->isChecked()) << "no file yet";
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text,
              "Calibrating file " + AsphaltCalibrationPath() + " could not open: " + dlv::ErrnoText(ENOENT));
    // Cleared so that the later check for no messages covers the calibration run alone.
    Messages().Clear();

    QTest::mouseClick(calibrate, Qt::LeftButton);
    EXPECT_TRUE(dialog->Calibrating());
    // Each call gives an amplitude, the top sample it belongs to and the time step in ns. Sample
    // 40 gets two amplitudes, (1000 + 2000) / 2 = 1500; sample 41 has one and keeps its 500;
    // samples never met stay 0.
    std::thread worker([&] {
        dialog->AddCalibrationSample(1000, 40, 0.05);
        dialog->AddCalibrationSample(2000, 40, 0.05);
        dialog->AddCalibrationSample(500, 41, 0.05);
    });
    worker.join();
    QTest::mouseClick(calibrate, Qt::LeftButton);
    EXPECT_FALSE(dialog->Calibrating());
    EXPECT_TRUE(Messages().messages.empty());

    // The file: 16384 float32, then the float64 time step.
    const std::string bytes = ReadBytes(AsphaltCalibrationPath());
    // 16384 * 4 = 65536 bytes of table and 8 of time step, so the step starts at offset 65536.
    ASSERT_EQ(bytes.size(), 65544u);
    auto f32 = [&](size_t at) {
        float f;
        std::memcpy(&f, bytes.data() + at, 4);
        return f;
    };
    EXPECT_EQ(f32(40 * 4), 1500.0f);
    EXPECT_EQ(f32(41 * 4), 500.0f);
    EXPECT_EQ(f32(39 * 4), 0.0f);
    double step;
    std::memcpy(&step, bytes.data() + 65536, 8);
    EXPECT_EQ(step, 0.05);

    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_TRUE(use->isChecked());
    EXPECT_TRUE(dialog->UseCalibration());
    EXPECT_EQ(dialog->CalibrationAt(40), 1500.0f);
    EXPECT_EQ(dialog->CalibrationStep(), 0.05);
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_FALSE(dialog->UseCalibration());
}

// One filled entry is not enough for a usable table. The box is unchecked again without a message,
// unlike the case of a missing file.
TEST_F(AsphaltReport, CalibrationWithOneEntryIsNotUsed)
{
    std::vector<float> table(kAsphaltCalibrationSize, 0.0f);
    table[7] = 300;
    ASSERT_TRUE(WriteAsphaltCalibration(AsphaltCalibrationPath(), table, 0.04, nullptr));
    Open();
    auto* use = dialog->findChild<QCheckBox*>("check1537");
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_FALSE(use->isChecked());
    EXPECT_FALSE(dialog->UseCalibration());
    EXPECT_TRUE(Messages().messages.empty());
    // A second calibration click with nothing recorded: nothing to save.
    QTest::mouseClick(dialog->findChild<QPushButton*>("button1539"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("button1539"), Qt::LeftButton);
    // These are the bytes of 300.0f, entry 7 as written above, at offset 28. The length 4 is given
    // because the literal begins with zero bytes, where a plain C string would end.
    EXPECT_EQ(ReadBytes(AsphaltCalibrationPath()).substr(7 * 4, 4), std::string("\0\0\x96\x43", 4))
        << "the file stays as it was";
}

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform when it is constructed. A
    // platform chosen by the caller is kept, so the tests can also be watched on a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stands for the whole run, since no widget may be created without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
