// The application's and the profile document's commands as the program runs
// them: through their QActions, with the saved files, the settings, the
// status bar, the desktop registration and the messages checked.
#include "AppDialogs.h"
#include "ProcessingDialogs.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "Codepage.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "FileAnswers.h"
#include "FileAsk.h"
#include "HeaderDlg.h"
#include "ReportCtrlDlg.h"
#include "HyperLink.h"
#include "ViewDialogs.h"
#include "MainFrame.h"
#include "MenuTables.h"
#include "Paths.h"
#include "Settings.h"
#include "ShellRegistration.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "StringTable.h"
#include "DialogDriver.h"
#include "CDevTesting.h"
#include "TestEnv.h"
#include "WorkFolder.h"

#include <fstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>
#include <sys/stat.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// With singleInstance off, each App starts by itself even if another one is running. Without the
// program's own message sink, its boxes go to Messages(), where the tests read and answer them.
CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// A failed ASSERT in here returns from this helper only; the calling test runs on and then fails
// when it opens the file.
void SaveDemo(const std::string& path, int traces = 60) {
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, traces, 256));
    ASSERT_TRUE(p.SaveFile(path));
}

// One running program per test, with its main window shown. The restart hook holds a pointer to
// this object, so an App must stay where it was built.
struct App {
    CDelvora32App app;
    App() {
        EXPECT_TRUE(app.InitInstance({}, Options()));
        app.MainFrame()->resize(1000, 800);
        app.MainFrame()->show();
        // Counts restarts in place of starting a new process; a test that needs the real restart
        // sets the hook back to null.
        app.m_restart = [this] { ++restarts; };
    }
    // The events are run so that the new document's window has been shown and laid out before a
    // test looks at it.
    CDelvora32Doc* Open(const std::string& path) {
        CDelvora32Doc* d = app.OpenDocumentFile(path);
        QApplication::processEvents();
        return d;
    }
    // The update has to come first, because it sets the enabled and checked states that the tests
    // read from the action. It may also have effects of its own, such as loading the form library.
    QAction* Action(unsigned id) {
        app.MainFrame()->UpdateCommands();
        return app.MainFrame()->Command(id);
    }
    // Runs a command the way a user can, which is only when it exists and is enabled. If the
    // command opens a dialog, trigger() blocks, so the answer to that dialog must be registered
    // before the call.
    void Run(unsigned id) {
        QAction* a = Action(id);
        ASSERT_NE(a, nullptr) << id;
        ASSERT_TRUE(a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
    QString Pane(int i) { return app.MainFrame()->Pane(i)->text(); }
    int restarts = 0;
};

using dlv::test::OnNextDialog;

// lstat looks at the entry itself and does not follow it, so even a link that leads nowhere counts
// as existing.
bool Exists(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

// QFile::copy refuses to overwrite. The target must be absent, or the ASSERT fails, which is why
// some tests remove the library first.
void CopyLibrary(const char* from, const std::string& name) {
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(from), QString::fromStdString(JoinPath(ProgramDir(), name))));
}

} // namespace

TEST(AppMenus, EveryItemOfTheTwoMenusHasARoutedAction) {
    App a;
    // The scanning command belongs to the acquisition part; the other windows
    // open once their parts register them.
    const std::set<unsigned> elsewhere = {32867, 261, 40026};
    // The order matters: menu 128 is checked while no document is open, then a profile is opened
    // for menu 129.
    for (unsigned menuId : {128u, 129u}) {
        if (menuId == 129) {
            SaveDemo(TestPath("m.gpr2"));
            ASSERT_NE(a.Open(TestPath("m.gpr2")), nullptr);
        }
        a.app.MainFrame()->UpdateCommands();
        for (const menu::Row& r : menu::Table(menuId)) {
            // Separators and other rows without a command are skipped, and so are the eight ids
            // from 57616 to 57623.
            if (r.kind != menu::RowKind::Item || (r.id >= 57616 && r.id <= 57623))
                continue;
            QAction* act = a.app.MainFrame()->Command(r.id);
            ASSERT_NE(act, nullptr) << menuId << ": " << r.id;
            // Menu 129 is checked only for having an action, because whether its items are enabled
            // depends on the profile that is open.
            if (menuId == 128 && !elsewhere.count(r.id))
                EXPECT_TRUE(act->isEnabled()) << "menu 128: " << r.id;
        }
    }
    // A window registered later opens through the same command.
    int opened = 0;
    a.app.RegisterServiceWindow(280, [&] { ++opened; });
    a.Run(280);
    EXPECT_EQ(opened, 1);
    // The always-enabled radar test needs no document: its dialog opens.
    bool tested = false;
    // The flag is set from inside the dialog, so it proves that the dialog really opened; false
    // closes it with Cancel.
    OnNextDialog<CDevTesting>([&](CDevTesting*) { tested = true; }, false);
    a.Run(282);
    EXPECT_TRUE(tested);
}

TEST(AppOptions, TogglesAreCheckedAndWrittenToTheSettings) {
    App a;
    // The rows run in order within one App. 200 and 199 write the same key, first 0 and then 1,
    // and the check of s_nProfFormat after the loop relies on 199 coming last.
    const struct {
        unsigned id;
        const char *section, *key;
        int after;
    } cases[] = {
        {236, "SectView", "IronSeek", 1},
        {32840, "Header Init", "DataFileBuf", 1},
        {200, "VedIzevo Init", "ProfFormat", 0},
        {199, "VedIzevo Init", "ProfFormat", 1},
        {245, "VedIzevo Init", "CompressorType", 1},
    };
    for (const auto& c : cases) {
        a.Run(c.id);
        // The default of -1 is neither of the expected values, so a command that wrote nothing is
        // noticed.
        EXPECT_EQ(GetProfileInt(c.section, c.key, -1), c.after) << c.id;
        EXPECT_TRUE(a.Action(c.id)->isChecked()) << c.id;
    }
    EXPECT_EQ(CDelvora32Doc::s_nProfFormat, 1);
    // Run a second time, the same command switches its option off again, in the settings and in
    // the check mark.
    a.Run(245);
    EXPECT_EQ(GetProfileInt("VedIzevo Init", "CompressorType", -1), 0);
    EXPECT_FALSE(a.Action(245)->isChecked());
}

