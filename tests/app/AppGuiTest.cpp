// The application's windows, offscreen: start-up settings, the fault guard
// at the command boundary, status-bar progress, the shared controls, child
// frame placement, opening and saving profiles, and the hand-over between
// two running programs.
#include "DialogDriver.h"
#include "FileUtil.h"
#include "CommandIds.h"
#include "CommandTarget.h"
#include "Delvora32App.h"
#include "Delvora32View.h"
#include "Delvora32Doc.h"
#include "DemoProfile.h"
#include "EventDlg.h"
#include "EventLog.h"
#include "InstanceBlock.h"
#include "ListBoxST.h"
#include "MainFrame.h"
#include "MyStatusBar.h"
#include "Paths.h"
#include "ProgressDlg.h"
#include "ProgressPane.h"
#include "IniFile.h"
#include "Settings.h"
#include "FaultGuard.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "SliderValueTips.h"
#include "SmartComboBox.h"
#include "TestEnv.h"

#include <sys/un.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dlv;
using dlv::test::Messages;

namespace {

// Single-instance handling is off so that one process can hold several application objects, even
// two at once, as the missing-file test does. The application's own message sink stays out,
// because the tests read what was reported from Messages().
CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Kept out of line and its result stored, so the division really runs.
__attribute__((noinline)) int DivideBy(volatile int d) {
    // Dividing by zero is undefined in C++; the fault tests rely on the processor trapping it, as
    // x86 does. The volatile parameter keeps the compiler from seeing the constant 0 the callers
    // pass and folding the division away.
    volatile int r = 7 / d;
    return r;
}

} // namespace

// Settings go in before InitInstance, which reads them, and are read back after close(), which
// writes them. The inner block destroys the application before the old working folder is restored.
TEST(Startup, ReadsThePlacementAndTheFolderAndWritesThePlacementOnClose) {
    const std::string folder = dlv::test::TestPath("surveys");
    ::mkdir(folder.c_str(), 0700);
    WriteProfileString("ProfSection", "GPRFolder", folder);
    WriteProfileInt("SectView", "WidthMainWindow", 700);
    WriteProfileInt("SectView", "HeightMainWindow", 500);
    WriteProfileInt("SectView", "LeftMainWindow", 30);
    WriteProfileInt("SectView", "TopMainWindow", 40);
    WriteProfileInt("SectView", "CurLang", 1033);
    // InitInstance moves the whole process into the stored GPRFolder. The old folder is kept here
    // and restored at the end, or tests that run later in the same process would start inside
    // "surveys".
    char oldCwd[4096];
    ASSERT_TRUE(::getcwd(oldCwd, sizeof oldCwd));
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, TestOptions()));
        CMainFrame* f = app.MainFrame();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), QSize(700, 500));
        // The language in use and the stored one are separate. 1033 (English) is stored, but with
        // no English library the program runs in 1049 (Russian); the setting itself must still
        // read 1033 after the window closes.
        EXPECT_EQ(app.m_nCurLang, 1049) << "no English library beside the program";
        char cwd[4096];
        ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
        EXPECT_EQ(std::string(cwd), folder);
        EXPECT_EQ(app.Documents().size(), 0u) << "a start without a file opens nothing";
        // The shared work folder is held while the program runs.
        EXPECT_EQ(::access((CDelvora32App::GetTempDir() + "0.tmp").c_str(), F_OK), 0);

        // A size different from the stored 700 by 500, so the 640 and 480 read back below can only
        // have been written by close().
        f->resize(640, 480);
        f->close();
        EXPECT_EQ(GetProfileInt("SectView", "WidthMainWindow", 0), 640);
        EXPECT_EQ(GetProfileInt("SectView", "HeightMainWindow", 0), 480);
        EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 1033) << "kept until a language command";
        app.ExitInstance();
        EXPECT_NE(::access(CDelvora32App::GetTempDir().c_str(), F_OK), 0) << "the last instance clears it";
    }
    ASSERT_EQ(::chdir(oldCwd), 0);
}

// A handler that divides by zero is run through its action, as a menu click would run it. One
// error message must come out, and a second command must still work afterwards.
TEST(Commands, AFaultInACommandIsReportedAndTheProgramGoesOn) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CMainFrame* f = app.MainFrame();
    f->AddCommand(60001, "fault", [] { (void)DivideBy(0); });
    int ran = 0;
    f->AddCommand(60002, "fine", [&] { ++ran; });
    f->Command(60001)->trigger();
    // Nothing clears the message list in this test, so the count of one also shows that start-up
    // itself reported nothing.
    ASSERT_EQ(Messages().messages.size(), 1u);
    // The Russian text means "integer division by zero". It is searched for within the message, so
    // other words around it do not matter.
    EXPECT_NE(Messages().messages[0].text.find("целочисленное деление на ноль"), std::string::npos);
    EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Error);
    f->Command(60002)->trigger();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(f->Command(cmd::kEditUndo) != nullptr);
    EXPECT_EQ(f->Command(cmd::kEditUndo)->data().toUInt(), cmd::kEditUndo) << "actions carry their ids";
}

