#pragma once
// The label creator ("Свойства метки") and the label list ("Метки") of the
// profile control panel. Neither changes the scene: a new label goes to the
// host as user action 4, a deletion as 5, an edit as 5 then 4; the host
// answers through the label exports and the list follows the scene.
#include "Voxelscope.h"

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QWindow;

namespace vx {

class cVoxelscope;
class ProfileControlPanel;

struct LabelListEntry {
    float position[3]; // scene axes
    std::u16string text;
    int colour;
};

class LablesManager {
public:
    LablesManager();
    ~LablesManager();
    LablesManager(const LablesManager&) = delete;
    LablesManager& operator=(const LablesManager&) = delete;

    void Init(QWindow* owner, ProfileControlPanel* panel, cVoxelscope* viewer);
    void showLablesCreator();
    void showLablesEditor();
    void CloseDialogs();
    void ClearLabels();
    void AddLabel(const LabelListEntry& entry);
    void RefreshList();
    int ChooseColour();

    std::vector<LabelListEntry> labelList;
    int selectedIndex = -1;
    VxLabelAction editRecord{};
    VxLabelAction deleteRecord{};
    QDialog* creator = nullptr; // "Свойства метки"
    QDialog* editor = nullptr;  // "Метки"

private:
    void CreatorOk();
    void CreatorCancel();
    void EditorSelect();
    void EditorApply();
    void EditorDelete();
    void EditorClose();
    void FillList();
    void SetEditorControls(bool enabled);
    void SceneChanged();
    // Host frame: x negated, y and z exchanged.
    static void ToHost(const float scene[3], VxLabelAction& record);
    static void SetText(VxLabelAction& record, const QString& text);

    QWindow* m_owner = nullptr;
    ProfileControlPanel* m_panel = nullptr;
    cVoxelscope* m_viewer = nullptr;
    QTimer* m_creatorTimer = nullptr;
    bool m_creatorOpen = false;
    QLineEdit* m_creatorText = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_editorText = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace vx
