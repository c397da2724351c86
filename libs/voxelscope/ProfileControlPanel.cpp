/*
 * Runs a small tool bar that edits the selected profile's values in the viewer and reports each
 * change through FireUserAction. The sliders write straight into the stored parameters; the gain
 * and palette windows live in shared libraries, loaded at a button press and reached by symbol
 * name. Their callbacks carry no object pointer, so they find the panel through g_panel and then
 * look up the profile selected at that moment. OnProfileSelected does the reverse, bringing the
 * bar and the list into line with the viewer. The panel's position is kept in a small file between
 * runs.
 */
#include "ProfileControlPanel.h"

#include "Ampcurve.h"
#include "Ampdial.h"
#include "Codepage.h"
#include "DragMover.h"
#include "Huedial.h"
#include "LablesManager.h"
#include "QtStringTable.h"
#include "Render.h"
#include "ViewerWindow.h"
#include "VxStrings.h"
#include "cVoxelscope.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// The panel the static callbacks work on: the one constructed last, or null once it is destroyed.
// Each callback has to test it.
ProfileControlPanel* g_panel = nullptr;

// Null for a missing library as well as for a missing symbol, so callers can test the result
// alone. The type F is not checked against the library; a wrong signature shows only when called.
template <class F> F Op(void* lib, const char* name) {
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// The small pictures of the buttons, drawn here.
QIcon Picture(int kind) {
    QPixmap pm(24, 24);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case 0: // a flag
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(6, 3, 6, 22);
        p.setBrush(Qt::red);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(7, 3), QPoint(20, 8), QPoint(7, 13)}));
        break;
    case 1: // text lines and an arrow
        p.setPen(QPen(Qt::black, 2));
        for (int y = 5; y <= 17; y += 6)
            p.drawLine(3, y, 15, y);
        p.setPen(QPen(Qt::blue, 2));
        p.drawLine(18, 4, 18, 20);
        p.drawLine(15, 17, 18, 20), p.drawLine(21, 17, 18, 20);
        break;
    default: { // a colour spectrum
        QLinearGradient g(0, 0, 24, 0);
        g.setColorAt(0, Qt::red), g.setColorAt(0.33, Qt::yellow), g.setColorAt(0.5, Qt::green);
        g.setColorAt(0.75, Qt::blue), g.setColorAt(1, Qt::magenta);
        p.fillRect(1, 4, 22, 16, g);
    }
    }
    return QIcon(pm);
}

// A starting palette for the palette window: a grey ramp (the profile's own
// palette is not at hand here).
void GreyRamp(uint32_t out[256]) {
    for (uint32_t i = 0; i < 256; ++i)
        out[i] = i << 16 | i << 8 | i;
}

} // namespace

// RTLD_NOW makes a library with unresolved functions fail here, so the next path gets its turn,
// and RTLD_LOCAL keeps the symbols of one library from serving another. Loading a library that is
// already open gives the same handle again. Null if no path loads.
void* LoadFirstLibrary(const std::string* paths, int count) {
    for (int i = 0; i < count; ++i)
        if (void* lib = dlopen(paths[i].c_str(), RTLD_NOW | RTLD_LOCAL))
            return lib;
    return nullptr;
}