// ReportFaults runs a callable and returns true if it finished. On a fault it drops the rest of
// the callable, shows one message and returns false. Both outcomes are tried, on the main thread
// and on a worker.
TEST(Commands, FaultsInEngineCodeAreReportedOnTheThreadThatMetThem) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    int after = 0;
    EXPECT_FALSE(ReportFaults([&] {
        (void)DivideBy(0);
        ++after;
    }));
    // Still 0: the increment behind the faulting division was skipped, so control left the
    // callable at the fault and did not resume after it.
    EXPECT_EQ(after, 0);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("целочисленное деление на ноль"), std::string::npos);
    // A worker thread (recording) meets one too: reported, and the thread goes on.
    bool workerResult = true;
    // The result starts as true, so a false afterwards must come from ReportFaults. It is read
    // only after join(), which orders the worker's write before the read.
    std::thread worker([&] { workerResult = ReportFaults([] { (void)DivideBy(0); }); });
    worker.join();
    EXPECT_FALSE(workerResult);
    // The list was not cleared since the first fault, so two means the worker added exactly one
    // message of its own.
    EXPECT_EQ(Messages().messages.size(), 2u);
    EXPECT_TRUE(ReportFaults([&] { ++after; }));
    EXPECT_EQ(after, 1);
}

// CMyStatusBar is handed no pane: it finds the one in the main frame by itself. Before an
// application with a frame exists, Begin and SetPos have nowhere to draw and return false.
TEST(StatusBarProgress, PaintsOnlyWhenTheEdgeMovesAndNothingWithoutAFrame) {
    {
        CMyStatusBar bar;
        EXPECT_FALSE(bar.Begin(10));
        EXPECT_FALSE(bar.SetPos(5));
    }
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    ProgressPane* pane = app.MainFrame()->ProgressPaneWidget();
    pane->setFixedWidth(102); // a 100-pixel inner rectangle
    // The new width has to take effect before Begin, because the pixel positions checked below
    // assume the 100-pixel inner width.
    QApplication::processEvents();
    CMyStatusBar bar;
    ASSERT_TRUE(bar.Begin(1000));
    // The fill counter is noted after Begin has painted the pane red. With a range of 1000 over
    // 100 pixels, one pixel stands for 10 units: 500 puts the edge at 50, and 505 gives 50.5,
    // which is still pixel 50. Two calls therefore add one fill, though both return true.
    const int fills = pane->m_nFills;
    EXPECT_EQ(pane->PixelAt(50, pane->height() / 2), QColor(255, 0, 0));
    EXPECT_TRUE(bar.SetPos(500));
    EXPECT_TRUE(bar.SetPos(505)); // the same pixel
    EXPECT_EQ(pane->m_nFills, fills + 1);
    EXPECT_EQ(pane->PixelAt(30, pane->height() / 2), QColor(0, 255, 0));
    EXPECT_EQ(pane->PixelAt(70, pane->height() / 2), QColor(255, 0, 0));
    // Position 200 puts the edge at pixel 20, yet pixel 40, painted green at position 500, keeps
    // its colour.
    bar.SetPos(200); // a shorter green part leaves the rest green
    EXPECT_EQ(pane->PixelAt(40, pane->height() / 2), QColor(0, 255, 0));
    // Zero is the exception to that rule: pixel 30, green until now, must turn red again.
    bar.SetPos(0);
    EXPECT_EQ(pane->PixelAt(30, pane->height() / 2), QColor(255, 0, 0));
}

// The window is resized after Create(), so a position worked out once at creation would be wrong.
// If the parent's frame equals its geometry, the 200 by 50 window belongs at x = 100 + 300 - 100 =
// 300 and y = 80 + 200 - 25 = 255.
TEST(StatusBarProgress, TheProgressWindowStaysCentredOverItsParent) {
    QWidget parent;
    parent.setGeometry(100, 80, 600, 400);
    parent.show();
    CProgressDlg dlg(&parent);
    ASSERT_TRUE(dlg.Create());
    dlg.resize(200, 50);
    QApplication::processEvents();
    const QRect pr = parent.frameGeometry();
    EXPECT_EQ(dlg.pos(), QPoint(pr.left() + pr.width() / 2 - 100, pr.top() + pr.height() / 2 - 25));
}

TEST(Controls, IconListBoxRecordsAndDisabledLines) {
    CListBoxST box;
    box.SetImageList(EventLogImages());
    box.resize(300, 200);
    box.show();
    EXPECT_EQ(box.AddString("a"), 0);
    EXPECT_EQ(box.AddString("b", 1), 1);
    EXPECT_EQ(box.GetItemData(0), 0) << "a fresh line's data is 0";
    EXPECT_EQ(box.GetItemData(5), -1);
    box.SetItemData(1, 0x20005);
    box.ReplaceString(1, "c", 2);
    // Starts at -1, so the 2 checked next must have been filled in by GetItemImage, and must be
    // the image given to ReplaceString rather than the 1 given to AddString.
    int image = -1;
    box.GetItemImage(1, image);
    EXPECT_EQ(image, 2);
    EXPECT_EQ(box.item(1)->text(), "c");
    box.SetItemDisabled(0, true);
    QSignalSpy spy(&box, &CListBoxST::lineDoubleClicked);
    // The double click goes to the viewport, because that is the widget that receives an item
    // view's mouse events and visualItemRect() gives positions in its coordinates.
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(0)).center());
    EXPECT_EQ(spy.count(), 0) << "a disabled line swallows the double click";
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(1)).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

