#include "MainFrame.h"

#include "Delvora32View.h"

#include "AppSettings.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "FileUtil.h"
#include "InstanceBlock.h"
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

QString Text(unsigned id) { return QString::fromStdString(LoadString(id)); }

// "Назад\tCtrl+Z" -> the shortcut after the tab.
QKeySequence ShortcutOf(const QString& text) {
    const int tab = text.indexOf('\t');
    return tab < 0 ? QKeySequence() : QKeySequence(text.mid(tab + 1));
}

} // namespace

CMainFrame::CMainFrame(CDelvora32App* app, InstanceBlock* block) : m_pApp(app), m_pBlock(block) {
    // Placement from the settings before the window exists.
    const WindowPlacement p = ReadMainWindowPlacement();
    move(p.left, p.top);
    resize(p.width, p.height);
    OnCreate();
}

CMainFrame::~CMainFrame() {
    if (MainProgressPane() == m_pProgressPane)
        SetMainProgressPane(nullptr);
}

void CMainFrame::OnCreate() {
    setWindowTitle(Text(128));
    setAcceptDrops(true);
    m_pMdi = new QMdiArea(this);
    m_pMdi->setObjectName("mdiClient");
    m_pMdi->installEventFilter(this);
    setCentralWidget(m_pMdi);

    BuildMenus();

    // Main toolbar (128) with the script combo in place of button 234.
    m_pToolBar = new CToolBarWithCombo(this);
    m_pToolBar->setObjectName("toolBar128");
    m_pToolBar->setWindowTitle(Text(63512));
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
    m_pToolBar->m_wndCombo.addItem(Text(63505), kNoScriptData);
    m_pToolBar->m_wndCombo.setCurrentIndex(0);
    for (size_t i = 0; i < m_pApp->m_scriptPaths.size(); ++i)
        m_pToolBar->m_wndCombo.addItem(QString::fromStdString(FileNamePart(m_pApp->m_scriptPaths[i])),
                                       static_cast<int>(i));
    m_pToolBar->scriptCount = [this] { return static_cast<int>(m_pApp->m_scriptPaths.size()); };
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    // The processing toolbar (308): its buttons are the profile view's commands.
    m_pProcBar = new QToolBar(this);
    m_pProcBar->setObjectName("toolBar308");
    addToolBar(Qt::LeftToolBarArea, m_pProcBar);

    m_pSlideBar = new CSlideToolBar(this);
    m_pSlideBar->setObjectName("toolBar305");
    m_pSlideBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea | Qt::LeftToolBarArea);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_pSlideBar);

    // Status bar: message, CAPS, NUM, SCRL; the last pane carries the progress.
    auto* sb = statusBar();
    m_panes[0] = new QLabel(this);
    sb->addWidget(m_panes[0], 1);
    const char* names[] = {"CAP", "NUM"};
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
    connect(idle, &QTimer::timeout, this, &CMainFrame::UpdateCommands);
    // Settings stored while the user worked reach the file between events.
    connect(idle, &QTimer::timeout, this, [] { FlushAppSettings(); });
    idle->start(250);
}

QAction* CMainFrame::AddCommand(unsigned id, const QString& text, std::function<void()> handler,
                                std::function<void(QAction*)> update) {
    // "Открыть...\tF3": the menu shows the shortcut itself.
    const int tab = text.indexOf('\t');
    auto* a = new QAction(tab < 0 ? text : text.left(tab), this);
    a->setData(id);
    const QKeySequence key = ShortcutOf(text);
    if (!key.isEmpty())
        a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_commands[id] = Cmd{a, std::move(handler), std::move(update)};
    return a;
}

QAction* CMainFrame::Command(unsigned id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second.action;
}

void CMainFrame::RunCommand(unsigned id) {
    auto it = m_commands.find(id);
    if (it == m_commands.end() || !it->second.run)
        return;
    auto run = it->second.run;
    GuardCommand(run);
    UpdateCommands();
}

void CMainFrame::UpdateCommands() {
    for (auto& [id, c] : m_commands)
        if (c.update)
            GuardCommand([&] { c.update(c.action); });
    UpdateUndoTips();
}

