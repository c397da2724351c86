/*
 * Builds the main window and decides, for a command id, which code runs and whether its menu line
 * and button are enabled. Two maps keyed by id carry this: m_actions holds what the user clicks,
 * m_commands the frame's own handlers, and both RunCommand and UpdateCommands ask the active view
 * and document before falling back to the second. OnCreate must register the commands before menus
 * and toolbars are made, since those look up actions by id. BuildMenus then lays the same actions
 * out anew whenever a document window with another menu id becomes active. A timer repeats the
 * update between events.
 */
#include "MainFrame.h"
#include "CStartDlg.h"

#include "Delvora32View.h"

#include "AppSettings.h"
#include "CommandIds.h"
#include "CommandTarget.h"
#include "Delvora32DocL.h"
#include "Delvora32App.h"
#include "QtStringTable.h"
#include "ScanCommand.h"
#include "Delvora32Doc.h"
#include "FileUtil.h"
#include "InstanceBlock.h"
#include "MenuTables.h"
#include "MessageSink.h"
#include "StrFormat.h"
#include "Codepage.h"
#include "ProgressPane.h"
#include "RecentFileList.h"
#include "SeException.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "StringTable.h"
#include "ToolBarWithCombo.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <unistd.h>

namespace dlv {
namespace {

// The string ids of the status-bar prompts of the commands that have one besides their menu text.
unsigned CommandPrompt(unsigned id) {
    // 0 means no separate prompt, and BuildMenus then leaves the action's status tip as it is.
    switch (id) {
    case 32880: return 70000;
    case 33118: return 70001;
    case 33108: return 67500;
    default: return 0;
    }
}

// "Назад\tCtrl+Z" -> the shortcut after the tab.
QKeySequence ShortcutOf(const QString& text) {
    // In the example above the tab is at index 5, so mid(6) yields "Ctrl+Z". Text without a tab
    // gives an empty sequence, which callers take as "no shortcut here".
    const int tab = text.indexOf('\t');
    return tab < 0 ? QKeySequence() : QKeySequence(text.mid(tab + 1));
}

} // namespace

// app must not be null, because OnCreate already asks it for the active document and the scripts.
// block may be null; then no running instance is announced and OnHandOver reads no path.
CMainFrame::CMainFrame(CDelvora32App* app, InstanceBlock* block) : m_pApp(app), m_pBlock(block) {
    // Placement from the settings before the window exists.
    const WindowPlacement p = ReadMainWindowPlacement();
    // move() places the outer frame while resize() sets the inner size. closeEvent stores the same
    // mixture, so the window does not drift by the border width from one run to the next.
    move(p.left, p.top);
    resize(p.width, p.height);
    OnCreate();
}

// The progress pane is a child and dies with this window, so the global pointer to it is cleared
// first. The comparison leaves alone a pane that someone else has registered since.
CMainFrame::~CMainFrame() {
    if (MainProgressPane() == m_pProgressPane)
        SetMainProgressPane(nullptr);
}

// The order matters: the MDI area comes first because every command update asks it for the active
// window, then the commands, then the menus and bars that use their actions.
void CMainFrame::OnCreate() {
    setWindowTitle(LoadQString(128));
    setAcceptDrops(true);
    m_pMdi = new QMdiArea(this);
    m_pMdi->setObjectName("mdiClient");
    // The filter lets eventFilter see the area's resizes, from which the document windows are made
    // to follow the client size.
    m_pMdi->installEventFilter(this);
    setCentralWidget(m_pMdi);

    // Must precede BuildMenus and the toolbars: Command() returns null for an id not yet
    // registered, and the icon calls below use its result unchecked.
    RegisterFrameCommands();
#ifdef DLV_APP_TEST_COMMANDS
    AddCommand(cmd::kTestFault, LoadQString(63511), [] {
        // volatile keeps the compiler from working out or dropping the division, so it is left to
        // run time, inside the fault guard.
        volatile int zero = 0;
        volatile int r = 1 / zero;
        (void)r;
    });
#endif
    BuildMenus(128);
    connect(m_pMdi, &QMdiArea::subWindowActivated, this, &CMainFrame::OnFrameActivated);

    // Main toolbar (128) with the script combo in place of button 234.
    m_pToolBar = new CToolBarWithCombo(this);
    // saveState() identifies toolbars by object name, so each bar has a fixed one; renaming a bar
    // would detach it from the layout already stored.
    m_pToolBar->setObjectName("toolBar128");
    m_pToolBar->setWindowTitle(LoadQString(63512));
    Command(cmd::kFileOpen)->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    Command(cmd::kFileSave)->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    Command(cmd::kEditUndo)->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    Command(cmd::kEditRedo)->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    for (unsigned id : {cmd::kFileOpen, cmd::kFileSave})
        m_pToolBar->addAction(Command(id));
    m_pToolBar->addSeparator();
    m_pToolBar->addAction(Command(cmd::kEditUndo));
    m_pToolBar->addAction(Command(cmd::kEditRedo));
    m_pToolBar->addSeparator();
    if (!m_pToolBar->CreateCombo(nullptr))
        return;
    FillScriptCombo();
    // Both callbacks read the script list when called, not now, so a later rescan is seen. The
    // index given to loadScript must be from 0 to scriptCount() - 1, as it goes straight into the
    // path list.
    m_pToolBar->scriptCount = [this] { return static_cast<int>(m_pApp->m_scriptPaths.size()); };
    m_pToolBar->loadScript = [this](int i) {
        std::string why;
        const std::string& path = m_pApp->m_scriptPaths[size_t(i)];
        if (!m_pApp->m_script.Load(path, &why))
            ShowMessage(StrFormat("The script %s cannot be used: %s.", path.c_str(), why.c_str()), {},
                        MsgIcon::Warning, MsgButtons::Ok);
    };
    // The view class reaches the combo through these static functions and so needs no pointer to
    // the frame.
    CDelvora32View::s_fillScriptCombo = [this] { FillScriptCombo(); };
    CDelvora32View::s_selectScriptCombo = [this](const std::string& title) {
        // MatchFixedString compares the whole title without regard to case. A title that is not in
        // the list gives -1 and leaves the current choice alone.
        const int i = m_pToolBar->m_wndCombo.findText(QString::fromStdString(title), Qt::MatchFixedString);
        if (i >= 0)
            m_pToolBar->m_wndCombo.setCurrentIndex(i);
    };
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    // The processing toolbar (308): its buttons are the profile view's commands.
    m_pProcBar = new QToolBar(this);
    m_pProcBar->setObjectName("toolBar308");
    addToolBar(Qt::LeftToolBarArea, m_pProcBar);

    m_pSlideBar = new CSlideToolBar(this);
    m_pSlideBar->setObjectName("toolBar305");
    m_pSlideBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea | Qt::LeftToolBarArea);
    // The break starts a new row, so the slide bar sits under the main toolbar and not beside it.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_pSlideBar);
    // The bar's reset buttons; the active profile view carries them out.
    for (unsigned id : {32897u, 32895u, 32896u}) {
        // The string has two parts split by a newline: "Reset the gain\nGain" would give the
        // status tip "Reset the gain" and the button text "Gain". ActionFor sets the whole string
        // as text, hence the second setText.
        const QString prompt = LoadQString(id);
        QAction* a = ActionFor(id, id);
        a->setStatusTip(prompt.section('\n', 0, 0));
        a->setText(prompt.section('\n', 1));
        m_pSlideBar->addAction(a);
    }