// Four undo steps are recorded, each with its own sample value, so the value left after the double
// click tells how many steps were undone.
TEST(Controls, EventLogWindowShowsTheLinesAndJumpsOnDoubleClick) {
    CDelvora32Doc doc;
    ASSERT_TRUE(doc.m_profile.AllocTraces(1, 8, true));
    for (int i = 1; i <= 4; ++i) {
        // SaveUndo comes before the change, so each step keeps the value from before it: step 1 is
        // followed by sample 1, step 4 by sample 4.
        doc.SaveUndo(51738);
        doc.m_profile.SetSample(0, 0, float(i));
    }
    CEventDlg dlg(doc.m_pEventDlg.get(), nullptr);
    dlg.AppendDocTitle("p.gpr2");
    EXPECT_EQ(dlg.windowTitle(), "Протокол событий: p.gpr2");
    dlg.show();
    CListBoxST* list = dlg.List();
    ASSERT_EQ(list->count(), 4);
    // A line's data combines the id of its text, 51738, with a flag for its state. Undoing swaps
    // kEventDone for kEventUndone and leaves the id alone.
    EXPECT_EQ(list->GetItemData(0), int64_t(51738 | kEventDone));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(doc.m_profile.GetSample(0, 0), 2.0f) << "two steps undone";
    EXPECT_EQ(dlg.List()->GetItemData(1), int64_t(51738 | kEventUndone));
}

TEST(Controls, PostedTextLinesAppendWithoutAnImage) {
    CEventLog log(CEventLog::Owner{4, {}, {}});
    CEventDlg dlg(&log, nullptr);
    // postEvent takes ownership of the event and deletes it after delivery, so it must be created
    // with new. Nothing reaches the list until processEvents() runs, and the two texts arrive in
    // the order they were posted.
    QCoreApplication::postEvent(&dlg, new EventTextEvent("Связь установлена"));
    QCoreApplication::postEvent(&dlg, new EventTextEvent("Запись"));
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.List()->count(), 2);
    EXPECT_EQ(dlg.List()->item(1)->text(), "Запись") << "appended at the end";
    // Starts at 0, a possible image index, so the -1 for "no image" must come from the list box.
    int image = 0;
    dlg.List()->GetItemImage(1, image);
    EXPECT_EQ(image, -1);
    EXPECT_EQ(dlg.List()->currentRow(), 1);
    // This log's owner has no undo callbacks. Jumping to a line must then be harmless and leave
    // its data at 0, with no done or undone flag.
    log.Jump(0);
    EXPECT_EQ(log.Lines()[0].data, 0u) << "no undo for the acquisition window's log";
}

// The brightness slider runs backwards: its maximum gives 0 and its minimum 999, and the copy
// follows along. Contrast is taken over unchanged, sign included, and is also shown in its edit
// field.
TEST(Controls, SlidersAndTheScriptComboHistory) {
    CSlideToolBar bar;
    bar.m_sliderBrightness->setValue(bar.m_sliderBrightness->maximum());
    EXPECT_EQ(bar.m_nBrightness, 0);
    bar.m_sliderBrightness->setValue(bar.m_sliderBrightness->minimum());
    EXPECT_EQ(bar.m_nBrightness, 999);
    EXPECT_EQ(bar.m_nBrightnessCopy, 999);
    bar.m_sliderContrast->setValue(-120);
    EXPECT_EQ(bar.m_nContrast, -120);
    EXPECT_EQ(bar.m_editContrast->text(), "-120");

    CSmartComboBox combo;
    combo.AddToHistory("Filter");
    combo.AddToHistory("Gain");
    // History entries that differ only in case count as one. "FILTER" takes the place of "Filter"
    // at index 0 with the new spelling, so the count stays at 2. An empty text is refused with -1.
    EXPECT_EQ(combo.AddToHistory("FILTER"), 0);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "FILTER");
    EXPECT_EQ(combo.AddToHistory(""), -1);
}

// Two frames start out following the client area's width. One is then resized directly, and only
// the other may follow the next change of the main window.
TEST(ChildFrames, OpenBelowTheActiveOneAndFollowTheClientUntilResizedByHand) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CMainFrame* f = app.MainFrame();
    f->resize(900, 700);
    QApplication::processEvents();
    CSizeFrame* a = f->AddFrame(new QLabel("a"), "a");
    // The place of a new frame depends on the active one, so "a" is activated explicitly before
    // "b" is added.
    f->MdiArea()->setActiveSubWindow(a);
    CSizeFrame* b = f->AddFrame(new QLabel("b"), "b");
    EXPECT_EQ(a->width(), f->MdiArea()->viewport()->width());
    EXPECT_GT(b->y(), a->y()) << "one caption lower than the active window";
    EXPECT_TRUE(a->m_bFollowClient);
    // Any resize that does not come from the frame's own following counts as done by hand and
    // clears m_bFollowClient. That is why 300 survives the wider main window below.
    a->resize(300, 200); // by hand
    EXPECT_FALSE(a->m_bFollowClient);
    f->resize(1000, 700);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(b->width(), f->MdiArea()->viewport()->width());
    EXPECT_EQ(a->width(), 300);
    // Tiling overrides a size set by hand: "a" no longer follows the client, but still gets half
    // its width.
    f->TileFrames(true);
    EXPECT_EQ(a->width(), f->MdiArea()->viewport()->width() / 2);
}

