/*
 * Floating control window of the viewer: five tabs of boxes, sliders and lists that write to the
 * viewer or its options and then ask for a repaint. The constructor reads the saved options before
 * it builds the pages, since the pages take their first state from them, and the destructor saves
 * them. m_options points into the viewer, which must therefore outlive this window. The boxes are
 * connected through clicked, which setChecked does not emit, so code can set them without starting
 * their handlers.
 */
#include <GL/glew.h>

#include "ToolWindow.h"

#include "DragMover.h"
#include "LayerShape.h"
#include "ProfileControlPanel.h"
#include "ProfileCurtain.h"
#include "QtStringTable.h"
#include "ViewerWindow.h"
#include "VxStrings.h"
#include "cVoxelscope.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {

// Slider position of a level, and back. The position is rounded so that a
// level stored from a position opens at that position again.
int SliderPosition(float level) {
    // Level 1 is position 0 and level 0 is position 100; 0.3 gives 70, and back. The clamp catches
    // levels out of range from the file: 1.7 gives -70, held at 0.
    return std::clamp(100 - int(std::lround(level * 100)), 0, 100);
}
float SliderLevel(int position) {
    return float(100 - position) / 100;
}

// The number kept as object name is unique only within its page: 1015 occurs on four of them. A
// search by name has to start from the page.
QCheckBox* Box(QWidget* page, int id, unsigned text) {
    auto* b = new QCheckBox(dlv::LoadQString(text), page);
    b->setObjectName(QString::number(id));
    return b;
}

QSlider* Slider(QWidget* page, int id) {
    auto* s = new QSlider(Qt::Horizontal, page);
    s->setObjectName(QString::number(id));
    s->setRange(0, 100);
    return s;
}

} // namespace

ToolWindow::ToolWindow(QWindow* owner, cVoxelscope* viewer)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_viewer(viewer), m_owner(owner) {
    m_options = &viewer->userOptions;
    *m_options = UserOptions{};
    LoadOptions();
    setObjectName(QStringLiteral("ToolWindow"));

    // Must exist before BuildProfilePage, which hands it the profile list. The destructor deletes
    // it.
    panel = new ProfileControlPanel(owner, viewer);
    panel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    const unsigned captions[5] = {kVxTabSlice, kVxTabLayers, kVxTabVolume, kVxTabProfile, kVxTabDisplay};
    for (int t = 0; t < 5; ++t) {
        auto* scroll = new QScrollArea;
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        m_pages[t] = new QWidget;
        m_pages[t]->setObjectName(QStringLiteral("page%1").arg(t));
        m_pages[t]->installEventFilter(this);
        scroll->setWidget(m_pages[t]);
        m_tabs->addTab(scroll, dlv::LoadQString(captions[t]));
    }
    BuildSlicePage(m_pages[0]);
    BuildLayersPage(m_pages[1]);
    BuildVolumePage(m_pages[2]);
    BuildProfilePage(m_pages[3]);
    BuildDisplayPage(m_pages[4]);
    // Connected last, because adding the first tab already emits currentChanged and OnTabChanged
    // needs the finished pages.
    connect(m_tabs, &QTabWidget::currentChanged, this, &ToolWindow::OnTabChanged);

    m_drag = std::make_unique<DragMover>(this, nullptr);

    // All five tabs in one row.
    resize(std::max(300, m_tabs->tabBar()->sizeHint().width() + 16), 340);
    setFixedSize(size());
    // winId forces the native window into being; before that windowHandle is null and the owner
    // could not be set as transient parent.
    winId();
    if (owner && windowHandle())
        windowHandle()->setTransientParent(owner);
}

ToolWindow::~ToolWindow() {
    SaveOptions();
    delete panel;
}

std::string ToolWindow::OptionsPath() {
    return cVoxelscope::LibraryFolder() + "/Save3D/UserOptions.sav";
}

// Starts from the defaults set by the constructor and lays the bytes read over them. With no file
// the defaults stay.
void ToolWindow::LoadOptions() {
    FILE* f = std::fopen(OptionsPath().c_str(), "rb");
    if (!f)
        return;
    // A short file fills the record from its start; a long one is read only
    // as far as the record goes.
    UserOptions read = *m_options;
    const size_t got = std::fread(&read, 1, sizeof read, f);
    std::fclose(f);
    UserOptions loaded = *m_options;
    std::memcpy(&loaded, &read, got);
    const UserOptions defaults;
    // A value that is not finite would go through lround in SliderPosition, whose result is then
    // unspecified.
    if (!std::isfinite(loaded.cutoff))
        loaded.cutoff = defaults.cutoff;
    if (!std::isfinite(loaded.layerOpacity))
        loaded.layerOpacity = defaults.layerOpacity;
    *m_options = loaded;
}