// The owner is a QWindow, not a widget, so it cannot be the Qt parent; the tie is made at the end
// through the transient parent. Options are loaded before the move that uses them.
ProfileControlPanel::ProfileControlPanel(QWindow* owner, cVoxelscope* viewer)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_viewer(viewer), m_owner(owner) {
    g_panel = this;
    setObjectName(QStringLiteral("ProfileControlPanel"));
    LoadOptions();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto slider = [&](int id, QStyle::StandardPixmap icon) {
        auto* label = new QLabel(this);
        label->setPixmap(style()->standardIcon(icon).pixmap(16, 16));
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::number(id));
        s->setRange(0, 100);
        s->setMinimumWidth(150);
        row->addWidget(label);
        row->addWidget(s);
        return s;
    };
    level1 = slider(1035, QStyle::SP_DialogHelpButton);
    level2 = slider(1036, QStyle::SP_DialogYesButton);
    gainButton = new QPushButton(dlv::LoadQString(kVxGain), this);
    gainButton->setObjectName(QStringLiteral("1007"));
    row->addWidget(gainButton);
    // The index ties three things together: the button's member, its object name from 1015 up and
    // its picture. Reordering one means reordering the others.
    QPushButton** buttons[3] = {&creatorButton, &listButton, &paletteButton};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(1015 + i));
        b->setCheckable(true);
        b->setIcon(Picture(i));
        b->setIconSize(QSize(24, 24));
        row->addWidget(b);
        *buttons[i] = b;
    }
    level1->setValue(90);
    level2->setValue(50);
    // Nothing can be adjusted until OnProfileSelected finds the parameters of a profile.
    level1->setEnabled(false), level2->setEnabled(false), gainButton->setEnabled(false);
    // Every user move of a slider reports; the panel's own settings do not.
    connect(level1, &QSlider::actionTriggered, this, [this] { OnLevel(1); });
    connect(level2, &QSlider::actionTriggered, this, [this] { OnLevel(2); });
    connect(gainButton, &QPushButton::clicked, this, &ProfileControlPanel::OnGainButton);
    // clicked comes from the user but not from setChecked, so PopOut can release a button without
    // starting OnLabelButton again.
    connect(creatorButton, &QPushButton::clicked, this, [this](bool on) { OnLabelButton(1015, on); });
    connect(listButton, &QPushButton::clicked, this, [this](bool on) { OnLabelButton(1016, on); });
    connect(paletteButton, &QPushButton::clicked, this, &ProfileControlPanel::OnPaletteButton);
    m_drag = std::make_unique<DragMover>(this, [this] { options[0] = x(), options[1] = y(); });
    adjustSize();
    setFixedSize(size());
    move(options[0], options[1]);
    // Forces the native window into being; before that windowHandle() may be null and the owner
    // could not be set.
    winId();
    if (owner && windowHandle())
        windowHandle()->setTransientParent(owner);
}

// The label manager goes first, while the panel's buttons still exist for it. Then the library
// windows are closed, so that they do not outlive the panel they report to.
ProfileControlPanel::~ProfileControlPanel() {
    delete labelManager;
    labelManager = nullptr;
    const std::string folder = cVoxelscope::LibraryFolder();
    if (gainLibrary && gainLibraryKind == 0)
        if (auto close = Op<CloseAmpdialWindowFn>(gainLibrary, "CloseAmpdialWindow"))
            close();
    if (gainLibrary && gainLibraryKind == 1)
        if (auto close = Op<void (*)()>(gainLibrary, "acCloseWindow"))
            close();
    // No test of paletteLibrary is needed: Op gives null when the palette window was never opened.
    if (auto close = Op<CloseHuedialWindowFn>(paletteLibrary, "CloseHuedialWindow"))
        close();
    SaveOptions();
    // If a newer panel has taken over g_panel, its callbacks stay connected.
    if (g_panel == this)
        g_panel = nullptr;
}

std::string ProfileControlPanel::OptionsPath() {
    return cVoxelscope::LibraryFolder() + "/Save3D/ProfileControlOptions.sav";
}

void ProfileControlPanel::LoadOptions() {
    if (FILE* f = std::fopen(OptionsPath().c_str(), "rb")) {
        // Starts from the current values and copies back just the bytes read, so a missing or
        // short file leaves the rest at its default: a file of 4 bytes sets x and keeps y at 50.
        int32_t read[2] = {options[0], options[1]};
        const size_t got = std::fread(read, 1, sizeof read, f);
        std::memcpy(options, read, got);
        std::fclose(f);
    }
}

void ProfileControlPanel::SaveOptions() {
    // The position is taken from the window itself, whatever options held before. If the file
    // cannot be opened, nothing is saved and no error is raised.
    options[0] = x(), options[1] = y();
    if (FILE* f = std::fopen(OptionsPath().c_str(), "wb")) {
        std::fwrite(options, sizeof options, 1, f);
        std::fclose(f);
    }
}