#ifdef DLV_HAVE_PROFILE_FILE

namespace {

// Uses EXPECT rather than ASSERT, since the fatal checks of GoogleTest work only in functions
// returning void. A failure is charged to the calling test, and the path is returned all the same.
std::string MakeProfileFile(const std::string& name, int traces, int samples) {
    CF4Profile p(false);
    EXPECT_TRUE(MakeDemoProfile(p, traces, samples));
    const std::string path = dlv::test::TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

} // namespace

// Start-up changes into the stored profile folder, so a relative name from the command line has to
// be resolved against the start folder first. The file exists only in "start"; looked up in
// "profiles" it would not be found.
TEST(Startup, AFileNamedRelativeToTheStartFolderOpensThoughTheProfileFolderIsElsewhere) {
    const std::string folder = dlv::test::TestPath("profiles");
    const std::string start = dlv::test::TestPath("start");
    ::mkdir(folder.c_str(), 0700);
    ::mkdir(start.c_str(), 0700);
    WriteProfileString("ProfSection", "GPRFolder", folder);
    const std::string made = MakeProfileFile("line.gpr2", 40, 128);
    // Moved rather than copied, so no second "line.gpr2" is left that could be opened by mistake.
    ASSERT_EQ(::rename(made.c_str(), (start + "/line.gpr2").c_str()), 0);
    char oldCwd[4096];
    ASSERT_TRUE(::getcwd(oldCwd, sizeof oldCwd));
    ASSERT_EQ(::chdir(start.c_str()), 0);
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({"line.gpr2"}, TestOptions()));
        ASSERT_EQ(app.Documents().size(), 1u);
        EXPECT_EQ(app.Documents()[0]->doc->GetPathName(), start + "/line.gpr2");
        EXPECT_TRUE(app.CloseAllDocuments());
    }
    ASSERT_EQ(::chdir(oldCwd), 0);
}

TEST(ProfileFiles, OpeningMakesADocumentWithTheCounts) {
    const std::string path = MakeProfileFile("p.gpr2", 120, 200);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    ASSERT_EQ(app.Documents().size(), 1u);
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    EXPECT_EQ(doc->m_nTraceCount, 120);
    EXPECT_EQ(doc->m_nSampleCount, 200);
    EXPECT_EQ(doc->m_nLiveProfile, 1);
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_EQ(app.MainFrame()->Pane(3)->text(), "0s");
    EXPECT_EQ(GetProfileString("Recent File List", "File1", ""), path);
    // Opening the same file again activates it.
    EXPECT_EQ(app.OpenDocumentFile(path), doc);
    EXPECT_EQ(app.Documents().size(), 1u);
    // The child frame shows the profile view of this document, drawn.
    auto* view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument(), doc);
    EXPECT_FALSE(view->m_image.isNull());
    // The view's commands in the main frame's menu act on it.
    QAction* graph = app.MainFrame()->Command(viewcmd::kGraphMode);
    ASSERT_NE(graph, nullptr);
    // View commands go to the active window's view, so this document's frame must be active before
    // the action is triggered.
    app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
    // The mode is compared with its earlier value, so the check holds whichever mode the view
    // starts in.
    const bool before = view->m_bGraphMode;
    graph->trigger();
    EXPECT_NE(view->m_bGraphMode, before);
    // Enabled and checked states are refreshed by UpdateCommands, so the action is compared with
    // the view only after this call.
    app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(graph->isEnabled());
    EXPECT_EQ(graph->isChecked(), view->m_bGraphMode);
}

namespace {

// A document of a template of its own that carries "Save" and one command.
class FakeDoc : public CDocument, public CmdTargetOf<FakeDoc> {
public:
    static const CommandTable<FakeDoc>& Commands() {
        // Built once, on the first call, and shared by all objects of the class. Save has no
        // update handler; command 60020 has one, which ticks it once it has run at least once.
        static const CommandTable<FakeDoc> table = {
            {cmd::kFileSave, &FakeDoc::OnSave},
            {60020, &FakeDoc::OnOwn, &FakeDoc::OnUpdateOwn},
        };
        return table;
    }
    void OnSave() { ++saves; }
    void OnOwn() { ++own; }
    void OnUpdateOwn(CCmdUI& ui) { ui.SetCheck(own > 0); }
    int saves = 0, own = 0;
};

QStringList MenuTitles(QMainWindow* w) {
    QStringList t;
    // QAction::text() returns a copy, so stripping the '&' that marks the shortcut letter leaves
    // the menu itself untouched.
    for (QAction* a : w->menuBar()->actions())
        t << a->text().remove(QLatin1Char('&'));
    return t;
}

} // namespace

