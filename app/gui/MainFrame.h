#pragma once
// CMainFrame: the main window with the document windows (MDI), the menus,
// the three toolbars and the status bar. Commands are QActions carrying
// their numeric ids; every handler runs inside the fault guard.
#include <QMainWindow>

#include <functional>
#include <map>

class QLabel;
class QMdiArea;
class QMenu;

namespace dlv {

class CDelvora32App;
class CSizeFrame;
class CSlideToolBar;
class CToolBarWithCombo;
class InstanceBlock;
class ProgressPane;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CDelvora32App* app, InstanceBlock* block);
    ~CMainFrame() override;

    // Registers command id: its action runs handler in the fault guard;
    // update (optional) enables and checks the action before it is shown.
    QAction* AddCommand(unsigned id, const QString& text, std::function<void()> handler,
                        std::function<void(QAction*)> update = {});
    QAction* Command(unsigned id) const;
    // Runs the command as the menu would.
    void RunCommand(unsigned id);
    // Menu update of every command.
    void UpdateCommands();

    // Message 0x473: opens the path a second start left in the block.
    void OnHandOver();
    // Tooltip of the undo and redo tools: "Отменить <step>" / "Повторить <step>".
    QString UndoRedoTip(unsigned toolId) const;
    // Tiles the document windows side by side (vertical) or stacked.
    void TileFrames(bool sideBySide);
    // Adds a document window below the active one.
    CSizeFrame* AddFrame(QWidget* view, const QString& title);

    QMdiArea* MdiArea() const { return m_pMdi; }
    QLabel* Pane(int i) const;
    ProgressPane* ProgressPaneWidget() const { return m_pProgressPane; }
    CSlideToolBar* SlideBar() const { return m_pSlideBar; }
    CToolBarWithCombo* ToolBar() const { return m_pToolBar; }
    QToolBar* ProcBar() const { return m_pProcBar; }
    void RecalcLayout();

    QRect m_rcClient;

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void OnCreate();
    void BuildMenus();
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
    struct Cmd {
        QAction* action;
        std::function<void()> run;
        std::function<void(QAction*)> update;
    };
    std::map<unsigned, Cmd> m_commands;
};

} // namespace dlv