// Writes the raw record, so the order and size of its fields are the file format, and moving a
// field changes what saved files mean. A field added at the end lies past the data of an older
// file and keeps its default.
void ToolWindow::SaveOptions() {
    if (FILE* f = std::fopen(OptionsPath().c_str(), "wb")) {
        std::fwrite(m_options, sizeof *m_options, 1, f);
        std::fclose(f);
    }
}

void ToolWindow::SetViewer(cVoxelscope* viewer) {
    m_viewer = viewer;
    panel->SetViewer(viewer);
}

void ToolWindow::Repaint() {
    if (m_viewer)
        m_viewer->Invalidate();
}

void ToolWindow::BuildSlicePage(QWidget* page) {
    auto* g = new QGridLayout(page);
    const int ids[3] = {1015, 1016, 1017};
    const unsigned texts[3] = {kVxHorizontalSlice, kVxSliceNorthSouth, kVxSliceWestEast};
    // Axis of each row: the horizontal slice cuts y, the other two x and z. m_slices is indexed by
    // row but m_readouts by axis, as ShowPlanePosition needs it: row 0 fills m_readouts[1].
    const int axes[3] = {1, 0, 2};
    const int edits[3] = {1011, 1013, 1014};
    for (int i = 0; i < 3; ++i) {
        m_slices[i] = Box(page, ids[i], texts[i]);
        g->addWidget(m_slices[i], 2 * i, 0, 1, 2);
        g->addWidget(new QLabel(dlv::LoadQString(kVxPosition), page), 2 * i + 1, 0);
        auto* e = new QLineEdit(page);
        e->setObjectName(QString::number(edits[i]));
        e->setEnabled(false);
        m_readouts[axes[i]] = e;
        g->addWidget(e, 2 * i + 1, 1);
        QCheckBox* box = m_slices[i];
        const int axis = axes[i];
        connect(box, &QCheckBox::clicked, this, [this, box, axis](bool on) {
            if (on)
                m_viewer->AddCrossingPlane(axis);
            else
                m_viewer->RemoveCrossingPlane(axis);
            // No profile, no volume: a plane cannot exist yet.
            if (m_viewer->volumeMatrices.empty())
                box->setChecked(false);
            Repaint();
        });
    }
    // Grid row 6 follows the three pairs in rows 0 to 5. As m_slices[3] the cube box is cleared by
    // UncheckSlices as well.
    m_slices[3] = Box(page, 1018, kVxCube);
    g->addWidget(m_slices[3], 6, 0, 1, 2);
    connect(m_slices[3], &QCheckBox::clicked, this, [this](bool on) {
        m_viewer->SetCubeMode(on);
        Repaint();
    });
    g->setRowStretch(7, 1);
}

void ToolWindow::BuildLayersPage(QWidget* page) {
    auto* g = new QVBoxLayout(page);
    m_showLayers = Box(page, 1015, kVxShowLayers);
    m_showLayers->setChecked(true);
    auto* rebuild = new QPushButton(dlv::LoadQString(kVxRebuildLayers), page);
    rebuild->setObjectName(QStringLiteral("1007"));
    auto* surfaceOnly = Box(page, 1016, kVxSurfaceOnly);
    surfaceOnly->setEnabled(false);
    auto* opacity = Slider(page, 1006);
    opacity->setSliderPosition(SliderPosition(m_options->layerOpacity));
    m_layerList = new QListWidget(page);
    m_layerList->setObjectName(QStringLiteral("1023"));
    m_layerList->setSelectionMode(QAbstractItemView::MultiSelection);
    g->addWidget(m_showLayers);
    g->addWidget(rebuild);
    g->addWidget(surfaceOnly);
    g->addWidget(new QLabel(dlv::LoadQString(kVxOpacity), page));
    g->addWidget(opacity);
    g->addWidget(m_layerList, 1);
    connect(m_showLayers, &QCheckBox::clicked, this, [this](bool on) {
        for (LayerRecord* r : m_viewer->layers)
            r->visible = on ? 1 : 0;
        // Changing the selection would call the handler below, which sets visibility again from
        // the list rows, so the list is silenced.
        const QSignalBlocker block(m_layerList);
        if (on)
            m_layerList->selectAll();
        else
            m_layerList->clearSelection();
        Repaint();
    });
    connect(rebuild, &QPushButton::clicked, this, [this] {
        m_viewer->RebuildAllLayerSurfaces();
        m_showLayers->setChecked(true);
        Repaint();
    });
    connect(m_layerList, &QListWidget::itemSelectionChanged, this, [this] {
        // All layers are hidden first, so one without a row stays hidden. Row i stands for
        // layers[i], the order FillLayerList uses; both bounds are tested because the layers may
        // have changed since the list was filled.
        for (LayerRecord* r : m_viewer->layers)
            r->visible = 0;
        bool any = false;
        for (int i = 0; i < m_layerList->count() && size_t(i) < m_viewer->layers.size(); ++i)
            if (m_layerList->item(i)->isSelected()) {
                m_viewer->layers[size_t(i)]->visible = 1;
                any = true;
            }
        if (any)
            m_showLayers->setChecked(true);
        Repaint();
    });
    // sliderPosition is the handle's place during the drag; the release applies the final one
    // again.
    auto moved = [this, opacity] {
        m_viewer->SetLayerOpacity(SliderLevel(opacity->sliderPosition()));
        Repaint();
    };
    connect(opacity, &QSlider::sliderMoved, this, moved);
    connect(opacity, &QSlider::sliderReleased, this, moved);
}