TEST(AppOptions, EnglishNeedsItsLibraryAndChoosingItRestarts) {
    {
        // This App is closed before the library is copied, so the one below starts with the
        // library already in the program folder.
        App a;
        EXPECT_FALSE(a.Action(261)->isEnabled()) << "no English library in the program folder";
        EXPECT_TRUE(a.Action(260)->isChecked());
    }
    CopyLibrary(DLV_TEST_LANG_LIB, "libDelvora32enu.so");
    App a;
    ASSERT_TRUE(a.Action(261)->isEnabled());
    // Choosing the language already in use must not restart the program, so the counter stays at
    // 0.
    a.Run(260);
    EXPECT_EQ(a.restarts, 0) << "already Russian";
    a.Run(261);
    EXPECT_EQ(a.restarts, 1);
    EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 1033);
    EXPECT_TRUE(a.Action(261)->isChecked());
    // The factory settings go; the language key is back at Russian.
    WriteProfileInt("SectView", "IronSeek", 1);
    // Queued before the command runs, since the question about the factory settings is asked and
    // answered inside Run.
    Messages().answers = {MsgAnswer::Yes};
    a.Run(1288);
    // Getting the default 7 back shows that the key is gone: the stored value was 1.
    EXPECT_EQ(GetProfileInt("SectView", "IronSeek", 7), 7);
    // Here the default would be 0, so 1049 proves that the language key was written anew and not
    // just removed.
    EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 1049);
}

TEST(AppHelp, MemoryReportLibraryCheckFormLibraryAndChangeList) {
    App a;
    Messages().Clear();
    a.Run(32996);
    ASSERT_EQ(Messages().messages.size(), 1u);
    // A reference into the recorded list, good only until the next Clear(). The rfind() with
    // position 0 below tests whether the text starts with the given words.
    const std::string& mem = Messages().messages[0].text;
    EXPECT_EQ(mem.rfind("В компьютере обнаружено ", 0), 0u) << mem;
    EXPECT_NE(mem.find("трасс!"), std::string::npos);

    // Without the measurement library: the digest cannot be had.
    Messages().Clear();
    a.Run(33220);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Error MD5") << Messages().messages[0].text;

    CopyLibrary(DLV_GAUGEKIT_LIB, "libGaugekit.so");
    Messages().Clear();
    a.Run(33220);
    ASSERT_EQ(Messages().messages.size(), 1u);
    // A copy, so the text stays usable whatever happens to the recorded list later.
    const RecordedMessage m = Messages().messages[0];
    EXPECT_EQ(m.caption, "Metrology library file version tested");
    EXPECT_EQ(m.text.rfind("Metrology library file version: 1.0.0.0\n\r\n\r", 0), 0u) << m.text;
    // The program keeps the digest and size of the library built with it.
    EXPECT_NE(m.text.find("Correct Metrology library file"), std::string::npos) << m.text;
    // The message parts its lines with "\n\r". The header takes entry 0 and an empty line entry 1;
    // entry 3 is the digest, 32 characters long.
    const auto lines = QString::fromStdString(m.text).split("\n\r");
    ASSERT_EQ(lines.value(3).toStdString().size(), 32u) << m.text;
    EXPECT_TRUE(a.app.CheckMeasureLibrary());
    // Another file under its name is not the expected library.
    {
        // Opened to append, so the library's own bytes stay and one zero byte is added. The inner
        // block closes the stream, which puts the byte on disk before the check reads the file.
        std::ofstream o(JoinPath(ProgramDir(), "libGaugekit.so"), std::ios::binary | std::ios::app);
        o << '\0';
    }
    EXPECT_FALSE(a.app.CheckMeasureLibrary()) << "one byte more";
    Messages().Clear();
    a.Run(33220);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("Incorrect Metrology library file"), std::string::npos);

    Messages().Clear();
    a.Run(33108);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].caption, "Error loading Auxmod.dll");

    // The change list: UTF-16LE as it is, a last odd byte dropped.
    std::string bytes;
    // Writes each UTF-16 unit low byte first.
    for (char16_t c : std::u16string(u"Версия 1.0\r\n- первая"))
        bytes += std::string{char(c & 0xff), char(c >> 8)};
    // The extra "x" makes the length odd. It must not turn up in the text shown, where the line
    // break "\r\n" also arrives as a plain "\n".
    WriteBytes(JoinPath(ProgramDir(), "history.txt"), bytes + "x");
    OnNextDialog<CHistory>([](CHistory* d) {
        EXPECT_EQ(d->m_editText->toPlainText(), QString::fromUtf8("Версия 1.0\n- первая"));
    });
    a.Run(32988);

    OnNextDialog<CAboutDlg>([](CAboutDlg* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("О программе  Delvora32"));
        EXPECT_TRUE(d->m_buildTime->text().contains("  "));
        ASSERT_EQ(d->m_links.size(), 3u);
        EXPECT_EQ(d->m_links[0]->GetLink().left(7), "mailto:");
    });
    a.Run(57664);
}