    // Status bar: message, CAPS, NUM, SCRL; the last pane carries the progress.
    auto* sb = statusBar();
    m_panes[0] = new QLabel(this);
    // Stretch 1 gives this pane the spare width. The others are permanent widgets, which temporary
    // status messages do not cover.
    sb->addWidget(m_panes[0], 1);
    const char* names[] = {"CAP", "NUM"};
    // Pane 0 has no caption, so the names are shifted by one: pane 1 shows names[0] and pane 2
    // shows names[1].
    for (int i = 1; i < 3; ++i) {
        m_panes[i] = new QLabel(names[i - 1], this);
        m_panes[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        sb->addPermanentWidget(m_panes[i]);
    }
    m_pProgressPane = new ProgressPane(this);
    m_pProgressPane->setObjectName("progressPane");
    sb->addPermanentWidget(m_pProgressPane);
    SetMainProgressPane(m_pProgressPane);

    // The running instance's window, for a second start to find.
    if (m_pBlock && m_pBlock->IsOpen())
        m_pBlock->WriteWindow(static_cast<uint32_t>(::getpid()));

    // Menu and toolbar states follow the documents, as the idle update would.
    auto* idle = new QTimer(this);
    // Toolbar buttons have no moment of opening at which to refresh, unlike menus, which update on
    // aboutToShow. They depend on this timer and may lag by about a quarter of a second.
    connect(idle, &QTimer::timeout, this, &CMainFrame::UpdateCommands);
    // Settings stored while the user worked reach the file between events.
    connect(idle, &QTimer::timeout, this, [] { FlushAppSettings(); });
    idle->start(250);
}

// At most one start window exists. m_pStartDlg is a QPointer and turns null when the dialog is
// destroyed, after which a new one can be made.
void CMainFrame::ShowStartDialog() {
    if (m_pStartDlg)
        return;
    m_pStartDlg = new CStartDlg(this);
    m_pStartDlg->Create();
}

void CMainFrame::FillScriptCombo() {
    if (!m_pToolBar)
        return;
    m_pApp->ScanScriptFiles(&m_pToolBar->m_wndCombo);
    // Selects the last entry: with three scripts that is index 2. An empty combo gives -1, which
    // Qt takes as no selection.
    m_pToolBar->m_wndCombo.setCurrentIndex(m_pToolBar->m_wndCombo.count() - 1);
}

// Registering an id again keeps its action, so menus and bars that already show it stay valid, and
// replaces only text and handlers.
QAction* CMainFrame::AddCommand(unsigned id, const QString& text, std::function<void()> handler,
                                std::function<void(QAction*)> update) {
    QAction* a = nullptr;
    auto it = m_actions.find(id);
    if (it != m_actions.end()) {
        a = it->second.action;
    } else {
        a = new QAction(this);
        a->setData(id);
        // Adding the action to the window itself keeps its shortcut working even when no menu or
        // toolbar shows it.
        addAction(a);
        // The connection carries only the id and looks up the handler when triggered. It is made
        // once per action; a second one would run the command twice.
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        it = m_actions.emplace(id, Action{a}).first;
    }
    // "Открыть...\tF3": the menu shows the shortcut itself.
    const int tab = text.indexOf('\t');
    a->setText(tab < 0 ? text : text.left(tab));
    const QKeySequence key = ShortcutOf(text);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        // Marks the key as fixed, so BuildMenus does not replace it with the one from a menu
        // table. Text without a key leaves the mark unset and the shortcut to the tables.
        it->second.ownShortcut = true;
    }
    m_commands[id] = Cmd{std::move(handler), std::move(update)};
    return a;
}