// Two kinds of document are opened, with menu 129 for profiles and 128 for the ".fake" kind, which
// is also the frame's own menu. Switching between their windows must change both the menu and the
// object that receives a command.
TEST(Commands, MenusFollowTheActiveDocumentKindAndCommandsGoToTheFirstTargetCarryingThem) {
    const std::string path = MakeProfileFile("menus.gpr2", 30, 64);
    const std::string other = dlv::test::TestPath("a.fake");
    dlv::test::WriteBytes(other, "x");
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CMainFrame* f = app.MainFrame();
    EXPECT_EQ(f->CurrentMenuId(), 128u);
    EXPECT_FALSE(MenuTitles(f).contains("Правка")) << "no Edit menu without a document";
    FakeDoc* fake = nullptr;
    app.RegisterTemplate({128, {".fake"}, [&](const std::string& p) {
                              OpenedDocument d;
                              auto doc = std::make_unique<FakeDoc>();
                              doc->SetPathName(p);
                              // The raw pointer is taken before the move, which leaves doc empty.
                              // The opened document owns the object, so the pointer may be used
                              // only until CloseAllDocuments() below.
                              fake = doc.get();
                              d.doc = std::move(doc);
                              d.view = new QWidget;
                              return d;
                          }});

    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    EXPECT_EQ(f->CurrentMenuId(), 129u);
    EXPECT_TRUE(MenuTitles(f).contains("Правка"));
    QAction* graph = f->Command(viewcmd::kGraphMode);
    ASSERT_NE(graph, nullptr);
    auto* view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
    const bool before = view->m_bGraphMode;
    graph->trigger();
    EXPECT_NE(view->m_bGraphMode, before) << "a view command reaches the active view";

    // Another kind's window: its menu, its document before the frame.
    ASSERT_NE(app.OpenDocument(other), nullptr);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(f->CurrentMenuId(), 128u);
    f->UpdateCommands();
    // Neither FakeDoc's table nor its plain QWidget view lists this command. The same action
    // worked a moment ago, while the profile window was active.
    EXPECT_FALSE(graph->isEnabled()) << "no target carries the view's command here";
    f->Command(cmd::kFileSave)->trigger();
    EXPECT_EQ(fake->saves, 1) << "the document takes precedence over the frame";
    // Run by its id alone: no action was added for 60020 here, so it reaches OnOwn through
    // FakeDoc's command table.
    f->RunCommand(60020);
    EXPECT_EQ(fake->own, 1);

    app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
    EXPECT_EQ(f->CurrentMenuId(), 129u);
    EXPECT_TRUE(app.CloseAllDocuments());
    QApplication::processEvents();
    EXPECT_EQ(f->CurrentMenuId(), 128u) << "the frame's own menu once the last window closed";
}

TEST(NewUser, EveryEventLogLineCarriesItsText) {
    const std::string path = std::string(DLV_SOURCE_DIR) + "/samples/demo.gpr2";
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    ASSERT_EQ(app.Documents().size(), 1u);
    app.MainFrame()->RunCommand(cmd::kViewEventLog);
    CEventDlg* dlg = app.Documents()[0]->eventDlg;
    ASSERT_NE(dlg, nullptr);
    CListBoxST* list = dlg->List();
    // More than 10 characters are asked of each line after trimming, so a line that holds only
    // blanks or a short stub fails.
    for (int i = 0; i < list->count(); ++i)
        EXPECT_GT(list->item(i)->text().trimmed().size(), 10) << "line " << i << ": " << list->item(i)->text().toStdString();
}

// Two failures are provoked, a load of 600 bytes that are no profile and a save to an impossible
// path. Each message must name the path concerned, and the save must also give the system's
// reason.
TEST(NewUser, FileErrorsNameTheFileAndTheReason) {
    const std::string corrupt = dlv::test::TestPath("garbled.gpr2");
    dlv::test::WriteBytes(corrupt, std::string(600, 'z'));
    const std::string good = MakeProfileFile("fine.gpr2", 20, 64);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    Messages().Clear();
    EXPECT_EQ(app.OpenDocumentFile(corrupt), nullptr);
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_NE(Messages().messages.back().text.find(corrupt), std::string::npos) << Messages().messages.back().text;

    CDelvora32Doc* doc = app.OpenDocumentFile(good);
    ASSERT_NE(doc, nullptr);
    // A folder that cannot exist: its parent is a file.
    const std::string target = good + "/copy.gpr2";
    // The callback supplies the "Save As" path, so no file dialog has to be driven. The path runs
    // through a regular file, which the system refuses with ENOTDIR.
    app.m_savePathAsker = [&](unsigned, const std::string&) { return target; };
    Messages().Clear();
    EXPECT_FALSE(app.SaveDocument(doc, true));
    ASSERT_FALSE(Messages().messages.empty());
    const std::string& text = Messages().messages.back().text;
    EXPECT_NE(text.find(target), std::string::npos) << text;
    EXPECT_NE(text.find(dlv::ErrnoText(ENOTDIR)), std::string::npos) << text;
}