TEST(ProjectContainer, SavedThroughTheMenuWithItsFilesAndReopened) {
    App a;
    const std::string gpr = TestPath("survey.gpr2");
    SaveDemo(gpr, 80);
    // The layer file has the profile's name with another ending. That is how it gets into the
    // container, since no command in this test adds it.
    WriteBytes(TestPath("survey.ldt"), "layers of the survey");
    QImage pic(16, 16, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(QString::fromStdString(TestPath("photo.png"))));
    CDelvora32Doc* doc = a.Open(gpr);
    ASSERT_NE(doc, nullptr);
    // The picture is attached to the profile through its command.
    QueuedFileAsker asker;
    asker.answers = {TestPath("photo.png")};
    // The program gets a bare pointer to a local object, so it has to be set back to null before
    // asker goes out of scope.
    SetFileAsker(&asker);
    a.Run(33033);
    SetFileAsker(nullptr);
    EXPECT_EQ(doc->m_profile.m_header.nTraces, 80);
    ASSERT_EQ(doc->m_profile.m_pPictures.size(), 1u);

    const std::string gprx = TestPath("survey.gprx");
    // Answers the question for the save path. The ending .gprx is what makes the save a container.
    a.app.m_savePathAsker = [&](unsigned, const std::string&) { return gprx; };
    a.Run(57604);
    ASSERT_TRUE(Exists(gprx));
    // Closing the document also removes its unpack folder, as the next check confirms.
    ASSERT_TRUE(a.app.CloseAllDocuments());
    EXPECT_FALSE(Exists(GetTempDir() + "survey.gprx/"));

    // Other tools read it.
    EXPECT_EQ(std::system(("zipinfo -1 " + gprx + " > " + TestPath("list.txt")).c_str()), 0);
    const QStringList listed = QString::fromStdString(ReadBytes(TestPath("list.txt"))).split('\n', Qt::SkipEmptyParts);
    // Compared as sets, because the order in the archive does not matter. The photo is not an item
    // of its own, yet it is there after reopening: it travels inside survey.gpr2.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), (QSet<QString>{"survey.gpr2", "survey.ldt"}));
    const std::string out = TestPath("py/");
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import zipfile;zipfile.ZipFile('" + gprx + "').extractall('" + out + "')\"").c_str()), 0);
    EXPECT_EQ(ReadBytes(out + "survey.ldt"), "layers of the survey");

    doc = a.Open(gprx);
    ASSERT_NE(doc, nullptr);
    // The count of 80 is that of the saved profile, so the container brought its traces back in
    // full.
    EXPECT_EQ(doc->m_nTraceCount, 80);
    EXPECT_EQ(doc->m_profile.m_pPictures.size(), 1u);
    EXPECT_EQ(ReadBytes(doc->m_strUnpackFolder + "survey.ldt"), "layers of the survey");
    EXPECT_TRUE(a.Action(57603)->isEnabled()) << "a container saves to itself";
    // Its layers open from the unpacked folder, where saving them puts them into the next pack.
    a.Run(33015);
    ASSERT_EQ(a.app.Documents().size(), 2u);
    // The layers open as a second document whose path begins with the unpack folder.
    EXPECT_EQ(a.app.Documents()[1]->Document()->GetPathName().rfind(doc->m_strUnpackFolder, 0), 0u)
        << a.app.Documents()[1]->Document()->GetPathName();
}

TEST(ProjectContainer, ACraftedArchiveWritesNothingOutsideTheWorkFolder) {
    App a;
    SaveDemo(TestPath("in.gpr"), 10);
    const std::string evil = TestPath("evil.gprx");
    // The script chooses the entry names itself, so they can climb out of a folder: the profile by
    // four steps, x by one.
    const std::string py = "import zipfile\nz=zipfile.ZipFile('" + evil + "','w')\n"
                           "z.write('" + TestPath("in.gpr") + "','../../../../in.gpr')\n"
                           "z.writestr('../x','escaped')\nz.close()\n";
    WriteBytes(TestPath("mk.py"), py);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + TestPath("mk.py")).c_str()), 0);
    CDelvora32Doc* doc = a.Open(evil);
    // The archive is still opened. The odd paths are no reason to refuse it; only the place where
    // its items are written differs from what they ask for.
    ASSERT_NE(doc, nullptr);
    const std::string folder = doc->m_strUnpackFolder;
    EXPECT_EQ(folder.rfind(GetTempDir(), 0), 0u);
    EXPECT_EQ(ReadBytes(folder + "x"), "escaped") << "the item lands inside the unpack folder";
    // Unpack folders lie directly in the temporary folder, so this is where "../x" would have
    // ended up if its step upward had been followed.
    EXPECT_FALSE(Exists(GetTempDir() + "x"));
    EXPECT_FALSE(Exists(TestPath("x")));
}