// Unlike AddCommand this gives no handler: the action stays disabled until a view or document in
// the chain, or the frame, carries the id. A textId of 0 means the text has the same id as the
// command. An existing action is returned untouched.
QAction* CMainFrame::ActionFor(unsigned id, unsigned textId) {
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second.action;
    const QString text = LoadQString(textId ? textId : id);
    const int tab = text.indexOf('\t');
    auto* a = new QAction(tab < 0 ? text : text.left(tab), this);
    a->setData(id);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_actions.emplace(id, Action{a});
    return a;
}

QAction* CMainFrame::Command(unsigned id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second.action;
}

// The order is the priority: the view is asked before its document. Without a document window the
// chain is empty and only the frame's own commands remain.
std::vector<CCmdTarget*> CMainFrame::CommandChain() const {
    std::vector<CCmdTarget*> chain;
    QMdiSubWindow* f = m_pMdi->activeSubWindow();
    // activeSubWindow() is null while the MDI area is not active, for example when another
    // application has the focus; the current window still tells which document is meant.
    if (!f)
        f = m_pMdi->currentSubWindow();
    if (!f)
        return chain;
    if (auto* v = dynamic_cast<CCmdTarget*>(f->widget()))
        chain.push_back(v);
    for (const auto& e : m_pApp->Documents())
        if (e->frame == f)
            if (auto* d = dynamic_cast<CCmdTarget*>(e->Document()))
                chain.push_back(d);
    return chain;
}

