// The series window and the railway run window as the program opens them:
// through their commands, with the buttons clicked and the series on disk
// checked file by file.
#include "ProezdDlg.h"
#include "SerialFilesPosition.h"

#include "Delvora32App.h"
#include "DialogDriver.h"
#include "F4Profile.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "MainFrame.h"
#include "SeriesFixture.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace dlv;
using namespace dlv::test;

namespace {

// Drives the series window and the run window through real menu commands, clicks and typed text,
// then checks the fields on screen and the bytes on disk. App starts the program and triggers a
// command by number; a callback queued with OnNextDialog beforehand works the dialog that the
// command opens. File questions are answered by a QueuedFileAsker, which has to be registered
// before a button asks and taken away before it goes out of scope. The steps of the series test
// build on one another, since each rewrites the same three files and the next expects the
// positions left behind.
constexpr int kTraces = kSeriesTraces;

std::unique_ptr<CF4Profile> Load(int k) { return LoadSeriesFile(SeriesName(k)); }

// Both ends count, so the length is last - first + 1: metres 350 to 999 give 650. That 650 is also
// the begin value WriteRunFile passes for kilometre 13.
std::string KmXml(int number, int first, int last, int begin) {
    return "<Km number=\"" + std::to_string(number) + "\" m_begin=\"" + std::to_string(first) + "\" m_end=\"" +
           std::to_string(last) + "\" begin=\"" + std::to_string(begin) + "\" length=\"" +
           std::to_string(last - first + 1) + "\"/>";
}

// Kilometre 12 from metre 350, kilometre 13 from metre 1, in two sections.
std::string WriteRunFile() {
    const std::string path = TestPath("proezd.xml");
    WriteBytes(path, "<Proezd number=\"5\" car=\"7\" audit=\"1\" year=\"2024\" month=\"6\" railway=\"17\">"
                     "<Fragment name=\"A\" begin=\"0\"><KmList>" + KmXml(12, 350, 999, 0) +
                         "</KmList></Fragment><Fragment napr_name=\"B\"><KmList>" + KmXml(13, 1, 1000, 650) +
                         "</KmList></Fragment></Proezd>");
    return path;
}

struct App {
    CDelvora32App app;
    App() {
        CDelvora32App::Options o;
        o.singleInstance = false;
        o.installMessageSink = false;
        // EXPECT rather than ASSERT, because the fatal form returns from the function and does not
        // compile in a constructor.
        EXPECT_TRUE(app.InitInstance({}, o));
        app.MainFrame()->show();
    }
    void Run(unsigned id) {
        // Refreshes the enabled state first, so that the isEnabled check below sees the present
        // state of the program.
        app.MainFrame()->UpdateCommands();
        QAction* a = app.MainFrame()->Command(id);
        ASSERT_NE(a, nullptr) << id;
        // A failed ASSERT leaves only Run, not the calling test; the callers' ran flag then shows
        // that no dialog came up.
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
};

// Through the run window's own controls: open, then the two spins.
void DriveRunWindow(CProezdDlg* d, const std::string& xml, QueuedFileAsker& asker) {
    // Queued before the click, because the answer is taken while the click is being handled.
    asker.answers = {xml};
    QTest::mouseClick(d->m_btnOpen, Qt::LeftButton);
    ASSERT_EQ(d->m_comboFragments->count(), 2);
    EXPECT_EQ(d->m_comboFragments->itemText(1), "B") << "\"name\" found inside \"napr_name\"";
    // 650 m of kilometre 12 plus 1000 m of kilometre 13.
    EXPECT_EQ(d->m_editDistance->text(), "1650");
    EXPECT_EQ(d->m_listKm->count(), 1);
    // The spins count kilometre * 1000 + metre: 12 and 350 give 12350, 13 and 1000 give 14000.
    EXPECT_EQ(d->m_spinBegin->minimum(), 12350);
    EXPECT_EQ(d->m_spinEnd->maximum(), 14000);
    d->m_spinBegin->setValue(12400);
    d->m_spinEnd->setValue(13100);
    // 13100 - 12400, the distance the series window later adds to its start.
    EXPECT_EQ(d->m_editDistance->text(), "700");
}

} // namespace

TEST(SerialFilesWindow, PositionsASeriesOnDisk) {
    MakeSeries(3, 1000000);
    const std::string xml = WriteRunFile();
    App a;
    QueuedFileAsker asker;
    SetFileAsker(&asker);
    bool ran = false;
    // Queued here but run only inside a.Run below, so the locals captured by reference are still
    // alive then.
    OnNextDialog<CSerialFilesPosition>([&](CSerialFilesPosition* d) {
        ran = true;
        EXPECT_FALSE(d->m_btnRun->isVisible());
        asker.answers = {TestPath("run0001.gpr")};
        QTest::mouseClick(d->m_btnOpen, Qt::LeftButton);
        EXPECT_EQ(d->m_editFirst->text(), "0001");
        EXPECT_EQ(d->m_editLast->text(), "0003");
        // Fields show metres while the headers hold thousandths: 1000000 is 1000 m, and three
        // files of 200 m end at 1600.
        EXPECT_EQ(d->m_editStart->text(), "1000");
        EXPECT_EQ(d->m_editEnd->text(), "1600");

        // Reverse: old 0003 becomes 0001 starting at 400 m, its traces reversed.
        QTest::mouseClick(d->m_btnReverse, Qt::LeftButton);
        EXPECT_EQ(d->m_editStart->text(), "400");
        EXPECT_EQ(d->m_editEnd->text(), "1000");
        for (int k = 1; k <= 3; ++k) {
            auto p = Load(k);
            // In file order 400000, 600000 and 800000: the reversed series ends at 1000 m, where
            // it used to start.
            EXPECT_EQ(int64_t(p->m_header.llStartCoordinate), 200000 + int64_t(k) * 200000);
            for (int t = 0; t < kTraces; t += 50) {
                // File k now holds old file 4 - k read backwards. For k = 1 and t = 0 that is 3000
                // + kTraces - 1, the last trace of old file 3.
                EXPECT_EQ(p->m_pTraceHeaders[size_t(t)].nX, 1000 * (4 - k) + kTraces - 1 - t);
                EXPECT_EQ(p->GetSample(t, 0), float(1000 * (4 - k) + kTraces - 1 - t));
            }
        }

        // Set start at 12345 m rewrites the headers only.
        std::vector<std::string> before;
        for (int k = 1; k <= 3; ++k)
            before.push_back(ReadBytes(TestPath("run000" + std::to_string(k) + ".gpr")));
        QTest::keyClicks(d->m_editNewStart, "12345");
        QTest::mouseClick(d->m_btnSetStart, Qt::LeftButton);
        EXPECT_EQ(d->m_editStart->text(), "12345");
        EXPECT_EQ(d->m_editEnd->text(), "12945");
        for (int k = 1; k <= 3; ++k) {
            const std::string after = ReadBytes(TestPath("run000" + std::to_string(k) + ".gpr"));
            ASSERT_EQ(after.size(), before[size_t(k - 1)].size());
            // The size and everything from byte 424 on stay the same, so only the front of the
            // file may have been rewritten.
            EXPECT_EQ(after.substr(424), before[size_t(k - 1)].substr(424));
            EXPECT_EQ(int64_t(Load(k)->m_header.llStartCoordinate), 12345000 + int64_t(k - 1) * 200000);
        }

        // The hidden run button: the run window gives the table and the distance.
        OnNextDialog<CProezdDlg>([&](CProezdDlg* r) { DriveRunWindow(r, xml, asker); });
        // click() works on a hidden button, which a simulated mouse press is not meant for.
        d->m_btnRun->click();
        // 12345 + 700 from the run window.
        EXPECT_EQ(d->m_editNewEnd->text(), "13045");

        // Set end at 13245 m: positions × 1.5, marks where they cross the boundaries.
        d->m_editNewEnd->clear();
        QTest::keyClicks(d->m_editNewEnd, "13245");
        // The length grows from 600 m to 900 m, so each file now covers 300 m instead of 200.
        QTest::mouseClick(d->m_btnSetEnd, Qt::LeftButton);
        EXPECT_EQ(d->m_editEnd->text(), "13245");
    });
    a.Run(32999);
    SetFileAsker(nullptr);
    ASSERT_TRUE(ran);
    // The streamed front() is evaluated only when the check fails, that is, when there is a
    // message to show.
    EXPECT_TRUE(Messages().messages.empty()) << Messages().messages.front().text;

    EXPECT_EQ(SeriesMarks(3), kStretchedMarks);
    EXPECT_NE(ReadBytes(TestPath("run0001.gpr")).size(), 0u);
    EXPECT_NE(ReadBytes(TestPath("runListR.txt")).find("\r\nrun0001.gpr 0000 400  00200"), std::string::npos);
    // The third file starts two stretched lengths on: 12345 + 600 would be wrong for the S list,
    // which was written at 200 m a file, so 12345 + 400 = kilometre 12, metre 745.
    EXPECT_NE(ReadBytes(TestPath("runListS.txt")).find("\r\nrun0003.gpr 0012 745 "), std::string::npos);
    // The first file runs from 12345 to 12645 and crosses 12400, 12500 and 12600, hence the three
    // marks.
    EXPECT_NE(ReadBytes(TestPath("runListF.txt")).find("\r\nrun0001.gpr 0012 345  00300 12п4 12п5 12п6  "),
              std::string::npos)
        << ReadBytes(TestPath("runListF.txt"));
}

TEST(SerialFilesWindow, RunWindowOnItsOwnCommand) {
    const std::string xml = WriteRunFile();
    App a;
    QueuedFileAsker asker;
    SetFileAsker(&asker);
    bool ran = false;
    OnNextDialog<CProezdDlg>([&](CProezdDlg* r) {
        ran = true;
        DriveRunWindow(r, xml, asker);
        // The 5 comes from the number attribute of the Proezd element.
        EXPECT_NE(r->m_editRun->toPlainText().indexOf("Номер проезда 5"), -1);
    });
    a.Run(32950);
    SetFileAsker(nullptr);
    EXPECT_TRUE(ran);
}