TEST(NewUser, AFirstStartWithFoldersThatCannotBeWrittenSaysOnceWhatItCouldNotWrite) {
    // Folders whose parent is a file: nothing can be made there, whoever runs the test.
    const std::string blocker = dlv::test::TestPath("blocker");
    dlv::test::WriteBytes(blocker, "x");
    ::setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);
    ::setenv("DELVORA_PROGRAM_DIR", (blocker + "/program").c_str(), 1);
    // Only the settings and program folders are blocked. The profile goes to the test's own
    // folder, which can still be written, so opening it must succeed.
    const std::string profile = MakeProfileFile("first.gpr2", 30, 64);

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    app.MainFrame()->show();
    Messages().Clear();
    CDelvora32Doc* doc = app.OpenDocumentFile(profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_nTraceCount, 30);
    // Several idle moments try to write the settings; the user hears of it once.
    const auto named = [] {
        int n = 0;
        for (const auto& m : Messages().messages)
            if (m.text.find(AppSettingsPath()) != std::string::npos) {
                ++n;
                EXPECT_NE(m.text.find(dlv::ErrnoText(ENOTDIR)), std::string::npos) << m.text;
            }
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return named() > 0; }, 60000)) << "no idle moment tried to write";
    app.MainFrame()->MdiArea()->closeAllSubWindows();
    // More idle moments, no more messages: every repeating timer of the frame
    // (its idle timer among them) runs a few more times.
    std::map<QTimer*, int> moments;
    // Only active repeating timers that are direct children of the frame are followed. Three
    // timeouts of each then prove that further idle moments have passed, without relying on a
    // fixed delay.
    for (QTimer* t : app.MainFrame()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (t->isActive() && !t->isSingleShot()) {
            moments[t] = 0;
            QObject::connect(t, &QTimer::timeout, [&moments, t] { ++moments[t]; });
        }
    ASSERT_FALSE(moments.empty()) << "the frame has no idle timer";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(moments.begin(), moments.end(), [](const auto& m) { return m.second >= 3; });
    }, 60000));
    EXPECT_EQ(named(), 1);
    // The same rule for the program's options file: both writes fail and return false, but
    // together they add one message. It is counted apart, because named() looks only for the
    // settings path.
    EXPECT_FALSE(WritePrivateProfileString("Ethernet", "Port", "1", "DlvOptions.ini"));
    EXPECT_FALSE(WritePrivateProfileString("Ethernet", "Port", "2", "DlvOptions.ini"));
    int program = 0;
    for (const auto& m : Messages().messages)
        program += m.text.find(UserIniPath("DlvOptions.ini")) != std::string::npos;
    EXPECT_EQ(program, 1);
}

TEST(NewUser, SlidersShowTheirValueWhileDragged) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    app.MainFrame()->show();
    auto* slider = app.MainFrame()->SlideBar()->findChild<QSlider*>("slider1427");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame(), 60000));
    // A click 3 pixels from the right end moves the slider. The test does not assume which value
    // results and compares the tip with whatever the slider then holds.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
    // The result of the wait is not checked here; the comparison that follows fails with both
    // texts shown if the tip never appeared.
    QTest::qWaitFor([&] { return QToolTip::text() == QString::number(slider->value()); }, 60000);
    EXPECT_EQ(QToolTip::text(), QString::number(slider->value()));
    EXPECT_EQ(SliderValueTips::TipText(slider), QString::number(slider->value()));
    // With an accessible name the tip becomes "name: value"; without one it is the bare number, as
    // checked just before.
    slider->setAccessibleName("Яркость");
    EXPECT_EQ(SliderValueTips::TipText(slider), "Яркость: " + QString::number(slider->value()));
}

// The set-up dialog opens from inside the port chooser, and both are modal. Each handler must be
// registered before the step that opens its dialog, since that step does not return until the
// dialog is closed.
TEST(Commands, PortChoiceOfTheEthernetKindOpensItsSetUpAndOkWritesTheLinkOptions) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    QAction* port = app.MainFrame()->Command(cmd::kSetPort);
    ASSERT_NE(port, nullptr);
    app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(port->isEnabled());
    // The port chooser, with the stored Ethernet kind; its options button opens the set-up.
    bool shown = false;
    // Builds a condition that accepts a window only if it is a modal QDialog with the given title,
    // so other windows shown meanwhile do not use up the handler.
    const auto titled = [](const QString& title) {
        return [title](QWidget* w) { return w->isModal() && qobject_cast<QDialog*>(w) && w->windowTitle() == title; };
    };
    dlv::test::OnNextShown(titled("Выберите порт"), [&](QWidget* w) {
        auto* chooser = qobject_cast<QDialog*>(w);
        auto* options = chooser->findChild<QPushButton*>("1248");
        ASSERT_TRUE(options && options->isEnabled()) << "the stored link kind is Ethernet by default";
        dlv::test::OnNextShown(titled("Настройка Ethernet соединения"), [&](QWidget* w) {
            auto* d = qobject_cast<QDialog*>(w);
            if (d->objectName().isEmpty()) {
                shown = true;
                d->findChild<QSpinBox*>("1252")->setValue(1500);
            }
            d->accept();
        });
        // Returns once the handler above has accepted the set-up. Only then is the chooser itself
        // accepted, which lets port->trigger() return.
        options->click();
        chooser->accept();
    });
    port->trigger();
    EXPECT_TRUE(shown);
    // Opened as binary because the checks include the "\r\n" line ends. The port typed in as 1500
    // must reach both this file and the program's own settings.
    std::ifstream options(UserIniPath("DlvOptions.ini"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(options)), {});
    EXPECT_NE(text.find("port pc = 1500\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ip radar = 10.0.0.200\r\n"), std::string::npos) << "the stored radar address";
    EXPECT_EQ(GetProfileInt("Communication settings", "ProgramUDPPort", 0), 1500);
}