void ToolWindow::BuildVolumePage(QWidget* page) {
    auto* g = new QVBoxLayout(page);
    auto* volume = Box(page, 1015, kVxDrawVolume);
    volume->setChecked(m_options->volume != 0);
    auto* cutoff = Slider(page, 1006);
    cutoff->setSliderPosition(SliderPosition(m_options->cutoff));
    g->addWidget(volume);
    g->addWidget(new QLabel(dlv::LoadQString(kVxCutoff), page));
    g->addWidget(cutoff);
    g->addStretch(1);
    connect(volume, &QCheckBox::clicked, this, [this](bool on) {
        m_options->volume = on ? 1 : 0;
        Repaint();
    });
    auto moved = [this, cutoff] {
        m_options->cutoff = SliderLevel(cutoff->sliderPosition());
        Repaint();
    };
    connect(cutoff, &QSlider::sliderMoved, this, moved);
    connect(cutoff, &QSlider::sliderReleased, this, moved);
}

void ToolWindow::BuildProfilePage(QWidget* page) {
    auto* g = new QVBoxLayout(page);
    m_profileList = new QListWidget(page);
    m_profileList->setObjectName(QStringLiteral("1023"));
    m_profileList->setSelectionMode(QAbstractItemView::SingleSelection);
    g->addWidget(m_profileList);
    panel->profileList = m_profileList;
    // Finds the curtain by counting: row 2 is the third entry in the order FillProfileList used.
    // Clearing the selection is ignored, so the viewer keeps its selected profile.
    connect(m_profileList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> sel = m_profileList->selectedItems();
        if (sel.isEmpty())
            return;
        const int line = m_profileList->row(sel.first());
        int n = 0;
        for (const auto& [id, curtain] : m_viewer->curtains)
            if (n++ == line) {
                m_viewer->SetSelectedProfileId(id);
                break;
            }
    });
}

void ToolWindow::BuildDisplayPage(QWidget* page) {
    auto* g = new QGridLayout(page);
    // One option box: object name, caption and the option it switches, so a further plain switch
    // needs only a row in the table.
    struct Row {
        int id;
        unsigned text;
        int32_t UserOptions::*field;
    };
    const Row rows[] = {{1016, kVxGrid, &UserOptions::grid},
                        {1023, kVxTextLabels, &UserOptions::textLabels},
                        {1024, kVxSpecialShapes, &UserOptions::specialShapes},
                        {1017, kVxRadargram, &UserOptions::radargram},
                        {1020, kVxDrawScales, &UserOptions::scales},
                        {1021, kVxTimeDepthScale, &UserOptions::timeDepthScale},
                        {1018, kVxTrajectory, &UserOptions::trajectory},
                        {1019, kVxBoundingCube, &UserOptions::boundingCube},
                        {1022, kVxGradientBackground, &UserOptions::gradientBackground},
                        {1015, kVxCompass, &UserOptions::compass},
                        {1025, kVxClickScale, &UserOptions::clickScale}};
    int r = 0;
    for (const Row& row : rows) {
        QCheckBox* b = Box(page, row.id, row.text);
        b->setChecked(m_options->*row.field != 0);
        g->addWidget(b, r++, 0, 1, 2);
        // Copies for the lambda: rows is gone by the time the box is clicked.
        auto field = row.field;
        const int id = row.id;
        connect(b, &QCheckBox::clicked, this, [this, field, id](bool on) {
            m_options->*field = on ? 1 : 0;
            // DrawScene reads the time and depth choice only while scales are drawn, so its box
            // follows the scales box.
            if (id == 1020)
                m_timeScale->setEnabled(on);
            Repaint();
        });
        if (row.id == 1021)
            m_timeScale = b;
    }
    m_timeScale->setEnabled(m_options->scales != 0);
    auto* group = new QGroupBox(dlv::LoadQString(kVxPosition), page);
    auto* corners = new QGridLayout(group);
    // Corner codes: 1 top left, 2 top right, 0 bottom left, 3 bottom right.
    const int ids[4] = {1008, 1009, 1010, 1011}, codes[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(group);
        radio->setObjectName(QString::number(ids[i]));
        // Index i fills a 2 by 2 square by rows: i = 2 is row 1, column 0, code 0, the bottom
        // left. The codes are those DrawScene switches on.
        corners->addWidget(radio, i / 2, i % 2);
        const int code = codes[i];
        // A stored code outside 0 to 3 checks no button, and DrawScene then uses the bottom left.
        if (m_options->compassCorner == code)
            radio->setChecked(true);
        connect(radio, &QRadioButton::clicked, this, [this, code](bool on) {
            if (on)
                m_options->compassCorner = code;
            Repaint();
        });
    }
    g->addWidget(group, r, 0, 1, 2);
}

