/*
 * Runs two non-modal dialogs, one that places a new text label at the point picked in the 3D view
 * and one that lists, edits and deletes labels. Init must come first, since both work through the
 * viewer it stores. Input is gathered in editRecord and deleteRecord and sent through
 * FireUserAction, and the open list is rebuilt from the viewer's labels by a callback. The creator
 * and editor pointers double as open flags, which the handlers test before touching widgets.
 */
#include "LablesManager.h"

#include "Camera.h"
#include "ProfileControlPanel.h"
#include "QtStringTable.h"
#include "Render.h"
#include "ViewerWindow.h"
#include "VxStrings.h"
#include "cVoxelscope.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstring>

namespace vx {

namespace {

// Red sits in the lowest byte, so 255 is red and 65280 is green. ChooseColour packs the same way.
QColor FromHost(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The colour swatch: painted from a colour the dialog gives, clicked to choose.
class Swatch : public QWidget {
public:
    Swatch(QWidget* parent, std::function<bool(QColor&)> colour, std::function<void()> clicked)
        : QWidget(parent), m_colour(std::move(colour)), m_clicked(std::move(clicked)) {
        setObjectName(QStringLiteral("swatch"));
        setFixedSize(50, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor c;
        // When the callback returns false nothing is painted, which is how the list dialog shows
        // that no label is selected.
        if (m_colour(c))
            QPainter(this).fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            m_clicked();
    }

private:
    std::function<bool(QColor&)> m_colour;
    std::function<void()> m_clicked;
};

constexpr uint32_t kRed = 255;

} // namespace

LablesManager::LablesManager() {
    editRecord.colour = int32_t(kRed);
}

// The dialogs close first because that still uses the viewer. The callback holds this pointer, so
// it must be cleared before the object goes; the viewer has to outlive the manager.
LablesManager::~LablesManager() {
    CloseDialogs();
    if (m_viewer)
        m_viewer->onLabelsChanged = nullptr;
}

void LablesManager::Init(QWindow* owner, ProfileControlPanel* panel, cVoxelscope* viewer) {
    m_owner = owner;
    m_panel = panel;
    m_viewer = viewer;
    // The scene's label store keeps the open list in step.
    viewer->onLabelsChanged = [this] {
        // With the list closed, labelList is left as it is.
        if (!editor)
            return;
        ClearLabels();
        for (const TextLabel& l : m_viewer->labels)
            labelList.push_back({{l.position[0], l.position[1], l.position[2]}, l.text, l.colour});
        RefreshList();
    };
}

// Scene point (1, 2, 3) becomes (-1, 3, 2). The source must not be the record itself, as y is
// overwritten before z is read.
void LablesManager::ToHost(const float s[3], VxLabelAction& r) {
    r.x = -s[0];
    r.y = s[2];
    r.z = s[1];
}

void LablesManager::SetText(VxLabelAction& r, const QString& text) {
    // Zeroing first wipes the tail of a longer earlier text. At most 254 UTF-16 units, 508 bytes,
    // are copied, the same limit as the text fields have.
    std::memset(r.text, 0, sizeof r.text);
    const QString cut = text.left(254);
    std::memcpy(r.text, cut.utf16(), size_t(cut.size()) * 2);
}

void LablesManager::SceneChanged() {
    // The camera is flagged as changed although it has not moved; there may be no render yet.
    if (m_viewer->render)
        m_viewer->render->camera->changed = true;
    m_viewer->Invalidate();
}

// Runs a modal dialog and returns the packed colour, or red when it is cancelled. The custom
// colours it sets are shared by all Qt colour dialogs in the program.
int LablesManager::ChooseColour() {
    QColorDialog dialog(QColor(255, 0, 0));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    QColorDialog::setCustomColor(0, QColor(255, 0, 0));
    for (int i = 1; i < 16; ++i)
        QColorDialog::setCustomColor(i, QColor(128, 128, 128));
    if (dialog.exec() != QDialog::Accepted)
        return int(kRed);
    const QColor c = dialog.selectedColor();
    return c.red() | c.green() << 8 | c.blue() << 16;
}

// ---------------------------------------------------------------- creator

void LablesManager::showLablesCreator() {
    // The dialog has no parent and deletes itself on close, taking its widgets and timer along.
    auto* d = new QDialog(nullptr, Qt::Dialog);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("154"));
    d->setWindowTitle(dlv::LoadQString(kVxLabelProperties));
    auto* g = new QGridLayout(d);
    g->addWidget(new QLabel(dlv::LoadQString(kVxTextColon), d), 0, 0);
    m_creatorText = new QLineEdit(d);
    m_creatorText->setObjectName(QStringLiteral("1011"));
    m_creatorText->setMaxLength(254);
    g->addWidget(m_creatorText, 0, 1, 1, 2);
    g->addWidget(new QLabel(dlv::LoadQString(kVxColourColon), d), 1, 0);
    auto* swatch = new Swatch(
        d,
        [this](QColor& c) {
            c = FromHost(uint32_t(editRecord.colour));
            return true;
        },
        [this] {
            editRecord.colour = ChooseColour();
            // Copies the low three bytes, red, green and blue on a little-endian machine.
            std::memcpy(m_viewer->markColour, &editRecord.colour, 3);
            // The colour dialog runs its own event loop, so the creator may be gone by now.
            if (creator)
                creator->update();
        });
    g->addWidget(swatch, 1, 1);
    auto* ok = new QPushButton(dlv::LoadQString(kVxOk), d);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(dlv::LoadQString(kVxCancel), d);
    cancel->setObjectName(QStringLiteral("2"));
    g->addWidget(ok, 2, 1);
    g->addWidget(cancel, 2, 2);
    QObject::connect(ok, &QPushButton::clicked, d, [this] { CreatorOk(); });
    QObject::connect(cancel, &QPushButton::clicked, d, [this] { CreatorCancel(); });
    QObject::connect(d, &QDialog::rejected, d, [this] { CreatorCancel(); });
    creator = d;
    m_creatorTimer = new QTimer(d);
    m_creatorTimer->setInterval(200);
    // The operator picks the place by clicking in the 3D view.
    QObject::connect(m_creatorTimer, &QTimer::timeout, d, [this] {
        // Writes x, y and z in one go, so the three floats must lie next to each other in the
        // record. They hold scene axes until CreatorOk converts them.
        if (m_creatorOpen)
            std::memcpy(&editRecord.x, m_viewer->pickedPoint, 12);
    });
    m_creatorTimer->start();
    m_creatorOpen = true;
    m_viewer->ShowPickMarker();
    m_viewer->clickScaleAllowed = false;
    // Asking for the id creates the native window, without which windowHandle() would be null
    // before show().
    d->winId();
    if (m_owner && d->windowHandle())
        d->windowHandle()->setTransientParent(m_owner);
    d->move(m_owner ? m_owner->position() : QPoint());
    d->show();
    std::memcpy(&editRecord.x, m_viewer->pickedPoint, 12);
}

// Reads the picked point again, because the timer's copy can be 200 ms old, then sends the label
// and closes.
void LablesManager::CreatorOk() {
    if (!creator)
        return;
    SetText(editRecord, m_creatorText->text());
    std::memcpy(&editRecord.x, m_viewer->pickedPoint, 12);
    // A separate copy is needed because ToHost writes into the same record.
    const float scene[3] = {editRecord.x, editRecord.y, editRecord.z};
    ToHost(scene, editRecord);
    m_viewer->FireUserAction(4, &editRecord);
    CreatorCancel();
}

void LablesManager::CreatorCancel() {
    if (!creator)
        return;
    QDialog* d = creator;
    // Cleared before close(), which emits rejected and calls this method again; the test at the
    // top then ends that second call.
    creator = nullptr;
    m_viewer->clickScaleAllowed = true;
    m_viewer->HidePickMarker();
    m_creatorOpen = false;
    m_creatorTimer->stop();
    m_creatorTimer = nullptr;
    m_creatorText = nullptr;
    if (m_panel)
        m_panel->PopOut(1015);
    SceneChanged();
    d->close();
}

// ---------------------------------------------------------------- list

void LablesManager::showLablesEditor() {
    auto* d = new QDialog(nullptr, Qt::Dialog);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("152"));
    d->setWindowTitle(dlv::LoadQString(kVxLabels));
    auto* g = new QGridLayout(d);
    m_list = new QListWidget(d);
    m_list->setObjectName(QStringLiteral("1008"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    g->addWidget(m_list, 0, 0, 6, 1);
    g->addWidget(new QLabel(dlv::LoadQString(kVxColour), d), 0, 1);
    auto* swatch = new Swatch(
        d,
        [this](QColor& c) {
            if (selectedIndex < 0)
                return false;
            c = QColor(m_viewer->markColour[0], m_viewer->markColour[1], m_viewer->markColour[2]);
            return true;
        },
        [this] {
            if (selectedIndex < 0)
                return;
            m_apply->setFocus();
            editRecord.colour = ChooseColour();
            std::memcpy(m_viewer->markColour, &editRecord.colour, 3);
            if (editor)
                editor->update();
        });
    g->addWidget(swatch, 1, 1);
    g->addWidget(new QLabel(dlv::LoadQString(kVxLabelText), d), 2, 1);
    m_editorText = new QLineEdit(d);
    m_editorText->setObjectName(QStringLiteral("1021"));
    m_editorText->setMaxLength(254);
    g->addWidget(m_editorText, 3, 1, 1, 2);
    m_apply = new QPushButton(dlv::LoadQString(kVxApply), d);
    m_apply->setObjectName(QStringLiteral("1"));
    m_delete = new QPushButton(dlv::LoadQString(kVxDelete), d);
    m_delete->setObjectName(QStringLiteral("1029"));
    auto* close = new QPushButton(dlv::LoadQString(kVxClose), d);
    close->setObjectName(QStringLiteral("2"));
    close->setDefault(true);
    g->addWidget(m_apply, 4, 1);
    g->addWidget(m_delete, 4, 2);
    g->addWidget(close, 5, 2);
    QObject::connect(m_list, &QListWidget::currentRowChanged, d, [this] { EditorSelect(); });
    // Clicking the row that is already current does not emit currentRowChanged, so this second
    // signal lets a label be selected again after Apply has reset selectedIndex.
    QObject::connect(m_list, &QListWidget::itemClicked, d, [this] { EditorSelect(); });
    QObject::connect(m_apply, &QPushButton::clicked, d, [this] { EditorApply(); });
    QObject::connect(m_delete, &QPushButton::clicked, d, [this] { EditorDelete(); });
    QObject::connect(close, &QPushButton::clicked, d, [this] { EditorClose(); });
    QObject::connect(d, &QDialog::rejected, d, [this] { EditorClose(); });
    editor = d;
    selectedIndex = -1;
    FillList();
    SetEditorControls(false);
    m_viewer->clickScaleAllowed = false;
    d->winId();
    if (m_owner && d->windowHandle())
        d->windowHandle()->setTransientParent(m_owner);
    d->show();
}

void LablesManager::FillList() {
    if (!m_list)
        return;
    // Without the block, removing rows would call EditorSelect halfway through the rebuild.
    const QSignalBlocker block(m_list);
    while (m_list->count())
        delete m_list->takeItem(0);
    // Row i must stay labelList[i], because EditorSelect uses the row as an index. The shown
    // numbers start at 0.
    for (size_t i = 0; i < labelList.size(); ++i)
        m_list->addItem(QStringLiteral("%1). ").arg(i) + QString::fromStdU16String(labelList[i].text));
    editor->update();
}

void LablesManager::SetEditorControls(bool enabled) {
    m_delete->setEnabled(enabled);
    m_apply->setEnabled(enabled);
    m_editorText->setEnabled(enabled);
}

void LablesManager::EditorSelect() {
    if (!editor)
        return;
    const int line = m_list->currentRow();
    const int previous = selectedIndex;
    // A row outside the list keeps the earlier selection.
    if (line >= 0 && size_t(line) < labelList.size())
        selectedIndex = line;
    if (selectedIndex < 0) {
        m_viewer->HidePickMarker();
        SetEditorControls(false);
        return;
    }
    m_viewer->ShowPickMarker();
    SetEditorControls(true);
    // A second signal for the same label stops here, so text already typed is not overwritten.
    if (selectedIndex == previous)
        return;
    const LabelListEntry& e = labelList[size_t(selectedIndex)];
    m_editorText->setText(QString::fromStdU16String(e.text));
    m_viewer->PickProfileAt(e.position);
    // Both records start from the label as it stands. Only editRecord takes later changes, so
    // deleteRecord still describes the old label when an edit is applied.
    for (VxLabelAction* r : {&editRecord, &deleteRecord}) {
        SetText(*r, QString::fromStdU16String(e.text));
        ToHost(e.position, *r);
        r->colour = e.colour;
    }
    std::memcpy(m_viewer->markColour, &e.colour, 3);
    editor->update();
}

// Sends the removal of the old label and then the changed one. The records carry the data, because
// labelList may be rebuilt during the first call.
void LablesManager::EditorApply() {
    if (!editor || selectedIndex < 0)
        return;
    // Reset before the actions are sent, so a call that comes back meanwhile finds nothing
    // selected.
    selectedIndex = -1;
    m_list->clearSelection();
    SetEditorControls(false);
    m_viewer->HidePickMarker();
    SceneChanged();
    m_viewer->FireUserAction(5, &deleteRecord);
    // Handling the action may close the dialog, so the widgets are used only after this test.
    if (!editor)
        return;
    // The position is the point picked now, so a click in the view since the selection moves the
    // label.
    ToHost(m_viewer->pickedPoint, editRecord);
    SetText(editRecord, m_editorText->text());
    m_viewer->FireUserAction(4, &editRecord);
    if (!editor)
        return;
    FillList();
    SceneChanged();
}

void LablesManager::EditorDelete() {
    if (!editor || selectedIndex < 0)
        return;
    m_list->clearSelection();
    m_editorText->clear();
    m_viewer->HidePickMarker();
    SetEditorControls(false);
    selectedIndex = -1;
    // deleteRecord was filled when the label was selected, so it does not depend on the cleared
    // field or index.
    m_viewer->FireUserAction(5, &deleteRecord);
    SceneChanged();
    if (editor)
        editor->update();
}

void LablesManager::EditorClose() {
    if (!editor)
        return;
    QDialog* d = editor;
    // As in CreatorCancel, the pointer goes first so that the rejected signal from close() finds
    // nothing to do.
    editor = nullptr;
    m_viewer->clickScaleAllowed = true;
    if (m_panel)
        m_panel->PopOut(1016);
    m_list->clearSelection();
    m_viewer->HidePickMarker();
    SceneChanged();
    selectedIndex = -1;
    // The widget dies with the dialog; a null here keeps FillList and ClearLabels away from it.
    m_list = nullptr;
    d->close();
}

// Each call returns at once if its dialog is not open, so this may be called at any time.
void LablesManager::CloseDialogs() {
    EditorClose();
    CreatorCancel();
}

void LablesManager::ClearLabels() {
    if (m_list) {
        // Clearing the widget would otherwise signal a row change while labelList still holds the
        // old entries.
        const QSignalBlocker block(m_list);
        m_list->clear();
    }
    labelList.clear();
}

void LablesManager::AddLabel(const LabelListEntry& entry) {
    labelList.push_back(entry);
    // The whole list is refilled so that rows and numbers keep matching labelList.
    if (editor)
        FillList();
}

void LablesManager::RefreshList() {
    if (editor)
        FillList();
}

} // namespace vx