TEST(FileSeriesSteps, NextAndPreviousKeepTheDisplayAndShowThePosition) {
    // File i gets 20 + i traces, so the count tells which file is loaded: 22 means L_0002.
    for (int i = 1; i <= 4; ++i)
        SaveDemo(TestPath("L_000" + std::to_string(i) + ".gpr2"), 20 + i);
    App a;
    CDelvora32Doc* doc = a.Open(TestPath("L_0001.gpr2"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(a.Pane(1), "1/4");
    EXPECT_FALSE(a.Action(33212)->isEnabled());
    // Changed in memory only and not saved. Finding these values after the step means that they
    // were carried over from one file to the next and not read from disk.
    doc->m_profile.m_header.nWhitePercent = 321;
    doc->m_profile.m_header.nBlackPercent = 700;
    doc->m_profile.m_header.fGain = 12;
    doc->m_profile.m_palette[0] = 0x00ABCDEF;
    a.Run(33211);
    EXPECT_EQ(doc->GetPathName(), TestPath("L_0002.gpr2"));
    // The data come from the new file while the display settings below come from the old one.
    EXPECT_EQ(doc->m_nTraceCount, 22);
    EXPECT_EQ(a.Pane(1), "2/4");
    EXPECT_EQ(doc->m_profile.m_header.nWhitePercent, 321);
    EXPECT_EQ(doc->m_profile.m_palette[0], 0x00ABCDEFu);
    CSlideToolBar* bar = a.app.MainFrame()->SlideBar();
    EXPECT_EQ(bar->m_nGain, 12);
    // The header keeps 321, but the spin box stands at 300.
    EXPECT_EQ(bar->m_spinBrightness->value(), 300);
    EXPECT_TRUE(bar->actions().contains(a.Action(33211))) << "the step is on the slider toolbar";
    EXPECT_EQ(a.app.Documents()[0]->frame->windowTitle(), "L_0002.gpr2");
    // The accelerator of the window steps too.
    QWidget* view = a.app.Documents()[0]->frame->widget();
    a.app.MainFrame()->activateWindow();
    // A key press reaches the shortcut only in an active window with the focus on the view, so
    // both are secured before the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(a.app.MainFrame(), 60000));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(a.Pane(1), "3/4");
    a.Run(33211);
    EXPECT_EQ(a.Pane(1), "4/4");
    // At the last file the step forward is disabled, just as the step back was at the first.
    EXPECT_FALSE(a.Action(33211)->isEnabled());
    a.Run(33212);
    EXPECT_EQ(a.Pane(1), "3/4");
}

TEST(DocumentMenu, ReversePhase15BitAndProcessingOptionsThroughTheirActions) {
    SaveDemo(TestPath("d.gpr2"), 50);
    App a;
    CDelvora32Doc* doc = a.Open(TestPath("d.gpr2"));
    ASSERT_NE(doc, nullptr);
    // Trace 49 is the last of 50. Its value is read before the reversal, because afterwards it is
    // expected at trace 0.
    const float last = doc->m_profile.GetSample(49, 100);
    a.Run(32862);
    EXPECT_EQ(doc->m_profile.GetSample(0, 100), last);
    EXPECT_TRUE(doc->IsModified());
    a.Run(33214);
    // One undo step for each of the two commands so far; the name belongs to the later one.
    EXPECT_EQ(doc->m_nUndoPos, 2);
    EXPECT_EQ(doc->GetUndoNameId(), 51923u);
    a.Run(32857);
    EXPECT_TRUE(a.Action(32857)->isChecked());
    EXPECT_TRUE(doc->m_profile.m_bPalette555);
    a.Run(32857);
    EXPECT_FALSE(doc->m_profile.m_bPalette555);

    OnNextDialog<CPredObrOpt>([](CPredObrOpt* d) {
        EXPECT_EQ(d->m_pSubtract->maximum(), 100) << "the window in percent of the traces";
        d->m_pTrend->setValue(5);
        // The new threshold is set relative to the old one, so it is a change whatever the dialog
        // opens with.
        d->m_pThreshold->setValue(d->m_pThreshold->value() + 7);
    });
    const int undo = doc->m_nUndoPos;
    a.Run(32810);
    EXPECT_EQ(doc->m_nTrendOrder, 5);
    // Two options were changed in the dialog, but its OK counts as a single undo step.
    EXPECT_EQ(doc->m_nUndoPos, undo + 1);
    EXPECT_EQ(doc->GetUndoNameId(), 52051u);

    // The height table: the dialog starts in the profile's folder; the file opens on the desktop.
    QueuedFileAsker asker;
    asker.answers = {TestPath("heights")};
    SetFileAsker(&asker);
    std::string shown;
    // Takes the place of opening the file with a desktop program and records the path.
    CDelvora32Doc::s_services.openWithShell = [&](const std::string& p) { shown = p; };
    a.Run(40045);
    SetFileAsker(nullptr);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].folder + "/", TestPath(""));
    // The answer had no ending, so .txt was added to it.
    EXPECT_EQ(shown, TestPath("heights.txt"));
    EXPECT_EQ(ReadBytes(shown).size(), 90u);

    // The antenna table runs the device part's dialog.
    int antenna = 0;
    CDelvora32Doc::s_services.antennaParams = [&](CDelvora32Doc& d) {
        EXPECT_EQ(&d, doc);
        ++antenna;
        return true;
    };
    a.Run(32773);
    EXPECT_EQ(antenna, 1);
    // The hook is static and outlives this test, while its lambda refers to local variables, so it
    // is taken out again.
    CDelvora32Doc::s_services.antennaParams = nullptr;
}

TEST(HeaderDialog, FieldsValidateAndConvert) {
    CHeaderDlg d(203);
    d.m_fEpsilon = 6.5f;
    d.m_nSamples = 300;
    d.m_nTimeRange = 100;
    QTimer::singleShot(0, [&d] {
        auto* eps = static_cast<QLineEdit*>(d.Control(1278));
        EXPECT_EQ(eps->text(), "    6.50");
        // Zero and 12000 lie outside the accepted range and "abc" is no number. Each time the
        // field returns to the last good value when editing ends.
        for (const char* bad : {"0", "12000", "abc"}) {
            eps->setText(bad);
            emit eps->editingFinished();
            EXPECT_EQ(eps->text(), "    6.50") << bad;
        }
        // 100 x 300 / 512 is 58.59; the field shows the whole part, 58.
        EXPECT_EQ(static_cast<QLineEdit*>(d.Control(1098))->text(), "58") << "100 x 300 / 512";
        // Must be switched on before the coordinate is typed, so that the field takes its text as
        // hemisphere, degrees and minutes.
        static_cast<QCheckBox*>(d.Control(1314))->setChecked(true);
        auto* x = static_cast<QLineEdit*>(d.Control(1102));
        x->setText("W 37 30.5");
        emit x->editingFinished();
        EXPECT_EQ(x->text(), "W 37 30.500000");
        d.accept();
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    // The value is stored in minutes, with west negative: 37 x 60 + 30.5 = 2250.5, so -2250.5.
    EXPECT_DOUBLE_EQ(d.m_lonLatHeight[0], -2250.5);
    EXPECT_TRUE(d.m_bDegrees);
}

TEST(HeaderDialog, PropertiesEditedThroughTheMenuAreSaved) {
    SaveDemo(TestPath("h.gpr2"), 30);
    App a;
    CDelvora32Doc* doc = a.Open(TestPath("h.gpr2"));
    ASSERT_NE(doc, nullptr);
    OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) {
        // Mode 1 is the dialog for the newer profiles; an older one opens it in mode 0, as the
        // test for o.dat shows.
        EXPECT_EQ(d->m_nMode, 1);
        static_cast<QLineEdit*>(d->Control(1085))->setText(QString::fromUtf8("Иванов"));
        auto* eps = static_cast<QLineEdit*>(d->Control(1278));
        eps->setText("4.25");
        // The operator's name is taken over on OK as it stands, whereas the number is sent through
        // its check first. setText() alone does not trigger that.
        emit eps->editingFinished();
    });
    a.Run(32797);
    EXPECT_EQ(doc->GetUndoNameId(), 51942u);
    a.Run(57603);
    // Read into a separate object, so the value comes from the saved file and not from the open
    // document.
    CF4Profile back;
    ASSERT_TRUE(back.LoadFile(TestPath("h.gpr2")));
    EXPECT_FLOAT_EQ(back.m_header.fEpsilon, 4.25f);
    CDelvora32Doc probe;
    ASSERT_TRUE(probe.OnOpenDocument(TestPath("h.gpr2")));
    // The dialog is opened a second time just to read the name back, then closed with Cancel so
    // that nothing changes.
    OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) { EXPECT_EQ(d->m_strOperator, QString::fromUtf8("Иванов")); }, false);
    a.Run(32797);
}

