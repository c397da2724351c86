#pragma once
// The small tool window beside the 3D window: five pages that switch what the
// renderer draws, the crossing planes, the cube, the layer surfaces, the
// volume drawing and the profile the control panel works on. The display
// switches live in the viewer's one UserOptions record, kept in
// "Save3D/UserOptions.sav" beside the library.
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSlider;
class QTabWidget;
class QTimer;
class QWindow;

namespace vx {

class cVoxelscope;
class DragMover;
class ProfileControlPanel;
struct UserOptions;

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    // owner: the 3D window. Reads the options file into the viewer's record
    // before any page exists.
    ToolWindow(QWindow* owner, cVoxelscope* viewer);
    ~ToolWindow() override;

    void SetViewer(cVoxelscope* viewer);
    // Refills the profile page's list; only while that page shows, or for -1.
    void FillProfileList(int reason);
    void LoadOptions();
    void SaveOptions();
    static std::string OptionsPath();
    // The slice page's read-out of one axis.
    void ShowPlanePosition(int axis, const std::string& text);
    // The scene lost its planes and cube: the slice page's boxes go out.
    void UncheckSlices();
    void MoveToStoredPosition();

    QWidget* Page(int tab) const { return m_pages[tab]; }
    QTabWidget* Tabs() const { return m_tabs; }
    ProfileControlPanel* panel = nullptr;
    int currentTab = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildSlicePage(QWidget* page);
    void BuildLayersPage(QWidget* page);
    void BuildVolumePage(QWidget* page);
    void BuildProfilePage(QWidget* page);
    void BuildDisplayPage(QWidget* page);
    void OnTabChanged(int tab);
    void FillLayerList();
    void Repaint();

    cVoxelscope* m_viewer = nullptr;
    UserOptions* m_options = nullptr;
    QWindow* m_owner = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_pages[5] = {};
    QCheckBox* m_slices[4] = {};   // y, x, z planes and the cube
    QLineEdit* m_readouts[3] = {}; // x, y, z
    QCheckBox* m_showLayers = nullptr;
    QListWidget* m_layerList = nullptr;
    QListWidget* m_profileList = nullptr;
    QCheckBox* m_timeScale = nullptr;
    std::unique_ptr<DragMover> m_drag;
};

} // namespace vx
