#pragma once
// CMainFrame: the main window with the document windows (MDI), the menus,
// the three toolbars and the status bar. Commands are QActions carrying
// their numeric ids; triggering one routes the id down the command chain
// (active view, its document, the main frame, the application), every
// handler inside the fault guard. The menu bar is built from the menu table
// of the active document's kind and rebuilt when the kind changes.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QMdiArea;
class QMenu;

namespace dlv {

class CCmdTarget;
class CDelvora32App;
class CSizeFrame;
class CSlideToolBar;
class CStartDlg;
class CToolBarWithCombo;
class InstanceBlock;
class ProgressPane;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CDelvora32App* app, InstanceBlock* block);
    ~CMainFrame() override;

    // Registers command id as the main frame's own: its action runs handler
    // in the fault guard; update (optional) enables and checks the action
    // before it is shown. Views and documents that carry id come first.
    QAction* AddCommand(unsigned id, const QString& text, std::function<void()> handler,
                        std::function<void(QAction*)> update = {});
    // The action of command id (every id of every menu table has one).
    QAction* Command(unsigned id) const;
    // Runs the command as the menu would: down the command chain.
    void RunCommand(unsigned id);
    // Menu update of every command.
    void UpdateCommands();
    // The command chain of the active window before the frame's own commands:
    // the view, then its document (either may be missing).
    std::vector<CCmdTarget*> CommandChain() const;
    // Builds the menu bar from menu table menuId (128 without a document).
    void BuildMenus(unsigned menuId);
    unsigned CurrentMenuId() const { return m_nMenuId; }

    // Message 0x473: opens the path a second start left in the block.
    void OnHandOver();
    // Tooltip of the undo and redo tools: "Отменить <step>" / "Повторить <step>".
    QString UndoRedoTip(unsigned toolId) const;
    // Tiles the document windows side by side (vertical) or stacked.
    void TileFrames(bool sideBySide);
    // Adds a document window below the active one; its menu is menuId.
    CSizeFrame* AddFrame(QWidget* view, const QString& title, unsigned menuId = 129);

    QMdiArea* MdiArea() const { return m_pMdi; }
    QLabel* Pane(int i) const;
    ProgressPane* ProgressPaneWidget() const { return m_pProgressPane; }
    CSlideToolBar* SlideBar() const { return m_pSlideBar; }
    CToolBarWithCombo* ToolBar() const { return m_pToolBar; }
    // The script combo from the program folder's "*.script" files.
    void FillScriptCombo();
    QToolBar* ProcBar() const { return m_pProcBar; }
    // The start window "Начало работы", while it is open.
    QPointer<CStartDlg> m_pStartDlg;
    void ShowStartDialog();
    void RecalcLayout();

    QRect m_rcClient;

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void OnCreate();
    void RegisterFrameCommands();
    // The action of id, made with its text and shortcut on first need.
    QAction* ActionFor(unsigned id, unsigned textId);
    void OnFrameActivated();
    void FillRecentMenu();
    void UpdateUndoTips();

    CDelvora32App* m_pApp;
    InstanceBlock* m_pBlock;
    QMdiArea* m_pMdi = nullptr;
    CToolBarWithCombo* m_pToolBar = nullptr;
    CSlideToolBar* m_pSlideBar = nullptr;
    QToolBar* m_pProcBar = nullptr;
    QLabel* m_panes[3] = {};
    ProgressPane* m_pProgressPane = nullptr;
    QMenu* m_pRecentMenu = nullptr;
    QAction* m_pRecentAnchor = nullptr;
    unsigned m_nMenuId = 0;
    // The frame's own commands.
    struct Cmd {
        std::function<void()> run;
        std::function<void(QAction*)> update;
    };
    std::map<unsigned, Cmd> m_commands;
    // Every command's action; ownShortcut marks shortcuts given by AddCommand.
    struct Action {
        QAction* action;
        bool ownShortcut = false;
    };
    std::map<unsigned, Action> m_actions;
};

} // namespace dlv