TEST(ViewPictures, TheViewSavesInFourFormatsThatOtherToolsOpen) {
    SaveDemo(TestPath("pic.gpr2"), 120);
    App a;
    ASSERT_NE(a.Open(TestPath("pic.gpr2")), nullptr);
    QueuedFileAsker asker;
    SetFileAsker(&asker);
    for (const char* ext : {"bmp", "jpg", "gif", "png"}) {
        // The ending of the chosen name decides the format. The asker stays installed over the
        // whole loop and gets a new answer for each save.
        asker.answers = {TestPath(std::string("view.") + ext)};
        a.Run(32839);
        const QString path = QString::fromStdString(TestPath(std::string("view.") + ext));
        QImageReader r(path);
        // Qt reports this format as "jpeg" even for a .jpg file; the other three names match their
        // endings.
        EXPECT_EQ(r.format(), QByteArray(ext == std::string("jpg") ? "jpeg" : ext)) << ext;
        const QImage img = r.read();
        EXPECT_GT(img.width(), 100) << ext;
        QProcess id;
        id.start("identify", {path});
        // The external identify tool is an extra check. Where it is not installed it does not
        // start, and the test goes on without it.
        if (id.waitForStarted(60000)) {
            id.waitForFinished(60000);
            EXPECT_EQ(id.exitCode(), 0) << ext << id.readAllStandardError().toStdString();
        }
    }
    // A name without extension takes the filter's (the last one used: PNG) and asks before overwriting.
    WriteBytes(TestPath("bare.png"), "old");
    asker.answers = {TestPath("bare")};
    // Answers the question about overwriting. The old content must then still be there, and the
    // recorded text shows that the question was asked.
    Messages().answers = {MsgAnswer::Cancel};
    a.Run(32839);
    EXPECT_EQ(ReadBytes(TestPath("bare.png")), "old");
    EXPECT_TRUE(Messages().Contains("Переписать"));
    SetFileAsker(nullptr);
}

TEST(ViewTables, LayerAnalysisWritesOneUtf16LinePerTrace) {
    SaveDemo(TestPath("la.gpr2"), 12);
    App a;
    ASSERT_NE(a.Open(TestPath("la.gpr2")), nullptr);
    // Needs no file answer: the table is written beside the profile, as P_ plus its full file name
    // plus .txt.
    a.Run(33030);
    const std::string bytes = ReadBytes(TestPath("P_la.gpr2.txt"));
    ASSERT_FALSE(bytes.empty());
    std::u16string text;
    // Joins byte pairs into UTF-16 units, low byte first; a single byte left at the end would be
    // ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    size_t lines = 0;
    // Lines end in "\n\r", in that order. Moving on by 2 after each find counts every line end
    // once, which gives 12 for 12 traces.
    for (size_t p = 0; (p = text.find(u"\n\r", p)) != std::u16string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 12u);
}

TEST(ShellRegistration, TheFirstStartRegistersTheTypesAndTheSplitAction) {
    {
        // Starting the program writes the registration. The App is closed again at once, and the
        // checks read the files it left behind.
        App a;
    }
    // XDG_DATA_HOME has to be set in the test's environment, for this path is built from it
    // directly.
    const std::string desktop = JoinPath(std::getenv("XDG_DATA_HOME"), "applications/delvora32.desktop");
    const std::string text = ReadBytes(desktop);
    EXPECT_NE(text.find("MimeType=application/x-delvora32-gpr;application/x-delvora32-gpr2;application/x-delvora32-gprx;"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Desktop Action Split]\nName=Разбить GPR-файл\n"), std::string::npos) << text;
    // The type is the same with and without the leading dot.
    EXPECT_EQ(MimeTypeOf(".gpr"), MimeTypeOf("gpr"));
    // A second argument of nothing but blanks is refused with code 82.
    EXPECT_EQ(RegisterFileType("/p", "  ", "x"), 82);
    QProcess q;
    q.start("xdg-mime", {"query", "default", "application/x-delvora32-gprx"});
    // The desktop tool is asked only where it can be started; without it the checks on the desktop
    // file itself still count.
    if (q.waitForStarted(60000)) {
        q.waitForFinished(60000);
        EXPECT_EQ(q.readAllStandardOutput().trimmed().toStdString(), "delvora32.desktop");
    }
    // The content is a single letter, so only the ending .gpr2 can lead to the type.
    WriteBytes(TestPath("x.gpr2"), "x");
    QProcess f;
    f.start("xdg-mime", {"query", "filetype", QString::fromStdString(TestPath("x.gpr2"))});
    if (f.waitForStarted(60000)) {
        f.waitForFinished(60000);
        EXPECT_EQ(f.readAllStandardOutput().trimmed().toStdString(), "application/x-delvora32-gpr2");
    }
}

TEST(ShellRegistration, TheSplitActionOfTheEntrySplitsATwoChannelFile) {
    {
        App a;
    }
    const std::string text = ReadBytes(JoinPath(std::getenv("XDG_DATA_HOME"), "applications/delvora32.desktop"));
    const auto at = text.find("[Desktop Action Split]");
    ASSERT_NE(at, std::string::npos);
    // Searched from the action's heading onwards, since an Exec line of the main entry may come
    // earlier in the file.
    const auto exec = text.find("Exec=", at);
    ASSERT_NE(exec, std::string::npos);
    // The 5 skips "Exec=", and the line is taken up to its end.
    const QString line = QString::fromStdString(text.substr(exec + 5, text.find('\n', exec) - exec - 5));
    // The entry names the running program (here the test); the same arguments go to the real one.
    QStringList args = QProcess::splitCommand(line).mid(1);
    ASSERT_EQ(args.size(), 2) << line.toStdString();
    // The desktop puts the file's path in place of %f. The test does the same below before it
    // starts the program.
    ASSERT_EQ(args[0], "%f");

    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(10, 16, true));
    p.m_header.dwFlags |= F4F_MULTICHANNEL;
    p.m_header.dwFlags &= ~uint32_t(F4F_BZIP2);
    for (int t = 0; t < 10; ++t) {
        // t % 2 + 1 deals the traces out in turn: even ones to channel 1, odd ones to channel 2.
        // Ten traces therefore make two files of five.
        p.m_pTraceHeaders[size_t(t)].nChannel = t % 2 + 1;
        for (int s = 0; s < 16; ++s)
            p.SetSample(t, s, float(t * 100 + s));
    }
    const std::string two = TestPath("two.gpr2");
    ASSERT_TRUE(p.SaveFile(two));
    args[0] = QString::fromStdString(two);
    QProcess run;
    run.start(DLV_PROGRAM_PATH, args);
    ASSERT_TRUE(run.waitForFinished(60000));
    for (const char* part : {"two_01.gpr2", "two_02.gpr2"}) {
        CF4Profile c(false);
        ASSERT_TRUE(c.LoadFile(TestPath(part))) << part;
        EXPECT_EQ(c.m_header.nTraces, 5) << part;
    }
}