// The first target that handles the id ends the search, and the frame's handler runs only if none
// did. An id that nobody carries is ignored without a message.
void CMainFrame::RunCommand(unsigned id) {
    bool done = false;
    for (CCmdTarget* t : CommandChain()) {
        if (!t->HasCommand(id))
            continue;
        // A target with only an update rule for the id passes it on.
        bool handled = false;
        // The search goes on only if the guard reports success and the target declined. When the
        // guard returns false the command counts as done, so a handler that broke off halfway is
        // not followed by a second one.
        if (GuardCommand([&] { handled = t->OnCmdMsg(id); }) && !handled)
            continue;
        done = true;
        break;
    }
    if (!done) {
        auto it = m_commands.find(id);
        if (it == m_commands.end() || !it->second.run)
            return;
        // The handler is copied because it may register its own id again; the copy stays alive
        // while it runs even if the map entry is replaced.
        auto run = it->second.run;
        GuardCommand(run);
    }
    // Refreshes at once, as the command may have changed what can be undone or saved, instead of
    // waiting for the timer.
    UpdateCommands();
}

// Here the first target that has the id settles the state, even if its update rule declines. The
// frame's own rule is asked only when no target in the chain has the id.
void CMainFrame::UpdateCommands() {
    const std::vector<CCmdTarget*> chain = CommandChain();
    for (auto& [id, entry] : m_actions) {
        QAction* a = entry.action;
        bool ruled = false;
        for (CCmdTarget* t : chain) {
            if (!t->HasCommand(id))
                continue;
            CCmdUI ui;
            ui.id = id;
            GuardCommand([&] {
                // A declined update may have left ui half filled, so it is reset to the defaults
                // for this id before it is applied.
                if (!t->OnUpdateCmdUI(ui))
                    ui = CCmdUI{id};
            });
            a->setEnabled(ui.enabled);
            // Only ever switched on here: a target that leaves checkable unset does not take the
            // check mark away from the shared action.
            if (ui.checkable) {
                a->setCheckable(true);
                a->setChecked(ui.checked);
            }
            if (ui.hasText)
                a->setText(QString::fromStdString(ui.text));
            ruled = true;
            break;
        }
        if (ruled)
            continue;
        auto it = m_commands.find(id);
        if (it == m_commands.end())
            a->setEnabled(false); // nobody carries it here
        else if (it->second.update)
            GuardCommand([&] { it->second.update(a); });
        else
            a->setEnabled(true);
    }
    UpdateUndoTips();
}