void ProfileControlPanel::OnLevel(int which) {
    if (!m_viewer)
        return;
    auto it = m_viewer->profileParameters.find(m_viewer->selectedProfileId);
    if (it == m_viewer->profileParameters.end())
        return;
    QSlider* s = which == 1 ? level1 : level2;
    float& level = which == 1 ? it->second.level1 : it->second.level2;
    // actionTriggered is sent before the slider's value is updated, so the new place must be read
    // from sliderPosition(); value() would still give the old one. Position 35 is stored as 0.35.
    level = float(s->sliderPosition()) / 100;
    // The slider's number is also the action code, 1 or 2, and the host gets a pointer to the
    // stored level itself.
    m_viewer->FireUserAction(which, &level);
}

// Shows a profile's levels without reporting them back. A negative id means no selection and
// disables the controls; an id without parameters leaves the sliders and the list row as they are.
void ProfileControlPanel::OnProfileSelected(int id) {
    if (id < 0) {
        level1->setEnabled(false), level2->setEnabled(false), gainButton->setEnabled(false);
        if (profileList) {
            // Blocks the list's signals, so that a change made here is not taken for a choice by
            // the user.
            const QSignalBlocker block(profileList);
            profileList->clearSelection();
        }
    }
    if (!m_viewer)
        return;
    auto it = m_viewer->profileParameters.find(id);
    if (it == m_viewer->profileParameters.end())
        return;
    level1->setEnabled(true), level2->setEnabled(true), gainButton->setEnabled(true);
    // The factor 101 offsets the truncation of int: 0.35 gives 35.35, so 35, where a product with
    // 100 could fall just below the whole number. 1.0 gives 101, hence the limit of 100.
    level1->setValue(std::min(100, int(it->second.level1 * 101)));
    level2->setValue(std::min(100, int(it->second.level2 * 101)));
    if (!profileList)
        return;
    // The list row is found by counting through curtains, which holds only while the list is
    // filled in the same order.
    int line = 0, lineOfId = -1;
    for (const auto& [pid, curtain] : m_viewer->curtains) {
        if (pid == id)
            lineOfId = line;
        ++line;
    }
    const int current = profileList->currentRow();
    // The row must exist in the list, which may be shorter than curtains.
    if (lineOfId >= 0 && lineOfId < profileList->count() && current != lineOfId) {
        const QSignalBlocker block(profileList);
        profileList->setCurrentRow(lineOfId);
    }
}