// Rebuilds the rows in the order of the viewer's layers. Signals are blocked since a half filled
// list would otherwise hide the layers not yet listed.
void ToolWindow::FillLayerList() {
    const QSignalBlocker block(m_layerList);
    m_layerList->clear();
    for (const LayerRecord* rec : m_viewer->layers) {
        auto* item = new QListWidgetItem(QString::fromUtf16(rec->name), m_layerList);
        item->setSelected(rec->visible != 0);
    }
}

void ToolWindow::FillProfileList(int reason) {
    // Outside the profile tab the list is not on show, and OnTabChanged refills it on entry;
    // reason -1 forces a fill.
    if (currentTab != 3 && reason != -1)
        return;
    const QSignalBlocker block(m_profileList);
    m_profileList->clear();
    for (const auto& [id, curtain] : m_viewer->curtains)
        m_profileList->addItem(QString::fromUtf16(curtain->name));
}

// Each change first drops the panel, the selection and picking, so these last only while the
// profile tab is open. Entering it brings back panel and picking, and selects the profile if there
// is just one.
void ToolWindow::OnTabChanged(int tab) {
    if (tab == 1)
        FillLayerList();
    panel->hide();
    m_viewer->SetSelectedProfileId(-1);
    m_viewer->SetProfilePickingEnabled(false);
    if (tab == 3) {
        currentTab = 3;
        FillProfileList(-1);
        panel->show();
        m_viewer->SetProfilePickingEnabled(true);
        if (m_viewer->profileData.size() == 1)
            m_viewer->SetSelectedProfileId(m_viewer->profileData.begin()->first);
    }
    currentTab = tab;
    Repaint();
}

void ToolWindow::ShowPlanePosition(int axis, const std::string& text) {
    if (axis >= 0 && axis < 3)
        m_readouts[axis]->setText(QString::fromStdString(text));
}

// Changes only the marks: setChecked emits no clicked, so no plane is removed here.
void ToolWindow::UncheckSlices() {
    for (QCheckBox* b : m_slices)
        b->setChecked(false);
}

void ToolWindow::MoveToStoredPosition() {
    const CommonOptions& o = m_viewer->commonOptions;
    if (m_viewer->placementStored || !m_owner) {
        move(o.toolWindowX, o.toolWindowY);
        return;
    }
    // A first start has no place of its own: beside the 3D window rather
    // than over its picture.
    const QRect frame = m_owner->frameGeometry();
    const QScreen* screen = m_owner->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    // Left, right, below, above, each 4 pixels off. QRect::right is the last column inside, hence
    // + 5: a frame from 100 with width 800 ends at 899, and the window goes to 904.
    const QPoint places[4] = {{frame.left() - width() - 4, frame.top()}, {frame.right() + 5, frame.top()},
                              {frame.left(), frame.bottom() + 5}, {frame.left(), frame.top() - height() - 4}};
    // The first place that fits whole on the screen wins. If none does, as beside a maximised
    // window, the position in the options is used.
    for (const QPoint& p : places)
        if (area.contains(QRect(p, size()))) {
            move(p);
            return;
        }
    move(o.toolWindowX, o.toolWindowY);
}

void ToolWindow::moveEvent(QMoveEvent*) {
    if (m_viewer) {
        m_viewer->commonOptions.toolWindowX = x();
        m_viewer->commonOptions.toolWindowY = y();
    }
}

void ToolWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_drag->Start();
}

// The base call returns false, so the press still reaches the page. The type is tested before the
// cast, which holds only for mouse events.
bool ToolWindow::eventFilter(QObject* watched, QEvent* e) {
    // A press on a page's empty area moves the window too.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        m_drag->Start();
    return QWidget::eventFilter(watched, e);
}

void ToolWindow::keyPressEvent(QKeyEvent* e) {
    // The 3D window's keys work while the tool window has the focus.
    if (m_owner)
        QCoreApplication::sendEvent(m_owner, e);
}

} // namespace vx