TEST(NewUser, QtsOwnButtonsAndDialogsSpeakTheInterfaceLanguage) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    // A new box is made for each call, so its button text is looked up under the translation in
    // force at that moment.
    auto buttonText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(buttonText(), "Отмена") << "Russian by default";
    CDelvora32App::InstallQtTranslations(1033);
    EXPECT_EQ(buttonText(), "Cancel") << "the language changes, Qt's texts follow";
    // Translators belong to the one QApplication all tests share, so switching back also leaves
    // Russian in place for tests that run later in the process.
    CDelvora32App::InstallQtTranslations(1049);
    EXPECT_EQ(buttonText(), "Отмена");
}

TEST(NewUser, TheOpenDialogListsTheProfileFiles) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    QStringList filters;
    // The dialog is read back while it is up, then closed.
    dlv::test::OnNextModalOf<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        d->reject();
    });
    app.MainFrame()->RunCommand(cmd::kFileOpen);
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters[0], "Delvora32 Files (*.gpr2 *.gpr *.gprx)");
}

TEST(Startup, DataOutWithoutAFileOpensTheRecordedOrANewProfileInAWindow) {
    // The acquisition subsystem records; here a recorder of five traces stands in for the radar.
    int recorded = 0;
    // The hook is static and so shared by every document. Its return value says whether something
    // was recorded: true opens the five traces, false in the second half leads to an empty new
    // profile.
    CDelvora32Doc::s_recordFromRadar = [&](CDelvora32Doc& d) {
        ++recorded;
        d.m_profile.SetStorage(false);
        return d.m_profile.AllocTraces(5, 32, true);
    };
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({"/DataOut"}, TestOptions()));
        EXPECT_EQ(recorded, 1);
        ASSERT_EQ(app.Documents().size(), 1u);
        EXPECT_EQ(app.Documents()[0]->doc->m_nTraceCount, 5);
        EXPECT_NE(app.Documents()[0]->frame, nullptr);
    }
    // Nothing recorded (no radar): the program stays up with a new profile of
    // the header defaults and no data.
    CDelvora32Doc::s_recordFromRadar = [](CDelvora32Doc&) { return false; };
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({"/DataOut"}, TestOptions()));
        ASSERT_EQ(app.Documents().size(), 1u);
        CDelvora32Doc* doc = app.Documents()[0]->doc.get();
        // The expected count comes from the new profile's own header, so the check does not depend
        // on what the default is.
        EXPECT_EQ(doc->m_nTraceCount, doc->m_profile.m_header.nTraces);
        for (int t = 0; t < doc->m_nTraceCount; ++t)
            ASSERT_EQ(doc->m_profile.GetSample(t, 0), 0.0f);
        EXPECT_EQ(doc->GetPathName(), "");
        ASSERT_NE(app.Documents()[0]->frame, nullptr);
        // grab() renders the frame into a pixmap, which runs the painting code on a profile
        // without data. The picture itself is not compared.
        app.Documents()[0]->frame->grab();
        EXPECT_TRUE(app.MainFrame()->isVisible());
    }
    // The hook must be reset: it is static and outlives this test, and any later "/DataOut" start
    // would otherwise still find it.
    CDelvora32Doc::s_recordFromRadar = nullptr;
}

TEST(Commands, SubtractingAProfileSaysWhatItDoesInTheStatusBar) {
    const std::string path = MakeProfileFile("s.gpr2", 10, 32);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    QAction* a = app.MainFrame()->Command(32880);
    ASSERT_NE(a, nullptr);
    // The tip says that the chosen profile is subtracted from the current one sample by sample and
    // the excess is cut off. A QMainWindow shows an action's status tip in its status bar while
    // the pointer rests on it.
    EXPECT_EQ(a->statusTip().toStdString(), "Вычесть выбранный профиль из текущего по отсчетно, излишки обрезать");
}

TEST(ProfileFiles, SaveAsGprAndGpr2RoundTrips) {
    const std::string path = MakeProfileFile("src.gpr2", 50, 128);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    CDelvora32Doc* doc = app.OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    doc->SaveUndo(0);
    // 1234.5 can be held exactly in a float, so the comparison after loading may be exact. The
    // sample at (3, 20) is checked as well, to cover data that was not touched here.
    doc->m_profile.SetSample(7, 9, 1234.5f);
    // Each format is written and then loaded into a separate profile object, so the check reads
    // the file and not the document's memory. The document takes on the new path each time, so the
    // second pass saves from ".gpr" to ".gpr2".
    for (const char* ext : {".gpr", ".gpr2"}) {
        const std::string target = dlv::test::TestPath(std::string("out") + ext);
        app.m_savePathAsker = [&](unsigned, const std::string&) { return target; };
        ASSERT_TRUE(app.SaveDocument(doc, true)) << ext;
        EXPECT_EQ(doc->GetPathName(), target);
        EXPECT_FALSE(doc->IsModified());
        CF4Profile back(false);
        ASSERT_TRUE(back.LoadFile(target)) << ext;
        EXPECT_EQ(back.m_header.nTraces, 50);
        EXPECT_EQ(back.m_header.nSamples, 128);
        EXPECT_EQ(back.GetSample(7, 9), 1234.5f) << ext;
        EXPECT_EQ(back.GetSample(3, 20), doc->m_profile.GetSample(3, 20)) << ext;
    }
    // "Save As" with a .dat name writes .gpr2 beside it.
    const std::string dat = dlv::test::TestPath("a.dat");
    app.m_savePathAsker = [&](unsigned, const std::string&) { return dat; };
    ASSERT_TRUE(app.SaveDocument(doc, true));
    EXPECT_EQ(doc->GetPathName(), dlv::test::TestPath("a.gpr2"));
    // The path typed in must not exist: the extension was replaced, and no ".dat" file was written
    // along the way.
    EXPECT_NE(::access(dat.c_str(), F_OK), 0);
}