void ProfileControlPanel::OnGainButton() {
    if (!m_viewer)
        return;
    const int id = m_viewer->selectedProfileId;
    auto params = m_viewer->profileParameters.find(id);
    auto data = m_viewer->profileData.find(id);
    if (params == m_viewer->profileParameters.end() || data == m_viewer->profileData.end())
        return;
    // The configuration is read at every press; only a last line without a
    // line break can name the gain-profile window.
    const std::string folder = cVoxelscope::LibraryFolder();
    gainLibraryKind = 0;
    std::string name = "Ampdial";
    if (FILE* f = std::fopen((folder + "/GainConfig.ini").c_str(), "rb")) {
        char line[256];
        while (std::fgets(line, 255, f)) {
            if (std::strcmp(line, "Ampdial") == 0 || std::strcmp(line, "Ampcurve") == 0)
                name = line;
            else
                name = "Ampdial";
            gainLibraryKind = name == "Ampcurve" ? 1 : 0;
        }
        std::fclose(f);
    }
    const std::string file = "lib" + name + ".so";
    const std::string candidates[3] = {folder + "/Processing/Gain/" + file, folder + "/Gain/" + file,
                                       folder + "/" + file};
    void* lib = LoadFirstLibrary(candidates, 3);
    if (!lib)
        return;
    // Kept because the callbacks and the destructor look up further functions in the same library.
    gainLibrary = lib;
    const int samples = data->second->sampleCount;
    StoredParameters& p = params->second;
    if (gainLibraryKind == 0) {
        // Closes a window left from an earlier press, so that the new one starts with the profile
        // selected now.
        if (auto close = Op<CloseAmpdialWindowFn>(lib, "CloseAmpdialWindow"))
            close();
        if (auto show = Op<ShowAmpdialWindowFn>(lib, "ShowAmpdialWindow"))
            show(p.gainCurve.data(), p.gainCurve.data(), p.meanTrace.data(), samples, &m_largestGain,
                 &ProfileControlPanel::OnGainApplied, m_viewer->languageId);
        return;
    }
    if (auto close = Op<void (*)()>(lib, "acCloseWindow"))
        close();
    // Callback and language are set before the window is shown, so the first edit is already
    // reported.
    if (auto setCallback = Op<void (*)(ProfileChangedCallback)>(lib, "acSetProfileChangedCallback"))
        setCallback(&ProfileControlPanel::OnGainCurveChanged);
    if (auto setLanguage = Op<int (*)(int)>(lib, "acSetLanguage"))
        setLanguage(m_viewer->languageId == 1033 ? 1 : m_viewer->languageId == 2052 ? 2 : 0);
    if (auto show = Op<int (*)(int, int, int, int, int, double, void*, bool)>(lib, "acShowWindow")) {
        // Worked out only until a placement is known; later presses reuse the stored one, which
        // OnGainCurveChanged refreshes. With the frame at 100, 50 and H = 800 the four numbers are
        // 300, 150, 400 and 600; at H = 400 the last would be 300 and is raised to 400.
        if (!placementKnown && m_viewer->mainWindow) {
            const QRect r = m_viewer->mainWindow->frameGeometry();
            const int H = m_viewer->render ? m_viewer->render->height : m_viewer->mainWindow->height();
            gainWindowPlacement[0] = r.left() + H / 2 - 200;
            gainWindowPlacement[1] = r.top() + H / 8;
            gainWindowPlacement[2] = 400;
            gainWindowPlacement[3] = 3 * H / 4 > 400 ? 3 * H / 4 : 400;
            placementKnown = true;
        }
        // The 3D window is no widget: the gain-profile window stands alone.
        show(gainWindowPlacement[0], gainWindowPlacement[1], gainWindowPlacement[2], gainWindowPlacement[3],
             30, 5.0, nullptr, true);
    }
    if (auto setTrace = Op<int (*)(const float*, int)>(lib, "acSetTrace"))
        setTrace(p.meanTrace.data(), samples);
}

// The count is ignored; action 3 carries the stored curve of the profile selected at this moment.
void ProfileControlPanel::OnGainApplied(int) {
    ProfileControlPanel* panel = g_panel;
    if (!panel || !panel->m_viewer)
        return;
    cVoxelscope* v = panel->m_viewer;
    auto it = v->profileParameters.find(v->selectedProfileId);
    if (it != v->profileParameters.end())
        v->FireUserAction(3, it->second.gainCurve.data());
}

void ProfileControlPanel::OnGainCurveChanged() {
    ProfileControlPanel* panel = g_panel;
    if (!panel || !panel->m_viewer || !panel->gainLibrary)
        return;
    cVoxelscope* v = panel->m_viewer;
    auto params = v->profileParameters.find(v->selectedProfileId);
    auto data = v->profileData.find(v->selectedProfileId);
    if (params == v->profileParameters.end() || data == v->profileData.end())
        return;
    // Remembers where the window stands, so the next press opens it there again.
    if (auto get = Op<int (*)(int*)>(panel->gainLibrary, "acGetWindowParameters"))
        get(panel->gainWindowPlacement);
    // The edited curve goes to the host as the gain setup window's does.
    if (auto gain = Op<double (*)(int, int)>(panel->gainLibrary, "acGetGainVal")) {
        std::vector<float>& curve = params->second.gainCurve;
        const int n = data->second->sampleCount;
        // The curve is brought to one value per sample before it is filled, and its pointer is
        // taken afterwards, because resizing may move the data.
        curve.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            curve[size_t(i)] = float(gain(i, n));
        v->FireUserAction(3, curve.data());
    }
}