void CMainFrame::RegisterFrameCommands() {
    // Looked up afresh at each call, since the active document changes while the handlers stay.
    // The result may be null.
    auto doc = [this] { return m_pApp->ActiveDocument(); };
    AddCommand(cmd::kFileNew, LoadQString(57600), [this] { m_pApp->OnFileNew(); });
    AddCommand(cmd::kFileOpen, LoadQString(57601), [this] { m_pApp->OnFileOpen(); });
    AddCommand(
        cmd::kFileSave, LoadQString(57603), [this, doc] { m_pApp->SaveDocument(doc(), false); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanSave()); });
    AddCommand(
        cmd::kFileSaveAs, LoadQString(57604), [this, doc] { m_pApp->SaveDocument(doc(), true); },
        [doc](QAction* a) { a->setEnabled(doc() != nullptr); });
    for (unsigned i = 0; i < 8; ++i) {
        // The handler keeps the position, not the path, and reads the list when triggered. The
        // size check covers a position beyond the present end of the list.
        QAction* a = AddCommand(cmd::kFileMru1 + i, QString(), [this, i] {
            const auto& e = RecentFiles().Entries();
            if (i < e.size())
                m_pApp->OpenDocument(e[i]);
        });
        // Hidden until FillRecentMenu has a path for it; otherwise eight empty lines would show.
        a->setVisible(false);
    }
    AddCommand(cmd::kAppExit, LoadQString(57665), [this] { close(); });

    QAction* undo = AddCommand(
        cmd::kEditUndo, LoadQString(57643), [doc] { if (doc()) doc()->OnEditUndo(); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanUndo()); });
    // setShortcuts replaces the single key taken from the text. The mark below is set by hand
    // because AddCommand sets it only if that text had a key; without it BuildMenus would
    // overwrite both.
    undo->setShortcuts({QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
    m_actions[cmd::kEditUndo].ownShortcut = true;
    AddCommand(
        cmd::kEditRedo, LoadQString(57644), [doc] { if (doc()) doc()->OnEditRedo(); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanRedo()); });
    // Hovering refreshes the tip straight away, so it names the current step even between two
    // timer ticks.
    for (unsigned id : {cmd::kEditUndo, cmd::kEditRedo})
        connect(Command(id), &QAction::hovered, this, &CMainFrame::UpdateUndoTips);

    auto toggleBar = [](QWidget* w) {
        if (w)
            w->setVisible(!w->isVisible());
    };
    // The bars are made after the commands.
    auto checkBar = [](QWidget* w, QAction* a) {
        // The bar pointer is passed at each update and is still null during the first one, which
        // BuildMenus runs before the bars exist; the action then shows unchecked.
        a->setCheckable(true);
        a->setChecked(w && w->isVisible());
    };
    AddCommand(
        cmd::kViewToolbar, LoadQString(63512), [this, toggleBar] { toggleBar(m_pToolBar); },
        [this, checkBar](QAction* a) { checkBar(m_pToolBar, a); });
    AddCommand(
        cmd::kViewStatusBar, LoadQString(63513), [this, toggleBar] { toggleBar(statusBar()); },
        [this, checkBar](QAction* a) { checkBar(statusBar(), a); });
    AddCommand(
        cmd::kViewSlideBar, LoadQString(32893), [this, toggleBar] { toggleBar(m_pSlideBar); },
        [this, checkBar](QAction* a) { checkBar(m_pSlideBar, a); });
    AddCommand(
        cmd::kViewProcBar, LoadQString(32909), [this, toggleBar] { toggleBar(m_pProcBar); },
        [this, checkBar](QAction* a) { checkBar(m_pProcBar, a); });
    AddCommand(
        cmd::kViewEventLog, LoadQString(32945), [this, doc] { if (doc()) m_pApp->ToggleEventLog(doc()); },
        [doc](QAction* a) {
            a->setCheckable(true);
            a->setEnabled(doc() != nullptr);
            a->setChecked(doc() && doc()->m_bEventLogVisible);
        });

    // The port chooser, and the acquisition window; its live profile becomes a document when it closes.
    AddCommand(cmd::kSetPort, LoadQString(cmd::kSetPort), [this] { ChoosePort(this); });
    AddCommand(kScanCommand, LoadQString(kScanCommand),
               [this] {
                   OpenScanWindow(this,
                                  [this](CF4Profile* profile, CGPRProf* old) {
                                      // The new document belongs to this pointer until
                                      // TakeRecording succeeds and the application takes it over.
                                      // On failure it is destroyed here and no window appears.
                                      auto doc = std::make_unique<CDelvora32Doc>();
                                      if (doc->TakeRecording(profile, old))
                                          m_pApp->AddProfileDocument(std::move(doc));
                                  },
                                  m_pApp->m_bDataOutOnly);
               });

    AddCommand(cmd::kWindowTileVert, LoadQString(57652), [this] { TileFrames(true); });
    AddCommand(cmd::kWindowTileHorz, LoadQString(57651), [this] { TileFrames(false); });
    // Next and previous child window; the profile view enables them when there is another.
    AddCommand(57680, LoadQString(57680), [this] { m_pMdi->activateNextSubWindow(); });
    AddCommand(57681, LoadQString(57681), [this] { m_pMdi->activatePreviousSubWindow(); });
    AddCommand(cmd::kWindowTile, LoadQString(272), [this] { m_pMdi->tileSubWindows(); });

    // Every command of every menu table has its action from the start.
    for (unsigned menuId : menu::MenuIds())
        for (const menu::Row& r : menu::Table(menuId))
            if (r.kind == menu::RowKind::Item || r.kind == menu::RowKind::Key)
                ActionFor(r.id, r.textId);
}