// "/Split" in a script, with no screen: the exit status tells whether every
// channel file was written, and a refusal or a loss is one line on stderr.
TEST(SplitSwitch, AScriptReadsTheOutcomeFromTheStatusAndStandardError) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(10, 16, true));
    p.m_header.dwFlags |= F4F_MULTICHANNEL;
    p.m_header.dwFlags &= ~uint32_t(F4F_BZIP2);
    for (int t = 0; t < 10; ++t) {
        p.m_pTraceHeaders[size_t(t)].nChannel = t % 2 + 1;
        for (int s = 0; s < 16; ++s)
            p.SetSample(t, s, float(t * 100 + s));
    }
    const std::string whole = TestPath("whole.gpr2");
    ASSERT_TRUE(p.SaveFile(whole));
    const std::string bytes = ReadBytes(whole);
    // Header, palette and gain curve, then records of 44 + 16 x 4 bytes.
    ASSERT_EQ(bytes.size(), 512 + 1024 + 64 + 10 * 108 + 4u);
    // Keeps seven whole records and 50 bytes of the eighth, which does not count. Traces 0, 2, 4,
    // 6 are left for channel 1 and 1, 3, 5 for channel 2, so of five each, one and two are
    // missing.
    WriteBytes(TestPath("cut.gpr2"), bytes.substr(0, 1600 + 7 * 108 + 50));
    WriteBytes(TestPath("damaged.gpr2"), "not a profile at all");
    struct Case {
        std::string name;
        int status;
        std::string says;
    };
    // Status 0 means everything was split, 2 that the split was made but traces are missing, and 1
    // that the file could not be read at all.
    const Case cases[] = {
        {"whole.gpr2", 0, ""},
        {"cut.gpr2", 2, "недостаёт трасс в каналах: канал 1 — 1, канал 2 — 2"},
        {"damaged.gpr2", 1, "Непредусмотренный формат файла"},
        {"missing.gpr2", 1, "could not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A private runtime folder, so Qt itself has nothing to say on stderr.
        const std::string runtime = TestPath("runtime");
        ::mkdir(runtime.c_str(), 0700);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        run.setProcessEnvironment(env);
        run.start(DLV_PROGRAM_PATH, {QString::fromStdString(TestPath(c.name)), "/Split"});
        // A message box would wait for a click that never comes, and the program would not finish
        // in time.
        ASSERT_TRUE(run.waitForFinished(60000)) << "no box waits for a user";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.status);
        const std::string err = run.readAllStandardError().toStdString();
        if (c.status == 0) {
            // Success is silent, so a script may take any output on stderr as a sign of trouble.
            EXPECT_EQ(err, "");
            continue;
        }
        // Exactly one line break, so the whole report, with program, file and reason, stands on
        // one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("Delvora32 /Split: ", 0), 0u) << err;
        EXPECT_NE(err.find(TestPath(c.name)), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // What was there is split: 4 and 3 traces of the cut file's channels.
    for (auto [part, traces] : {std::pair{"cut_01.gpr2", 4}, std::pair{"cut_02.gpr2", 3}}) {
        CF4Profile c(false);
        ASSERT_TRUE(c.LoadFile(TestPath(part))) << part;
        EXPECT_EQ(c.m_header.nTraces, traces) << part;
    }
}

// "/Split" where no display is reachable and nobody chose a platform: the
// program starts without a screen by itself (it aborted on "could not
// connect to display").
TEST(SplitSwitch, WithoutADisplayTheSwitchStillSplits) {
    CF4Profile p(false);
    ASSERT_TRUE(p.AllocTraces(6, 16, true));
    p.m_header.dwFlags |= F4F_MULTICHANNEL;
    for (int t = 0; t < 6; ++t)
        p.m_pTraceHeaders[size_t(t)].nChannel = t % 2 + 1;
    const std::string whole = TestPath("two.gpr2");
    ASSERT_TRUE(p.SaveFile(whole));
    // Two ways to have no display: no variable at all, and a variable naming a display that is not
    // there.
    for (const char* display : {"", ":987"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        // Removes the parts from the round before, which would otherwise pass for the result of
        // this one. In the first round there is nothing to remove, and the failure does no harm.
        std::remove(TestPath("two_01.gpr2").c_str());
        std::remove(TestPath("two_02.gpr2").c_str());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three are taken out of the inherited environment, so that nothing from the machine
        // running the test picks a platform for the program.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        // For the empty case the variable stays unset and is not set to an empty text.
        if (*display)
            env.insert("DISPLAY", display);
        const std::string runtime = TestPath("runtime");
        ::mkdir(runtime.c_str(), 0700);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        run.setProcessEnvironment(env);
        run.start(DLV_PROGRAM_PATH, {QString::fromStdString(whole), "/Split"});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        for (const char* part : {"two_01.gpr2", "two_02.gpr2"}) {
            CF4Profile c(false);
            ASSERT_TRUE(c.LoadFile(TestPath(part))) << part;
            // Six traces dealt out in turn give three to each channel.
            EXPECT_EQ(c.m_header.nTraces, 3) << part;
        }
    }
}

// "Вид → Карта" run as root: the map's web engine would refuse to start
// inside its sandbox and take the program down with the unsaved profile; the
// command says why (naming the setting that allows it) and every document
// stays.
TEST(MapWindow, AsRootWithoutTheSandboxSwitchTheMapSaysWhyAndTheProfileStays) {
    // For any other user the map would really open, so the test makes sense only as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the sandbox refuses root only";
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 64));
    ASSERT_TRUE(p.SaveFile(TestPath("map.gpr2")));
    App a;
    CDelvora32Doc* doc = a.Open(TestPath("map.gpr2"));
    ASSERT_NE(doc, nullptr);
    // A change that exists only in memory. If the program or the document went down with the map,
    // this value could not be read back below.
    doc->m_profile.SetSample(3, 3, 12345.0f);
    doc->SetModifiedFlag(true);
    Messages().Clear();
    a.Run(33167);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("root"), std::string::npos) << Messages().messages[0].text;
    EXPECT_NE(Messages().messages[0].text.find("NoSandboxAsRoot=1"), std::string::npos);
    // The program must not switch the sandbox off on its own; it only names the setting for doing
    // so.
    EXPECT_TRUE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty());
    ASSERT_EQ(a.app.Documents().size(), 1u);
    EXPECT_EQ(a.app.Documents()[0]->doc->m_profile.GetSample(3, 3), 12345.0f);
    EXPECT_TRUE(a.app.Documents()[0]->doc->IsModified());
}