// A missing file, a garbled one and a folder must each give nullptr and leave neither a document
// nor a child window behind.
TEST(ProfileFiles, MissingOrCorruptFilesShowTheMessageAndOpenNothing) {
    const std::string corrupt = dlv::test::TestPath("bad.gpr2");
    dlv::test::WriteBytes(corrupt, std::string(600, 'z'));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, TestOptions()));
    EXPECT_EQ(app.OpenDocumentFile(dlv::test::TestPath("none.gpr2")), nullptr);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_NE(Messages().messages[0].text.find("none.gpr2"), std::string::npos);
    Messages().Clear();
    EXPECT_EQ(app.OpenDocumentFile(corrupt), nullptr);
    EXPECT_TRUE(Messages().Contains("Непредусмотренный формат файла"));
    EXPECT_EQ(app.OpenDocumentFile(dlv::test::TestDir()), nullptr) << "a folder is no file";
    EXPECT_EQ(app.Documents().size(), 0u);
    EXPECT_TRUE(app.MainFrame()->MdiArea()->subWindowList().isEmpty());
    // A missing file named on the command line ends start-up.
    CDelvora32App second;
    // Runs while the first application object still exists, which TestOptions() allows by turning
    // single-instance handling off.
    EXPECT_FALSE(second.InitInstance({QString::fromStdString(dlv::test::TestPath("none.gpr2"))}, TestOptions()));
}

// A tip is a verb followed by the text of the step that would be undone or redone, and it is empty
// when there is none. The limit of 79 characters covers the whole tip, verb included.
TEST(ProfileFiles, UndoTooltipsNameTheStepAndAreCutTo79Characters) {
    const std::string path = MakeProfileFile("t.gpr2", 10, 64);
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
    CDelvora32Doc* doc = app.Documents()[0]->doc.get();
    app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
    EXPECT_EQ(app.MainFrame()->UndoRedoTip(cmd::kEditUndo), "");
    doc->SaveUndo(51738);
    EXPECT_EQ(app.MainFrame()->UndoRedoTip(cmd::kEditUndo), "Отменить целочисленное деление на ноль");
    doc->SaveUndo(32968); // a long text
    const QString tip = app.MainFrame()->UndoRedoTip(cmd::kEditUndo);
    EXPECT_EQ(tip.size(), 79);
    EXPECT_TRUE(tip.startsWith("Отменить Ваш процессор"));
    // Undoes the latest step, 32968. That step moves to the redo side, so its text now follows
    // "Повторить" (redo) instead of "Отменить" (undo).
    doc->OnEditUndo();
    EXPECT_TRUE(app.MainFrame()->UndoRedoTip(cmd::kEditRedo).startsWith("Повторить Ваш процессор"));
}

// The programs started here carry the test's own instance key: a Delvora32
// of the same user running beside the suite is not theirs.
TEST(SingleInstance, ASecondStartHandsItsFileToTheFirstAndEnds) {
    ASSERT_NE(std::getenv("DELVORA_INSTANCE_KEY"), nullptr);
    const std::string path = MakeProfileFile("handed.gpr2", 20, 64);
    // The test's own pending settings go to the shared file now: written
    // later, from this process's older copy, they would take away what the
    // program wrote there meanwhile.
    FlushAppSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(DLV_PROGRAM_PATH, {});
    ASSERT_TRUE(first.waitForStarted(60000));
    // Worked out in this process but valid for the started programs too, since they inherit the
    // environment with the same instance key.
    const std::string sock = InstanceBlock::SocketPath();
    // Strictly less, because the path's closing zero must fit into sun_path as well.
    ASSERT_LT(sock.size(), sizeof(sockaddr_un::sun_path)) << "the test's folder lies too deep for a local socket";
    // Deadlines that only catch a hang: a program starting on a loaded machine is slow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::access(sock.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::access(sock.c_str(), F_OK), 0) << "the first instance listens";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(DLV_PROGRAM_PATH, {QString::fromStdString(path)});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second start ends at once";
    EXPECT_EQ(second.exitCode(), 0);

    // The first opened it: its recent-file list names the file.
    std::string recent;
    while (std::chrono::steady_clock::now() < deadline) {
        // Read alone: a look at the program's settings writes nothing back.
        recent = IniFile(AppSettingsPath()).GetString("Recent File List", "File1", "");
        if (recent == path)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(recent, path);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Asks the program to end and gives it 3 seconds before it is killed. The last wait collects
    // the process, so none is still running when the QProcess object is destroyed.
    first.terminate();
    if (!first.waitForFinished(3000)) {
        first.kill();
        first.waitForFinished(3000);
    }
}

#endif // DLV_HAVE_PROFILE_FILE

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when this object is built, so the variable must be set before it. It
    // has to exist before any widget and outlive all the tests, each of which builds its own
    // application object on top of it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