// Lays out one table row by row. Popup opens a menu and End closes it, with the open ones on a
// stack: Popup, Item, Popup, Item, End, End gives one menu with a line and a submenu. Actions are
// reused, not remade, so their connections survive a rebuild.
void CMainFrame::BuildMenus(unsigned menuId) {
    m_nMenuId = menuId;
    menuBar()->clear();
    // Forget the recent list of the previous table; a table without a Recent row leaves both null.
    m_pRecentMenu = nullptr;
    m_pRecentAnchor = nullptr;
    // Shortcuts of the table's commands are live; those of other tables are not,
    // so that two document kinds may give one key to different commands.
    std::map<unsigned, QKeySequence> keys;
    std::vector<QMenu*> stack;
    for (const menu::Row& r : menu::Table(menuId)) {
        switch (r.kind) {
        case menu::RowKind::Popup: {
            QMenu* m = stack.empty() ? menuBar()->addMenu(LoadQString(r.textId)) : stack.back()->addMenu(LoadQString(r.textId));
            connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
            stack.push_back(m);
            break;
        }
        case menu::RowKind::End:
            if (!stack.empty())
                stack.pop_back();
            break;
        case menu::RowKind::Separator:
            if (!stack.empty())
                stack.back()->addSeparator();
            break;
        case menu::RowKind::Recent:
            if (stack.empty())
                break;
            m_pRecentMenu = stack.back();
            m_pRecentAnchor = stack.back()->addSeparator();
            m_pRecentAnchor->setVisible(false);
            for (unsigned i = 0; i < 8; ++i)
                stack.back()->addAction(Command(cmd::kFileMru1 + i));
            // The eight actions are fixed in the menu, so opening it only changes their texts and
            // visibility.
            connect(stack.back(), &QMenu::aboutToShow, this, &CMainFrame::FillRecentMenu);
            break;
        case menu::RowKind::Item: {
            QAction* a = ActionFor(r.id, r.textId);
            // One action serves every menu: each menu gives it its own text.
            a->setText(LoadQString(r.textId ? r.textId : r.id).section('\t', 0, 0));
            if (!stack.empty())
                stack.back()->addAction(a);
            // The status-bar prompt of the command, where it has one of its own.
            if (const unsigned prompt = CommandPrompt(r.id))
                a->setStatusTip(LoadQString(prompt));
            const QKeySequence k = ShortcutOf(LoadQString(r.textId ? r.textId : r.id));
            // Collected first and applied after the loop. If an id occurs in several rows the last
            // key wins, and a row without a key does not erase an earlier one.
            if (!k.isEmpty())
                keys[r.id] = k;
            break;
        }
        case menu::RowKind::Key:
            ActionFor(r.id, r.textId);
            // A Key row gives a command a shortcut without a menu line; its key text comes from
            // the table itself, not from a string id.
            keys[r.id] = QKeySequence(QString::fromUtf8(r.key.data(), static_cast<int>(r.key.size())));
            break;
        }
    }
    for (auto& [id, entry] : m_actions) {
        if (entry.ownShortcut)
            continue;
        auto k = keys.find(id);
        // An id missing from this table gets an empty sequence, which removes the key that the
        // previous table gave it.
        entry.action->setShortcut(k == keys.end() ? QKeySequence() : k->second);
    }
#ifdef DLV_APP_TEST_COMMANDS
    if (QMenu* window = menuBar()->addMenu(LoadQString(63511)))
        window->addAction(Command(cmd::kTestFault));
#endif
    UpdateCommands();
}