void ProfileControlPanel::OnPaletteButton() {
    // The button is checkable like its neighbours but starts an action rather than holding a
    // state, so it is released at once.
    paletteButton->setChecked(false);
    if (!m_viewer)
        return;
    const int id = m_viewer->selectedProfileId;
    if (!m_viewer->profileParameters.count(id) || !m_viewer->profileData.count(id))
        return;
    const std::string folder = cVoxelscope::LibraryFolder();
    const std::string candidates[2] = {folder + "/Processing/libHuedial.so", folder + "/libHuedial.so"};
    void* lib = LoadFirstLibrary(candidates, 2);
    if (!lib)
        return;
    paletteLibrary = lib;
    if (auto close = Op<CloseHuedialWindowFn>(lib, "CloseHuedialWindow"))
        close();
    uint32_t start[256];
    GreyRamp(start);
    if (auto show = Op<ShowHuedialWindowFn>(lib, "ShowHuedialWindow"))
        show(start, 256, &ProfileControlPanel::OnPaletteApplied, m_viewer->languageId);
}

void ProfileControlPanel::OnPaletteApplied(const uint32_t* palette, int applyToAll, const int* nameLength,
                                           const wchar_t* setName) {
    ProfileControlPanel* panel = g_panel;
    if (!panel || !panel->m_viewer || !palette)
        return;
    cVoxelscope* v = panel->m_viewer;
    // A missing or negative length counts as 0 and a long one is cut to 4096, which bounds both
    // the loop and the block.
    const int n = nameLength && *nameLength > 0 ? std::min(*nameLength, 4096) : 0;
    std::string name;
    if (n && setName) {
        std::u16string units;
        for (int i = 0; i < n && setName[i]; ++i)
            units.push_back(char16_t(setName[i]));
        name = dlv::Utf8ToAnsi(dlv::Utf16ToUtf8(units));
    }
    // The name gets n bytes of room and is cut there.
    std::vector<uint32_t> block(size_t(258 + (n + 1 + 3) / 4), 0);
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    // An id of -1 stands for all profiles.
    const int32_t id = applyToAll ? -1 : v->selectedProfileId;
    std::memcpy(bytes, &id, 4);
    std::memcpy(bytes + 4, palette, 1024);
    std::memcpy(bytes + 1028, &n, 4);
    std::memcpy(bytes + 1032, name.data(), std::min(size_t(n), name.size()));
    // The block dies when this function returns, so a receiver that needs it longer has to copy
    // it.
    v->FireUserAction(6, block.data());
}

// At most one label manager exists: a press of either button first closes the dialogs of the
// other, and releasing a button just closes them.
void ProfileControlPanel::OnLabelButton(int id, bool pressed) {
    if (labelManager) {
        labelManager->CloseDialogs();
        delete labelManager;
        labelManager = nullptr;
    }
    if (!pressed || !m_viewer)
        return;
    labelManager = new LablesManager;
    labelManager->Init(m_owner, this, m_viewer);
    if (id == 1015) {
        labelManager->showLablesCreator();
    } else {
        // The list view is given the viewer's labels before it is shown; the creator starts
        // without them.
        for (const TextLabel& l : m_viewer->labels)
            labelManager->labelList.push_back(
                {{l.position[0], l.position[1], l.position[2]}, l.text, l.colour});
        labelManager->showLablesEditor();
    }
}

// Ids other than 1015 and 1016 are ignored. The manager itself stays until the next click or the
// destructor.
void ProfileControlPanel::PopOut(int buttonId) {
    QPushButton* b = buttonId == 1015 ? creatorButton : buttonId == 1016 ? listButton : nullptr;
    if (b)
        b->setChecked(false);
}

void ProfileControlPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_drag->Start();
}

// Keys pressed while the bar has the focus go on to the 3D window. sendEvent delivers before it
// returns, so the event, still owned by Qt, remains valid throughout.
void ProfileControlPanel::keyPressEvent(QKeyEvent* e) {
    if (m_owner)
        QCoreApplication::sendEvent(m_owner, e);
}

} // namespace vx
