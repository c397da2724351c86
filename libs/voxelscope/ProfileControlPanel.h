#pragma once
// The narrow bar beside the 3D window while the tool window's profile page
// shows: the selected profile's two levels, the gain window, the label
// creator and list, and the palette window. The viewer keeps the values and
// tells the host through its user actions; the host redraws the profile.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAbstractButton;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;
class QWindow;

namespace vx {

class cVoxelscope;
class DragMover;
class LablesManager;

class ProfileControlPanel : public QWidget {
    Q_OBJECT
public:
    ProfileControlPanel(QWindow* owner, cVoxelscope* viewer);
    ~ProfileControlPanel() override;

    void SetViewer(cVoxelscope* viewer) { m_viewer = viewer; }
    void OnProfileSelected(int id);
    void LoadOptions();
    void SaveOptions();
    static std::string OptionsPath();

    // The settings windows' callbacks.
    static void OnGainApplied(int count);
    static void OnGainCurveChanged();
    static void OnPaletteApplied(const uint32_t* palette, int applyToAll, const int* nameLength,
                                 const wchar_t* setName);

    // The label dialogs pop their buttons out when they close.
    void PopOut(int buttonId);

    QListWidget* profileList = nullptr; // the tool window's profile page
    LablesManager* labelManager = nullptr;
    int gainLibraryKind = 0;     // 0 Ampdial, 1 Ampcurve
    void* gainLibrary = nullptr; // the gain library the button loaded last
    void* paletteLibrary = nullptr;
    int gainWindowPlacement[4] = {0, 0, 0, 0};
    bool placementKnown = false;
    int32_t options[2] = {350, 50}; // x, y of the panel

    QSlider* level1 = nullptr;            // 1035
    QSlider* level2 = nullptr;            // 1036
    QPushButton* gainButton = nullptr;    // 1007
    QPushButton* creatorButton = nullptr; // 1015
    QPushButton* listButton = nullptr;    // 1016
    QPushButton* paletteButton = nullptr; // 1017

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnLevel(int which);
    void OnGainButton();
    void OnLabelButton(int id, bool pressed);
    void OnPaletteButton();

    cVoxelscope* m_viewer = nullptr;
    QWindow* m_owner = nullptr;
    std::unique_ptr<DragMover> m_drag;
    float m_largestGain = 0;
};

// Loads the first of the candidates that loads, by absolute path.
void* LoadFirstLibrary(const std::string* paths, int count);

} // namespace vx