void CMainFrame::BuildMenus() {
    auto doc = [this] { return m_pApp->ActiveDocument(); };
    QMenu* file = menuBar()->addMenu(Text(63500));
    file->addAction(AddCommand(cmd::kFileOpen, Text(57601), [this] { m_pApp->OnFileOpen(); }));
    file->addAction(AddCommand(
        cmd::kFileSave, Text(57603), [this, doc] { m_pApp->SaveDocument(doc(), false); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanSave()); }));
    file->addAction(AddCommand(
        cmd::kFileSaveAs, Text(57604), [this, doc] { m_pApp->SaveDocument(doc(), true); },
        [doc](QAction* a) { a->setEnabled(doc() != nullptr); }));
    file->addSeparator();
    m_pRecentMenu = file;
    for (unsigned i = 0; i < 8; ++i) {
        QAction* a = AddCommand(cmd::kFileMru1 + i, QString(), [this, i] {
            const auto& e = RecentFiles().Entries();
            if (i < e.size())
                m_pApp->OpenDocumentFile(e[i]);
        });
        a->setVisible(false);
        file->addAction(a);
    }
    connect(file, &QMenu::aboutToShow, this, &CMainFrame::FillRecentMenu);
    file->addSeparator();
    file->addAction(AddCommand(cmd::kAppExit, Text(57665), [this] { close(); }));

    QMenu* edit = menuBar()->addMenu(Text(63501));
    QAction* undo = AddCommand(
        cmd::kEditUndo, Text(57643), [doc] { if (doc()) doc()->OnEditUndo(); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanUndo()); });
    undo->setShortcuts({QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
    edit->addAction(undo);
    edit->addAction(AddCommand(
        cmd::kEditRedo, Text(57644), [doc] { if (doc()) doc()->OnEditRedo(); },
        [doc](QAction* a) { a->setEnabled(doc() && doc()->CanRedo()); }));
    for (unsigned id : {cmd::kEditUndo, cmd::kEditRedo})
        connect(Command(id), &QAction::hovered, this, &CMainFrame::UpdateUndoTips);

    QMenu* view = menuBar()->addMenu(Text(63502));
    auto toggleBar = [](QWidget* w) { w->setVisible(!w->isVisible()); };
    auto checkBar = [](QWidget* w, QAction* a) {
        a->setCheckable(true);
        a->setChecked(w->isVisible());
    };
    view->addAction(AddCommand(
        cmd::kViewToolbar, Text(63512), [this, toggleBar] { toggleBar(m_pToolBar); },
        [this, checkBar](QAction* a) { checkBar(m_pToolBar, a); }));
    view->addAction(AddCommand(
        cmd::kViewStatusBar, Text(63513), [this, toggleBar] { toggleBar(statusBar()); },
        [this, checkBar](QAction* a) { checkBar(statusBar(), a); }));
    view->addAction(AddCommand(
        cmd::kViewSlideBar, Text(32893), [this, toggleBar] { toggleBar(m_pSlideBar); },
        [this, checkBar](QAction* a) { checkBar(m_pSlideBar, a); }));
    view->addAction(AddCommand(
        cmd::kViewProcBar, Text(32909), [this, toggleBar] { toggleBar(m_pProcBar); },
        [this, checkBar](QAction* a) { checkBar(m_pProcBar, a); }));
    view->addAction(AddCommand(
        cmd::kViewEventLog, Text(32945), [this, doc] { if (doc()) m_pApp->ToggleEventLog(doc()); },
        [doc](QAction* a) {
            a->setCheckable(true);
            a->setEnabled(doc() != nullptr);
            a->setChecked(doc() && doc()->m_bEventLogVisible);
        }));

    // The profile view's own commands act on the view of the active frame.
    view->addSeparator();
    auto activeView = [this]() -> CDelvora32View* {
        QMdiSubWindow* f = m_pMdi->activeSubWindow();
        return f ? qobject_cast<CDelvora32View*>(f->widget()) : nullptr;
    };
    for (unsigned id : {viewcmd::kGraphMode, viewcmd::kShowMarks, viewcmd::kExtraDepthScales, viewcmd::kCircularProfile,
                        viewcmd::kLabelSheet, viewcmd::kHyperbola, viewcmd::kSlope, viewcmd::kHodograph,
                        viewcmd::kZoomInArea, viewcmd::kZoomOutArea}) {
        view->addAction(AddCommand(
            id, Text(id), [activeView, id] { if (CDelvora32View* v = activeView()) v->OnCommand(id); },
            [activeView](QAction* a) {
                if (CDelvora32View* v = activeView())
                    v->UpdateAction(a);
                else
                    a->setEnabled(false);
            }));
    }

    QMenu* window = menuBar()->addMenu(Text(63503));
    window->addAction(AddCommand(cmd::kWindowTileVert, Text(57652), [this] { TileFrames(true); }));
    window->addAction(AddCommand(cmd::kWindowTileHorz, Text(57651), [this] { TileFrames(false); }));
    window->addAction(AddCommand(cmd::kWindowTile, Text(272), [this] { m_pMdi->tileSubWindows(); }));
#ifdef DLV_APP_TEST_COMMANDS
    window->addSeparator();
    window->addAction(AddCommand(cmd::kTestFault, Text(63511), [] {
        volatile int zero = 0;
        volatile int r = 1 / zero;
        (void)r;
    }));
#endif
}

void CMainFrame::FillRecentMenu() {
    const auto& e = RecentFiles().Entries();
    for (unsigned i = 0; i < 8; ++i) {
        QAction* a = Command(cmd::kFileMru1 + i);
        if (i < e.size()) {
            a->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(e[i])));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

QString CMainFrame::UndoRedoTip(unsigned toolId) const {
    const CDelvora32Doc* doc = m_pApp->ActiveDocument();
    if (!doc || (toolId != cmd::kEditUndo && toolId != cmd::kEditRedo))
        return {};
    const unsigned id = toolId == cmd::kEditUndo ? doc->GetUndoNameId() : doc->GetRedoNameId();
    if (id == 0)
        return {};
    std::string name = LoadString(id);
    if (name.size() > 256)
        name.resize(256);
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
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    m_pApp->OpenDocumentFile(Utf16ToUtf8(path));
}

CSizeFrame* CMainFrame::AddFrame(QWidget* view, const QString& title) {
    auto* f = new CSizeFrame;
    f->setWidget(view);
    f->setWindowTitle(title);
    m_pMdi->addSubWindow(f);
    f->PreCreateWindow(m_pMdi);
    f->show();
    return f;
}

void CMainFrame::TileFrames(bool sideBySide) {
    const auto frames = m_pMdi->subWindowList(QMdiArea::CreationOrder);
    const int n = static_cast<int>(frames.size());
    if (n == 0)
        return;
    const QRect c = m_rcClient.isNull() ? m_pMdi->viewport()->rect() : m_rcClient;
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* f = frames[i];
        f->showNormal();
        if (sideBySide)
            f->setGeometry(c.left() + i * (c.width() / n), c.top(), c.width() / n, c.height());
        else
            f->setGeometry(c.left(), c.top() + i * (c.height() / n), c.width(), c.height() / n);
    }
}

void CMainFrame::RecalcLayout() {
    const QRect c = m_pMdi->viewport()->rect();
    if (c == m_rcClient)
        return;
    m_rcClient = c;
    // Posted, as the frames follow once the layout has settled.
    for (QMdiSubWindow* w : m_pMdi->subWindowList())
        if (auto* f = qobject_cast<CSizeFrame*>(w))
            QMetaObject::invokeMethod(f, [f] { f->OnFollowClient(); }, Qt::QueuedConnection);
}

bool CMainFrame::eventFilter(QObject* obj, QEvent* e) {
    if (obj == m_pMdi && e->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { RecalcLayout(); }, Qt::QueuedConnection);
    return QMainWindow::eventFilter(obj, e);
}

QLabel* CMainFrame::Pane(int i) const {
    if (i >= 0 && i < 3)
        return m_panes[i];
    return i == 3 ? m_pProgressPane : nullptr;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    WriteProfileString(LoadString(51761), "State", saveState().toBase64().toStdString());
    if (!isMinimized()) {
        WindowPlacement p;
        p.left = frameGeometry().left();
        p.top = frameGeometry().top();
        p.width = width();
        p.height = height();
        WriteMainWindowPlacement(p);
    }
    if (!m_pApp->CloseAllDocuments()) {
        e->ignore();
        return;
    }
    e->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            m_pApp->OpenDocumentFile(u.toLocalFile().toStdString());
}

} // namespace dlv