void CMainFrame::OnFrameActivated() {
    auto* f = qobject_cast<CSizeFrame*>(m_pMdi->activeSubWindow());
    if (!f) {
        // Focus may only have left the frames: the menu goes back to 128 once none is left.
        QTimer::singleShot(0, this, [this] {
            if (m_pMdi->subWindowList().isEmpty() && m_nMenuId != 128)
                BuildMenus(128);
        });
        return;
    }
    // Moving between two windows of the same kind changes nothing, so the menu bar is rebuilt only
    // when the id differs.
    if (f->m_nMenuId != m_nMenuId)
        BuildMenus(f->m_nMenuId);
}

void CMainFrame::FillRecentMenu() {
    const auto& e = RecentFiles().Entries();
    for (unsigned i = 0; i < 8; ++i) {
        QAction* a = Command(cmd::kFileMru1 + i);
        if (i < e.size()) {
            // The ampersand makes the number the access key: the first entry reads "&1 " and its
            // path, and is chosen with 1.
            a->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(e[i])));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

// Takes the step's name id from the active document, or from the layered kind if that is what is
// active. Id 0 means there is nothing to undo or redo; the empty result makes UpdateUndoTips show
// the action's plain text.
QString CMainFrame::UndoRedoTip(unsigned toolId) const {
    if (toolId != cmd::kEditUndo && toolId != cmd::kEditRedo)
        return {};
    const bool undo = toolId == cmd::kEditUndo;
    unsigned id = 0;
    if (const CDelvora32Doc* doc = m_pApp->ActiveDocument())
        id = undo ? doc->GetUndoNameId() : doc->GetRedoNameId();
    else if (const DocEntry* e = m_pApp->ActiveEntry())
        if (const auto* layers = dynamic_cast<const CDelvora32DocL*>(e->Document()))
            id = undo ? layers->GetUndoNameId() : layers->GetRedoNameId();
    if (id == 0)
        return {};
    std::string name = LoadString(id);
    if (name.size() > 256)
        name.resize(256);
    // The limit applies to the joined text in UTF-16 units: a prefix of 10 with a name of 100
    // makes 110 and is cut to 79, always at the end of the name.
    std::u16string tip = Utf8ToUtf16(LoadString(toolId == cmd::kEditUndo ? 51905 : 51906) + name);
    // The notification's buffer holds 80 characters with the terminator.
    if (tip.size() > 79)
        tip.resize(79);
    return QString::fromStdU16String(tip);
}

void CMainFrame::UpdateUndoTips() {
    for (unsigned id : {cmd::kEditUndo, cmd::kEditRedo}) {
        QAction* a = Command(id);
        if (!a)
            continue;
        const QString tip = UndoRedoTip(id);
        a->setToolTip(tip.isEmpty() ? a->text() : tip);
    }
}

void CMainFrame::OnHandOver() {
    std::u16string path = m_pBlock ? m_pBlock->ReadPath() : std::u16string();
    // raise() and activateWindow() do not restore a minimized window, so this comes first.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    m_pApp->OpenDocument(Utf16ToUtf8(path));
}

// The view passes to the frame and the frame to the MDI area, which own and delete them; the
// returned pointer is only for use while the window exists.
CSizeFrame* CMainFrame::AddFrame(QWidget* view, const QString& title, unsigned menuId) {
    auto* f = new CSizeFrame;
    // Set before the frame is added and shown, because activation can call OnFrameActivated, which
    // reads this id to choose the menu.
    f->m_nMenuId = menuId;
    f->setWidget(view);
    f->setWindowTitle(title);
    m_pMdi->addSubWindow(f);
    f->PreCreateWindow(m_pMdi);
    f->show();
    m_pMdi->setActiveSubWindow(f);
    // Needed only if activation has not already switched the menu.
    if (menuId != m_nMenuId)
        BuildMenus(menuId);
    return f;
}

void CMainFrame::TileFrames(bool sideBySide) {
    const auto frames = m_pMdi->subWindowList(QMdiArea::CreationOrder);
    const int n = static_cast<int>(frames.size());
    if (n == 0)
        return;
    // m_rcClient is null until the first RecalcLayout; the viewport is measured directly in that
    // case.
    const QRect c = m_rcClient.isNull() ? m_pMdi->viewport()->rect() : m_rcClient;
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* f = frames[i];
        // A maximized or minimized window would not take its tile, so each is restored first.
        f->showNormal();
        // Integer division: three windows in a width of 1000 get 333 each, at offsets 0, 333 and
        // 666, and one pixel stays free on the right.
        if (sideBySide)
            f->setGeometry(c.left() + i * (c.width() / n), c.top(), c.width() / n, c.height());
        else
            f->setGeometry(c.left(), c.top() + i * (c.height() / n), c.width(), c.height() / n);
    }
}