TEST(ViewTables, TheMarkTableAsTextListsEveryMarkInTraceOrder) {
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 256));
    // The position in the table is trace number times this step: 5 x 50 = 250, 17 x 50 = 850 and
    // 30 x 50 = 1500, the three rows looked for below.
    p.m_header.nStepX = 50;
    for (int t : {5, 17, 30}) {
        p.m_pTraceHeaders[size_t(t)].nMarkId = 1;
        p.m_pTraceHeaders[size_t(t)].nMarkValue = 100;
    }
    ASSERT_TRUE(p.SaveFile(TestPath("mk.gpr2")));
    App a;
    ASSERT_NE(a.Open(TestPath("mk.gpr2")), nullptr);
    // Checked before command 248 has run, because showing the label table is what enables the text
    // export.
    EXPECT_FALSE(a.Action(265)->isEnabled()) << "only with the label table shown";
    OnNextDialog<CReportCtrlDlg>([](CReportCtrlDlg*) {}, false); // the marks table window, closed unchanged
    a.Run(248);
    QueuedFileAsker asker;
    asker.answers = {TestPath("marks")};
    SetFileAsker(&asker);
    a.Run(265);
    SetFileAsker(nullptr);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].defExt, "txt");
    // The file is written in the ANSI code page, so it is converted before being compared with the
    // UTF-8 texts here.
    const std::string text = AnsiToUtf8(ReadBytes(TestPath("marks.txt")));
    EXPECT_EQ(text.rfind("Файл: " + TestPath("marks.txt") + "\r\n\r\n№:\tПозиция\tГлубина", 0), 0u) << text;
    for (const char* row : {"\r\n1\t250\t", "\r\n2\t850\t", "\r\n3\t1500\t"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

TEST(ViewTables, InTheRebarSearchTheMarkTableIsAWorkbookOfThreeColumnGroups) {
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 256));
    p.m_header.nStepX = 10;
    // 30 marks on traces 0 to 29 at a step of 10, so mark n lies at (n - 1) x 10. That is enough
    // to fill one column group and begin the next.
    for (int t = 0; t < 30; ++t) {
        p.m_pTraceHeaders[size_t(t)].nMarkId = 1;
        p.m_pTraceHeaders[size_t(t)].nMarkValue = 50 + t;
    }
    ASSERT_TRUE(p.SaveFile(TestPath("bars.gpr2")));
    App a;
    a.Run(236); // the rebar search, for the views opened from now on
    ASSERT_NE(a.Open(TestPath("bars.gpr2")), nullptr);
    QueuedFileAsker asker;
    asker.answers = {TestPath("bars")};
    SetFileAsker(&asker);
    // Run without command 248 first: in this mode the export is available at once, and it asks for
    // an xls name.
    a.Run(265);
    SetFileAsker(nullptr);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].defExt, "xls");
    const std::string check = TestPath("check.py");
    // Row 6 is the first data row and a group holds 27 marks, so mark 27 stands in row 32 at 260.
    // Mark 28 starts the second group in column 3 of row 6, and mark 30 is two rows lower at 290.
    WriteBytes(check, "import xlrd,sys\n"
                      "b=xlrd.open_workbook(sys.argv[1])\n"
                      "assert b.sheet_names()==['Steel bar distribution situatio','Sheet2'], b.sheet_names()  # 31 characters at most\n"
                      "s=b.sheet_by_index(0)\n"
                      "assert s.cell_value(0,0)=='Steel bar distribution situation table'\n"
                      "assert s.cell_value(5,3)=='NO.' and s.cell_value(5,4)=='Location (mm)'\n"
                      "assert s.cell_value(6,0)==1 and s.cell_value(6,1)==0\n"
                      "assert s.cell_value(32,0)==27 and s.cell_value(32,1)==260\n"
                      "assert s.cell_value(6,3)==28 and s.cell_value(8,3)==30 and s.cell_value(8,4)==290\n"
                      "assert s.nrows==34 and s.cell_value(33,0)=='Tips: '\n");
    // An assert that fails ends the script with a status other than 0, which fails the test;
    // Python prints the reason.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + check + " " + TestPath("bars.xls")).c_str()), 0);
}

TEST(HeaderDialog, AnOlderProfileIsEditedOnItsOwnTemplate) {
    CGPRProf old;
    ASSERT_TRUE(old.Allocate(30, 256));
    old.m_header.Er10 = 90;
    old.m_header.TimeRange = 50;
    ASSERT_TRUE(old.Save(TestPath("o.dat")));
    App a;
    a.Run(200); // new and older files stay 16-bit profiles
    CDelvora32Doc* doc = a.Open(TestPath("o.dat"));
    ASSERT_NE(doc, nullptr);
    // 0 says that the document works on its older profile, so the edits below must arrive in
    // m_oldProfile.
    ASSERT_EQ(doc->m_nLiveProfile, 0);
    OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) {
        EXPECT_EQ(d->m_nMode, 0);
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Заголовок профиля"));
        EXPECT_EQ(static_cast<QSpinBox*>(d->Control(1099))->value(), 90);
        static_cast<QSpinBox*>(d->Control(1099))->setValue(45);
        static_cast<QLineEdit*>(d->Control(1085))->setText(QString::fromUtf8("Петров"));
    });
    a.Run(32797);
    EXPECT_EQ(doc->m_oldProfile.m_header.Er10, 45);
    // The field in the older header has a fixed size and holds ANSI text, so its size is passed
    // along for the conversion.
    EXPECT_EQ(FromAnsiField(doc->m_oldProfile.m_header.Operator, sizeof doc->m_oldProfile.m_header.Operator), "Петров");
    // The undo step has the same name as for a newer profile, although another template was used.
    EXPECT_EQ(doc->GetUndoNameId(), 51942u);
}

TEST(AppFile, PageSetupWithoutADocumentWritesTheSevenValues) {
    App a;
    OnNextDialog<CPageSetupDlg>([](CPageSetupDlg* d) {
        d->m_pTop->setValue(12);
        d->m_pLeft->setValue(7);
        d->m_pFlip->setChecked(true);
        d->m_pTable->setChecked(false);
    });
    a.Run(57605);
    // The default of -1 would show a value that was not written. The program's own members are
    // checked below as well, since the settings and the running program must agree.
    EXPECT_EQ(GetProfileInt("SectView", "MarginTop", -1), 12);
    EXPECT_EQ(GetProfileInt("SectView", "MarginLeft", -1), 7);
    EXPECT_EQ(GetProfileInt("SectView", "PrintFlipDIB", -1), 1);
    EXPECT_EQ(GetProfileInt("SectView", "PrintTabel", -1), 0);
    EXPECT_EQ(a.app.m_nMarginTop, 12);
    EXPECT_TRUE(a.app.m_bPrintFlipDib);
    // Declining the factory settings keeps them.
    Messages().answers = {MsgAnswer::No};
    a.Run(1288);
    EXPECT_EQ(GetProfileInt("SectView", "MarginTop", -1), 12);
}

// The menu update loads the form library without a word; the command shows
// the form, the next hides it again.
TEST(AppCommands, TheFormLibraryIsLoadedQuietlyAtTheMenuUpdate) {
    App a;
    const std::string lib = JoinPath(ProgramDir(), "libAuxmod.so");
    // Removed first, so that the test starts without the library even if a copy is already there.
    QFile::remove(QString::fromStdString(lib));
    Messages().Clear();
    // Action() runs the menu update, which tries to load the library. The attempt fails here, yet
    // the command stays enabled so that a user can still run it and learn why.
    ASSERT_TRUE(a.Action(33108)->isEnabled());
    EXPECT_EQ(a.app.m_hFormLib, nullptr);
    EXPECT_TRUE(Messages().messages.empty()) << "the update says nothing of a missing library";
    CopyLibrary(DLV_AUXMOD_LIB, "libAuxmod.so");
    // Called only for the update it runs; the returned action is not needed.
    a.Action(33108);
    EXPECT_NE(a.app.m_hFormLib, nullptr) << "loaded at the menu update";
    a.Run(33108);
    EXPECT_TRUE(a.app.m_bFormShown);
    a.Run(33108);
    EXPECT_FALSE(a.app.m_bFormShown);
    EXPECT_TRUE(Messages().messages.empty());
    // The library is taken away again, as other tests in this file expect the program folder to be
    // without it.
    QFile::remove(QString::fromStdString(lib));
}

// A restart that cannot start the program says why and how to finish the
// change; the language stays stored and the window goes all the same.
TEST(AppOptions, ARestartThatCannotStartTheProgramSaysSo) {
    const QString lib = QString::fromStdString(JoinPath(ProgramDir(), "libDelvora32enu.so"));
    QFile::remove(lib);
    CopyLibrary(DLV_TEST_LANG_LIB, "libDelvora32enu.so");
    // Starting in Russian makes the choice of English a real change; with English already stored,
    // no restart would be tried.
    WriteProfileInt("SectView", "CurLang", 1049);
    App a;
    // Takes out the counter that App installed.
    a.app.m_restart = nullptr; // the program's own restart; its folder holds no program
    Messages().Clear();
    a.Run(261);
    EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 1033);
    // The first box says why the start failed, and the second, string 51901, tells how to finish
    // the change.
    ASSERT_EQ(Messages().messages.size(), 2u);
    EXPECT_EQ(Messages().messages[0].caption, "Error");
    EXPECT_FALSE(Messages().messages[0].text.empty());
    EXPECT_EQ(Messages().messages[1].text, LoadString(51901));
    EXPECT_FALSE(a.app.MainFrame()->isVisible());
    // Puts the language and the folder back, so that a later App does not start in English.
    WriteProfileInt("SectView", "CurLang", 1049);
    QFile::remove(lib);
}