void CMainFrame::RecalcLayout() {
    const QRect c = m_pMdi->viewport()->rect();
    // Several resizes may have been posted before this runs; once the size is recorded the later
    // calls end here.
    if (c == m_rcClient)
        return;
    m_rcClient = c;
    // Posted, as the frames follow once the layout has settled.
    for (QMdiSubWindow* w : m_pMdi->subWindowList())
        if (auto* f = qobject_cast<CSizeFrame*>(w))
            QMetaObject::invokeMethod(f, [f] { f->OnFollowClient(); }, Qt::QueuedConnection);
}

bool CMainFrame::eventFilter(QObject* obj, QEvent* e) {
    // The filter sees the event before the area has handled it, when the viewport still has its
    // old size, so the measuring is posted. The event itself is passed on.
    if (obj == m_pMdi && e->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { RecalcLayout(); }, Qt::QueuedConnection);
    return QMainWindow::eventFilter(obj, e);
}

QLabel* CMainFrame::Pane(int i) const {
    // 0 to 2 are the labels and 3 the progress pane; any other index gives null.
    if (i >= 0 && i < 3)
        return m_panes[i];
    return i == 3 ? m_pProgressPane : nullptr;
}

// Layout and placement are stored before the documents are asked, so they are kept even if closing
// is then refused.
void CMainFrame::closeEvent(QCloseEvent* e) {
    // saveState() returns binary data; base64 turns it into plain text that fits a string setting.
    WriteProfileString(LoadString(51761), "State", saveState().toBase64().toStdString());
    // A minimized window has no useful position, so the placement stored earlier stays.
    if (!isMinimized()) {
        WindowPlacement p;
        p.left = frameGeometry().left();
        p.top = frameGeometry().top();
        p.width = width();
        p.height = height();
        WriteMainWindowPlacement(p);
    }
    // false keeps the program open: the event is ignored and the window stays.
    if (!m_pApp->CloseAllDocuments()) {
        e->ignore();
        return;
    }
    e->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    // Without acceptance here Qt delivers no drop; whether the links are local files is checked
    // only in dropEvent.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    // Each local file is opened in turn, so one drop can open several documents; links that are
    // not local files are skipped.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            m_pApp->OpenDocumentFile(u.toLocalFile().toStdString());
}

} // namespace dlv
