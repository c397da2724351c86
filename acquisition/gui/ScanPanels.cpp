// The acquisition window's context menu, the mouse on its trace image and
// the commands that open its small panels or switch an option: calibration,
// the protocol panel, the tape plane, priorities, keypad help, the label
// set, maximum alignment, the form library and the script choice.
#include "CScanDlg.h"

#include "CDX9TraceDisplay.h"
#include "CKeypadHelpDlg.h"
#include "CLabSettingDlg.h"
#include "CPrioritySettings.h"
#include "CRulPlane.h"
#include "MenuTables.h"
#include "ProgramLibrary.h"
#include "QtStringTable.h"
#include "ScanCommand.h"
#include "Settings.h"
#include "StringTable.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace dlv {

using namespace scanpar;

// Opens and closes the small panels around the acquisition window and carries the operator's
// choices to the engine. The panel commands are toggles: a handler looks at its panel pointer or
// flag, then closes the panel or makes a new one. Palette and contrast levels are read under the
// engine's data lock, the tape path is shared under m_csFeeds, and the channel changes while the
// worker is held. StartPanels fills controls that BuildOptionControls must have made before;
// ClosePanels stores the window's state and drops the panels.
ProtocolPanelHooks &ProtocolHooks() {
    static ProtocolPanelHooks hooks;
    return hooks;
}

namespace {

// A menu text may carry its shortcut after a tab: "Open\tF3" gives "Open", and a text without a
// tab comes back whole.
QString MenuText(unsigned id) { return LoadQString(id).section('\t', 0, 0); }

constexpr unsigned kContextMenu = 135;
// Data of the "No Script" entry. The other entries carry their index in the script list, so this
// number has to lie beyond the end of that list.
constexpr int kNoScript = 9999;

// The panel's priorities as nice values of the worker's thread.
struct NiceStep {
    int priority, nice;
};
constexpr NiceStep kNice[] = {{15, -10}, {2, -5}, {0, 0}, {-2, 5}, {-15, 19}};

// Matches exactly: 2 gives -5, while a priority that is not in the table, such as 7, falls to nice
// 0.
int NiceOf(int priority) {
    for (const NiceStep &s : kNice)
        if (s.priority == priority)
            return s.nice;
    return 0;
}

// The priority whose nice value is nearest.
int PriorityOfNice(int nice) {
    // Only a strictly smaller distance replaces the best row, so the earlier row wins a tie. Nice
    // 12 is 7 away from both 5 and 19, and the result is priority -2, not -15.
    const NiceStep *best = &kNice[0];
    for (const NiceStep &s : kNice)
        if (std::abs(s.nice - nice) < std::abs(best->nice - nice))
            best = &s;
    return best->priority;
}

// What the calibration reads and sets of the acquisition.
class WheelOwner final : public ICalibrationOwner {
public:
    WheelOwner(CScanDlg &w) : m_w(w) {}
    int DeviceKind() const override { return m_w.Engine().m_nSensorType; }
    int64_t DisplacementCount() const override {
        std::lock_guard<std::mutex> lk(m_w.Engine().m_csData);
        return m_w.Engine().m_nRadarPosition;
    }
    void Counters(int64_t *a, int64_t *b) const override {
        std::lock_guard<std::mutex> lk(m_w.Engine().m_csData);
        *a = m_w.Engine().m_Side.lastR1;
        *b = m_w.Engine().m_Side.lastR2;
    }
    int WheelPulses() const override { return m_w.Engine().m_nWheelPulses; }
    // Takes the distance per count as it is given and leaves the pulse number alone; RestoreWheel
    // is the one that sets the pulses.
    void SetWheel(double step, int diameter) override {
        std::lock_guard<std::mutex> lk(m_w.Engine().m_csData);
        m_w.Engine().m_dDistPerCount = step;
        m_w.Engine().m_nWheelDiameter = diameter;
    }
    void RestoreWheel(int pulses, int diameter) override {
        std::lock_guard<std::mutex> lk(m_w.Engine().m_csData);
        m_w.Engine().m_nWheelPulses = pulses;
        m_w.Engine().m_nWheelDiameter = diameter;
        // Called with the data lock still held, after both values are in place, so the worker
        // cannot get the lock between the new pulses and this call.
        m_w.SetPulseLengthLocked();
    }
    void CalibrationClosed() override {}

private:
    CScanDlg &m_w;
};

} // namespace

// ---- commands and the context menu ----

void CScanDlg::BuildPanelCommands(const std::function<QAction *(unsigned, std::function<void()>)> &add) {
    add(scancmd::kCalibration, [this] { OnCalibration(); });
    QAction *protocol = add(scancmd::kProtocolPanel, [this] { OnProtocolPanel(); });
    protocol->setCheckable(true);
    protocol->setStatusTip(LoadQString(66702));
    add(scancmd::kTapePanel, [this] { OnTapePanel(); });
    add(scancmd::kPriorityPanel, [this] { OnPriorityPanel(); });
    QAction *align = add(scancmd::kAlignMaximum, [this] { OnAlign2Toggle(); });
    align->setCheckable(true);
    align->setStatusTip(LoadQString(66705));
    add(scancmd::kFormWindow, [this] { OnFormWindow(); })->setStatusTip(LoadQString(66703));
    QAction *keypad = add(scancmd::kKeypadHints, [this] { OnKeypadHints(); });
    keypad->setCheckable(true);
    keypad->setStatusTip(LoadQString(66704));
    // The menu's own texts where it gives one.
    for (const menu::Row &r : menu::Table(kContextMenu))
        if (r.kind == menu::RowKind::Item && r.textId)
            if (QAction *a = Command(r.id))
                a->setText(MenuText(r.textId));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *m = BuildContextMenu();
        m->exec(mapToGlobal(at));
        // exec returns once the menu has closed, so the menu can go then. The commands in it live
        // on, because adding an existing action to a menu does not hand over its ownership.
        m->deleteLater();
    });
}

QMenu *CScanDlg::BuildContextMenu() {
    // The wish for the protocol panel and the sound switch can change without their commands, so
    // both ticks are set afresh for each menu.
    if (QAction *a = Command(scancmd::kProtocolPanel))
        a->setChecked(m_bProtocolWanted);
    if (QAction *a = Command(scancmd::kSounds))
        a->setChecked(SoundsOn());
    auto *m = new QMenu(this);
    std::vector<QAction *> placed;
    int depth = 0;
    for (const menu::Row &r : menu::Table(kContextMenu)) {
        // Depth counts the open popups. With the rows Popup, Item, Popup, Item, End, End it runs
        // 1, 2, 1, 0 and the loop stops at the last End. Both items land in the one flat menu,
        // since an inner popup makes no submenu of its own.
        if (r.kind == menu::RowKind::Popup) {
            ++depth;
        } else if (r.kind == menu::RowKind::End) {
            if (--depth == 0)
                break; // the first submenu only
        } else if (r.kind == menu::RowKind::Separator) {
            m->addSeparator();
        } else if (r.kind == menu::RowKind::Item) {
            if (QAction *a = Command(r.id)) {
                m->addAction(a);
                placed.push_back(a);
            }
        }
    }
    // The window's further commands (the port chooser, the gain dialog) after them.
    bool first = true;
    for (QAction *a : actions()) {
        // Actions the table has already placed are not repeated, and one without a text would only
        // give an empty row.
        if (a->text().isEmpty() || std::find(placed.begin(), placed.end(), a) != placed.end())
            continue;
        if (first)
            m->addSeparator();
        first = false;
        m->addAction(a);
    }
    return m;
}

// The keys go to the acquisition window again; the panel stays in front of it.
void CScanDlg::ActivateAgain() { activateWindow(); }

// ---- panels ----

void CScanDlg::StartPanels() {
    m_pLabelDlg = std::make_unique<CLabSettingDlg>();
    // The scripts beside the program, and "No Script".
    {
        const QSignalBlocker b(m_pScript);
        m_pScript->clear();
        const std::vector<std::string> &files = m_pEngine->ScanScriptFiles();
        for (size_t i = 0; i < files.size(); ++i)
            m_pScript->addItem(QString::fromStdString(std::filesystem::path(files[i]).stem().string()), int(i));
        m_pScript->addItem(LoadQString(66706), kNoScript);
        // With a script already chosen in the engine the box stays without a selection; otherwise
        // it shows the last entry, "No Script", which was added just above.
        m_pScript->setCurrentIndex(m_pEngine->ScriptChosen() ? -1 : m_pScript->count() - 1);
    }
    {
        // Remembered as the levels already seen: ShowSettingsPassValues moves the contrast only
        // when the header differs from these.
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        const F4ProfileHeader &h = m_pEngine->m_Profile.m_header;
        m_headerContrast = {h.nWhitePercent, h.nBlackPercent, h.nDeadZone};
    }
    {
        // The blocker is needed here, not just tidy: setValue would otherwise run OnChannelSpin,
        // which takes m_csData again on this same thread while it is held below.
        const QSignalBlocker b(m_pChannelSpin);
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        m_pChannelSpin->setValue(m_pEngine->m_nChannel);
    }
    ShowSubtractButton();
    // The mark counter as the operator left it (shown in continuous storage only).
    m_pMarkCounter->setChecked(GetProfileIntScan("LabelNumber", 1) != 0);
    ShowMarkControls();
    // OnKeypadHints is a toggle, so this opens the help only because m_bKeypadHelp is still off at
    // the start. Without a stored setting the help is shown.
    if (GetProfileIntScan("bKeypadHelp", 1))
        OnKeypadHints();
}

void CScanDlg::ClosePanels() {
    WriteProfileInt("Scanner Init", "LabelNumber", m_pMarkCounter->isChecked());
    // A hidden or minimized window leaves the stored place and size as they were, so the next
    // start does not take over a useless geometry.
    if (isVisible() && !isMinimized()) {
        const QRect r = geometry();
        WriteProfileInt("Scanner Init", "HeightScanWindow", r.height());
        WriteProfileInt("Scanner Init", "WidthScanWindow", r.width());
        WriteProfileInt("Scanner Init", "LeftScanWindow", r.x());
        WriteProfileInt("Scanner Init", "TopScanWindow", r.y());
    }
    delete m_pCalibration.data();
    delete m_pTapePanel.data();
    delete m_pPriorityPanel.data();
    delete m_pKeypadHelp.data();
    delete m_pProtocolPanel.data();
    if (m_bFormShown || m_hFormLib) {
        // OnFormWindow is a toggle too. The flag is forced on so that it takes the closing branch;
        // with the flag off and the library loaded it would create a form instead.
        m_bFormShown = true;
        OnFormWindow(); // closes it and lets the library go
    }
}

void CScanDlg::OnCalibration() {
    if (m_pCalibration) {
        if (auto *d = qobject_cast<QDialog *>(m_pCalibration.data()))
            d->reject();
        m_pCalibration = nullptr;
        return;
    }
    // Made at the first opening and kept for later ones, because the dialog holds only a plain
    // pointer to it.
    if (!m_pCalibrationOwner)
        m_pCalibrationOwner = std::make_unique<WheelOwner>(*this);
    auto *d = new CCalibrovkaWheel(this, m_pCalibrationOwner.get());
    m_pCalibration = d;
    d->show();
    ActivateAgain();
}

void CScanDlg::OnProtocolPanel() {
    m_bProtocolWanted = !m_bProtocolWanted;
    if (QAction *a = Command(scancmd::kProtocolPanel))
        a->setChecked(m_bProtocolWanted);
    ShowProtocolPanel();
}

// Drops an open panel and makes a new one if it is wanted, so it also serves to rebuild the panel.
// The result tells whether a panel is open now. Without a maker in the hooks the wish stays set
// and a later call can still open the panel.
bool CScanDlg::ShowProtocolPanel() {
    if (QWidget *open = m_pProtocolPanel) {
        // The destroyed signal comes during the delete. Without this flag the handler below would
        // take it for the operator closing the panel and clear m_bProtocolWanted, and the new
        // panel would not be made.
        m_bDroppingProtocol = true;
        delete open;
        m_bDroppingProtocol = false;
    }
    if (m_bProtocolWanted && ProtocolHooks().make) {
        if (QWidget *p = ProtocolHooks().make(this)) {
            m_pProtocolPanel = p;
            // Closed by the operator: no longer wanted.
            connect(p, &QObject::destroyed, this, [this] {
                if (m_bDroppingProtocol)
                    return;
                m_bProtocolWanted = false;
                if (QAction *a = Command(scancmd::kProtocolPanel))
                    a->setChecked(false);
            });
            p->show();
            ActivateAgain();
        }
    }
    return m_pProtocolPanel;
}

void CScanDlg::OnTapePanel() {
    if (m_pTapePanel) {
        m_pTapePanel->reject();
        m_pTapePanel = nullptr;
        return;
    }
    // The path is shared by the plane and this window, and TapePoint takes its own reference while
    // adding. It therefore lives until the last of them lets go, whichever order they end in.
    auto path = std::make_shared<CTapePath>();
    {
        std::lock_guard<std::mutex> lk(m_csFeeds);
        m_tapePath = path;
    }
    auto *p = new CRulPlane(this, path);
    // The worker stops feeding the plane with its window.
    connect(p, &QObject::destroyed, this, [this, path] {
        // The comparison matters when a plane is destroyed late: if a new plane has been opened
        // since, m_tapePath already belongs to that one and must not be cleared by the old one's
        // handler.
        std::lock_guard<std::mutex> lk(m_csFeeds);
        if (m_tapePath == path)
            m_tapePath.reset();
    });
    m_pTapePanel = p;
    p->show();
    ActivateAgain();
}

CRulPlane *CScanDlg::TapePanel() const { return m_pTapePanel.data(); }

bool CScanDlg::TapeOpen() {
    std::lock_guard<std::mutex> lk(m_csFeeds);
    return m_tapePath != nullptr;
}

void CScanDlg::TapePoint(double x, double y, double cable1, double cable2, double base) {
    std::shared_ptr<CTapePath> path;
    {
        // Only the pointer is copied under the lock. The point is added after the lock is
        // released, and the copy keeps the path alive should the plane close in between.
        std::lock_guard<std::mutex> lk(m_csFeeds);
        path = m_tapePath;
    }
    if (!path)
        return;
    // The plane looks for new points on its own thread.
    path->AddPoint(x, y, cable1, cable2, base);
}

bool CScanDlg::TapeDrawing(CImage &picture) {
    std::shared_ptr<CTapePath> path;
    {
        std::lock_guard<std::mutex> lk(m_csFeeds);
        path = m_tapePath;
    }
    if (!path)
        return false;
    // Works on a copy of the path, so the drawing holds up neither m_csFeeds nor the worker's next
    // point. A plane that has no size yet gives false and leaves the picture untouched.
    const CTapePath::Copy c = path->Take();
    if (c.width <= 0 || c.height <= 0)
        return false;
    picture = TapeSnapshot(c);
    return true;
}

void CScanDlg::OnPriorityPanel() {
    if (m_pPriorityPanel) {
        m_pPriorityPanel->reject(); // the priorities it opened with come back
        m_pPriorityPanel = nullptr;
        return;
    }
    // Until the operator has chosen a priority, the panel starts from the worker's actual nice
    // value, taken to the nearest step: nice 3 shows as -2, whose value is 5.
    if (!m_bPriorityChosen)
        m_nWorkerPriority = PriorityOfNice(m_pEngine->WorkerNice());
    auto *p = new CPrioritySettings(this);
    m_pPriorityPanel = p;
    p->show();
    ActivateAgain();
}

CPrioritySettings *CScanDlg::PriorityPanel() const { return m_pPriorityPanel.data(); }

bool CScanDlg::SetWorkerPriority(int priority) {
    // If the engine refuses the nice value, neither the priority nor the chosen flag changes, so
    // the window goes on showing what is really in force.
    if (!m_pEngine->SetWorkerNice(NiceOf(priority)))
        return false;
    m_nWorkerPriority = priority;
    m_bPriorityChosen = true;
    return true;
}

// The worker reads the switch under the data lock; the command's tick follows it.
bool CScanDlg::ToggleSwitch(bool &flag, unsigned id) {
    // The new state is kept in a local so that the tick can be set after the lock is released. The
    // flag passed in has to be one that m_csData guards.
    bool on;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        on = flag = !flag;
    }
    if (QAction *a = Command(id))
        a->setChecked(on);
    return on;
}

void CScanDlg::OnAlign2Toggle() { ToggleSwitch(m_pEngine->m_bAlignMaximum, scancmd::kAlignMaximum); }

// The caller holds m_csData. One entry that is not zero is enough for the profile's palette to be
// used whole; otherwise entry 128 becomes 0x808080, and so on from black to white.
void CScanDlg::TakePaletteLocked() {
    const uint32_t *p = m_pEngine->m_Profile.m_palette;
    const bool any = std::any_of(p, p + 256, [](uint32_t c) { return c != 0; });
    // A profile without a palette is shown in grey.
    for (int i = 0; i < 256; ++i)
        m_palette[size_t(i)] = any ? p[i] : uint32_t(i | i << 8 | i << 16);
}

// ---- the outside form library ----

void CScanDlg::OnFormWindow() {
    using CreateFn = void *(*)(void *parent);
    using DestroyFn = void (*)();
    if (!m_hFormLib) {
        m_hFormLib = LoadFormLibrary();
        if (!m_hFormLib)
            return;
    }
    // Looked up on both ways through, as a form without _AddTrace must be destroyed straight after
    // its creation. If no form results, the code falls through to the end and the library is freed
    // again.
    auto destroy = reinterpret_cast<DestroyFn>(LibrarySymbol(m_hFormLib, "_DestroyForm"));
    if (!m_bFormShown) {
        auto create = reinterpret_cast<CreateFn>(LibrarySymbol(m_hFormLib, "_CreateForm"));
        if (auto *form = create ? static_cast<QWidget *>(create(this)) : nullptr) {
            m_bFormShown = true;
            m_pForm = form;
            // The form sits at the bottom left with 15 pixels to spare: on a screen 1080 high it
            // starts at 625 and, being 440 high, ends at 1065. With no screen known, a height of
            // 768 is assumed.
            const int h = screen() ? screen()->geometry().height() : 768;
            form->setGeometry(0, h - 455, 650, 440);
            form->show();
            auto add = reinterpret_cast<FormTraceFn>(LibrarySymbol(m_hFormLib, "_AddTrace"));
            if (add) {
                // The form asked to go (-30): its library is let go on this thread.
                m_pEngine->SetFormFeed(add, [this] {
                    // Queued, so that the call from the engine returns before the library holding
                    // _AddTrace is freed. The flag is looked at again on arrival: if the operator
                    // has closed the form meanwhile, OnFormWindow would open a new one.
                    QMetaObject::invokeMethod(this, [this] { if (m_bFormShown) OnFormWindow(); }, Qt::QueuedConnection);
                });
                ActivateAgain();
            } else {
                if (destroy)
                    destroy();
                m_bFormShown = false;
            }
        }
    } else {
        // The worker is out of the form's entry before the form goes.
        m_pEngine->SetFormFeed(nullptr, nullptr);
        if (destroy)
            destroy();
        m_bFormShown = false;
    }
    if (m_bFormShown)
        return;
    m_pForm = nullptr;
    // Last of all, since the code of the form and of its entry points lies in the library; feed
    // and form must be gone before it is unloaded.
    FreeProgramLibrary(m_hFormLib);
    m_hFormLib = nullptr;
}

// ---- keypad help ----

void CScanDlg::OnKeypadHints() {
    const bool was = m_bKeypadHelp;
    m_bKeypadHelp = !was;
    if (was)
        ShowKeypadHints(false);
    if (m_bKeypadHelp && !m_pKeypadHelp) {
        auto *k = new CKeypadHelpDlg(this);
        // Also runs when the operator closes the panel, so that flags and tick agree with it. It
        // writes no setting, and the stored bKeypadHelp remains as the command last left it.
        connect(k, &QObject::destroyed, this, [this] {
            m_bKeypadHelp = false;
            m_bKeypadHintsShown = false;
            if (QAction *a = Command(scancmd::kKeypadHints))
                a->setChecked(false);
        });
        // The pointer and m_bKeypadHelp must both be set before the next call, because
        // ShowKeypadHints and PostKeypadHint do nothing without them.
        m_pKeypadHelp = k;
        ShowKeypadHints(true);
    }
    if (QAction *a = Command(scancmd::kKeypadHints))
        a->setChecked(m_bKeypadHelp);
    WriteProfileInt("Scanner Init", "bKeypadHelp", m_bKeypadHelp);
}

// Hiding is final: the panel is rejected and forgotten and the help switched off, so showing it
// again takes a new panel from OnKeypadHints. The result tells whether the hints are on show after
// the call.
bool CScanDlg::ShowKeypadHints(bool show) {
    if (!m_pKeypadHelp)
        return false;
    if (show && !m_bKeypadHintsShown) {
        m_bKeypadHintsShown = true;
        PostKeypadHints();
        m_pKeypadHelp->show();
        ActivateAgain();
    } else if (!show && m_bKeypadHintsShown) {
        m_pKeypadHelp->reject();
        m_pKeypadHelp = nullptr;
        m_bKeypadHintsShown = false;
        m_bKeypadHelp = false;
    }
    return m_bKeypadHintsShown;
}

CKeypadHelpDlg *CScanDlg::KeypadHelp() const { return m_pKeypadHelp.data(); }

void CScanDlg::PostKeypadHint(int key) {
    if (!m_bKeypadHelp || !m_pKeypadHelp)
        return;
    // While the label dialog or a dialog run by ExecBusy is open, keys 2 to 5 get other hints than
    // in the plain window.
    const bool label = m_bLabelDialogOpen || m_bBusy;
    const bool on = m_pEngine->RadarOn(), recording = m_pEngine->Recording();
    unsigned id = 0;
    switch (key) {
    case 1: id = 51719; break;
    case 2: id = label ? 51718 : 51720; break;
    case 3: id = label ? 51718 : 51721; break;
    // The condition groups as (label or radar off) first: 51710 then, otherwise 51712 while
    // recording and 51711 when not.
    case 4: id = label || !on ? 51710 : recording ? 51712 : 51711; break;
    case 5:
        if (label)
            id = 51713;
        else if (on && !m_bPaused)
            id = !recording ? 51717 : m_pEngine->m_ScanPar[kScanMode] == kStepMode ? 51715 : 51716;
        else
            id = 51714;
        break;
    default: return;
    }
    // Posted: the hints may follow a change the worker reported.
    QCoreApplication::postEvent(m_pKeypadHelp.data(), new KeypadHintEvent(id, key));
}

// Runs a modal dialog with m_bBusy set around it. The hints are posted on both sides because they
// depend on that flag; a dialog run by plain exec would leave them as they were.
int CScanDlg::ExecBusy(QDialog &d) {
    m_bBusy = true;
    PostKeypadHints();
    const int result = d.exec();
    m_bBusy = false;
    PostKeypadHints();
    return result;
}

void CScanDlg::PostKeypadHints() {
    for (int key : {1, 2, 3, 5, 4})
        PostKeypadHint(key);
}

// ---- the script choice and the settings pass ----

namespace {

// The channel spin holds a channel code (0 to 99); its arrows go to the next
// or the previous block's code (11, 22, ...), round the blocks there are.
class ChannelCodeSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    std::function<int()> blocks;
    void stepBy(int steps) override {
        // blocks() takes and releases the data lock before setValue, whose signal leads to
        // OnChannelSpin and the same lock. The number must be at least 1 for the clamp to hold.
        const int n = blocks ? blocks() : 1;
        int block = std::clamp(value() / 11, 1, n);
        // With three blocks, 33 steps up to 11 and 11 steps down to 33. A code between blocks
        // counts for the lower one: 25 is block 2 and steps up to 33.
        for (int i = 0; i < std::abs(steps); ++i)
            block = steps > 0 ? (block >= n ? 1 : block + 1) : (block <= 1 ? n : block - 1);
        setValue(11 * block);
    }

protected:
    // Both arrows stay enabled, as a plain spin box would grey one out at the end of its range and
    // stop the way round, for example from 99 up to 11.
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

} // namespace

void CScanDlg::BuildOptionControls(QBoxLayout *row) {
    m_pSubtractMean = new QCheckBox(LoadQString(66730), this);
    m_pSubtractMean->setObjectName("1063");
    m_pSubtractMean->setToolTip(LoadQString(66731));
    row->addWidget(m_pSubtractMean);
    connect(m_pSubtractMean, &QCheckBox::clicked, this, &CScanDlg::OnSubtractMean);
    auto *spin = new ChannelCodeSpin(this);
    // The arrows step from block to block: past the last the first again, and back.
    spin->blocks = [this] {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        return std::max(m_pEngine->m_nBlocks, 1);
    };
    m_pChannelSpin = spin;
    m_pChannelSpin->setObjectName("1209");
    m_pChannelSpin->setToolTip(LoadQString(66732));
    m_pChannelSpin->setRange(0, 99);
    row->addWidget(m_pChannelSpin);
    // Unlike clicked and activated, which come only from the operator, valueChanged also follows a
    // setValue from code. Code that just shows a channel has to block the spin's signals.
    connect(m_pChannelSpin, &QSpinBox::valueChanged, this, &CScanDlg::OnChannelSpin);
    m_pScript = new QComboBox(this);
    m_pScript->setObjectName("1372");
    m_pScript->setToolTip(LoadQString(66707));
    m_pScript->setMinimumContentsLength(12);
    row->addWidget(m_pScript);
    connect(m_pScript, &QComboBox::activated, this, &CScanDlg::OnScriptSelected);
}

void CScanDlg::OnSubtractMean() {
    std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
    // The step makes its sums afresh when it is switched on.
    m_pEngine->m_bSubtractMean = m_pSubtractMean->isChecked();
}

void CScanDlg::OnChannelSpin(int code) {
    CAcqEngine &e = *m_pEngine;
    // Channel and derived parameters change together between two steps of the worker. Code 25
    // becomes 22, 5 becomes 11, and 57 with three blocks becomes 33.
    HoldWorker([&] {
        std::lock_guard<std::mutex> lk(e.m_csData);
        // A typed code names its block.
        e.m_nChannel = 11 * std::clamp(code / 11, 1, std::max(e.m_nBlocks, 1));
        e.m_nSensorCounterDelta = -1;
        e.ParametersChanged();
    });
    // After the held part, as ShowScanValues takes the data lock itself. It shows the fine and
    // coarse gains of the channel just set.
    ShowChannelControls();
    ShowScanValues();
}

void CScanDlg::OnScriptSelected(int index) {
    if (index < 0)
        return;
    // Outside the list ("No Script"): none, and the palette from before it.
    const bool chosen = m_pEngine->SelectScript(m_pScript->itemData(index).toInt());
    if (!chosen) {
        const QSignalBlocker b(m_pScript);
        m_pScript->setCurrentIndex(-1);
    }
    // Needed for a refused choice as well, since leaving a script can also change the palette.
    ShowSettingsPassValues();
}

void CScanDlg::ShowSettingsPassValues() {
    CAcqEngine &e = *m_pEngine;
    std::array<int, 3> contrast;
    {
        // The feed reads the palette under the same lock.
        std::lock_guard<std::mutex> lk(e.m_csData);
        TakePaletteLocked();
        const F4ProfileHeader &h = e.m_Profile.m_header;
        contrast = {h.nWhitePercent, h.nBlackPercent, h.nDeadZone};
    }
    // Compared with the levels last seen, not with the slider, so the operator's own contrast
    // stays until the header brings new levels.
    if (contrast != m_headerContrast) {
        // The script set the colour levels: upper, lower, the zero band.
        m_headerContrast = contrast;
        m_nContrastLow = std::clamp(contrast[0], 1, 1000);
        m_nContrast = std::clamp(contrast[1], 1, 1000);
        m_nContrastOffset = contrast[2];
        const QSignalBlocker b(m_pContrast);
        // The slider runs against the value: with a maximum of 1000, contrast 1 stands at 1000 and
        // contrast 1000 at 1. Its signals are blocked so that this is not taken for a move by the
        // operator.
        m_pContrast->setValue(m_pContrast->maximum() - m_nContrast + 1);
    }
    ShowScanValues();
}

// ---- the mouse on the trace image ----

bool CScanDlg::ImageMouse(QObject *watched, QEvent *event) {
    if (watched != m_pDisplay)
        return false;
    // The cast is made before the type is known, so m may be used only in the mouse cases below.
    const auto *m = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click freezes or releases the picture, unless it is an asphalt pick.
        if (m->button() == Qt::LeftButton &&
            !(m_pAsphaltDlg && (m_pAsphaltDlg->TopArmed() || m_pAsphaltDlg->BottomArmed())))
            m_pDisplay->m_bRenderEnabled = !m_pDisplay->m_bRenderEnabled;
        // False lets the display handle the click as well; only a left double click is consumed
        // here.
        return false;
    case QEvent::MouseButtonRelease:
        if (m->button() == Qt::LeftButton && m_pAsphaltDlg)
            ImagePick(int(m->position().y()), m->modifiers() & Qt::ShiftModifier);
        return false;
    case QEvent::MouseButtonDblClick:
        if (m->button() != Qt::LeftButton)
            return false;
        OnImageDoubleClick();
        return true;
    default:
        return false;
    }
}

void CScanDlg::ImagePick(int y, bool shift) {
    CAutoAsfaltDlg *d = m_pAsphaltDlg;
    if (!d || !(d->TopArmed() || d->BottomArmed()) || m_pDisplay->height() <= 0)
        return;
    int samples, range;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        samples = std::max(m_pEngine->m_ScanPar[kNSample], 1);
        range = m_pEngine->SweepRange();
    }
    // The rows of the picture: one block or all blocks one under another.
    const int rows = samples * std::max(DisplayBlocks(), 1);
    // Example: 512 samples in two blocks give 1024 rows. In a picture 600 high, y 450 falls on row
    // 768, which is sample 256 of the second block. The clamp keeps the row below 1024, and 64
    // bits keep the product from overflowing.
    const int s = int(int64_t(rows) * std::clamp(y, 0, m_pDisplay->height() - 1) / m_pDisplay->height()) % samples;
    // The range spreads over the sample count rounded up to a multiple of 256: 300 samples give
    // 512, so sample 256 in a range of 100 lies at 50.
    const int stride = ((samples - 1) / 256 + 1) * 256;
    const double ns = double(s) * range / stride;
    // With both picks armed, the top one is served.
    const bool top = d->TopArmed();
    if (shift) {
        // For the detector's next trace; the dialog's windows stay.
        d->ApplyPick(top, -1, ns);
        m_asphalt.SetLayerUserCoord(top ? 0 : 1, s);
        return;
    }
    d->ApplyPick(top, s, ns);
    // A plain pick belongs to the dialog's current zone and is saved at once, whereas the shifted
    // pick above goes to the layer and is not saved.
    m_asphalt.SetAreaSample(d->Zone(), top, s);
    d->SaveSettings();
}

// ---- the label set ----

void CScanDlg::OnImageDoubleClick() {
    // exec runs its own event loop, in which another double click can arrive; the flag keeps a
    // second dialog from opening over the first.
    if (!m_pLabelDlg || m_bLabelDialogOpen)
        return;
    // No display lock across the dialog: the picture goes on being drawn.
    m_bLabelDialogOpen = true;
    PostKeypadHints();
    const bool ok = m_pLabelDlg->exec() == QDialog::Accepted;
    if (ok) {
        const CLabSettingDlg &l = *m_pLabelDlg;
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        // Marks go in by code, not by list place: code 1 sets mark 2, code 9 sets mark 10. Entries
        // with other codes are left out, and the shorter of the two lists sets the limit.
        for (int code = 1; code <= 9; ++code)
            for (size_t i = 0; i < l.m_Entries.size() && i < l.m_nCodes.size(); ++i)
                if (l.m_nCodes[i] == code)
                    m_pEngine->m_Profile.SetMark(uint32_t(code + 1), l.m_Entries[i], 0);
    }
    m_bLabelDialogOpen = false;
    // The first press of the double click has already toggled the drawing in ImageMouse, so it is
    // switched on here whatever its state, also after a cancel.
    m_pDisplay->m_bRenderEnabled = true;
    PostKeypadHints();
}

bool CScanDlg::LabelMark(int digit) {
    static constexpr struct {
        uint32_t colour, value;
    } kColours[9] = {{0xFF003232, 0x3232},     {0xFF00FF00, 0x00FF00}, {0xFF00FFFF, 0x00FFFF},
                     {0xFF0000FF, 0x0000FF},   {0xFFFFFF00, 0xFFFF00}, {0xFFFF00FF, 0xFF00FF},
                     {0xFFFFFFFF, 0xFFFFFF},   {0xFF008000, 0x8000},   {0xFF808000, 0x808000}};
    if (!m_pLabelDlg || digit < 1 || digit > 9)
        return false;
    const CLabSettingDlg &l = *m_pLabelDlg;
    bool marked = false;
    for (size_t i = 0; i < l.m_Entries.size() && i < l.m_nCodes.size(); ++i) {
        if (l.m_nCodes[i] != digit)
            continue;
        const auto &c = kColours[digit - 1];
        // The mark number is one above the digit, as in OnImageDoubleClick, and the colour one
        // below: digit 4 sends mark 5 with the value 0x0000FF. Entries sharing the digit are all
        // sent in turn, until the engine refuses one.
        if (!m_pEngine->LabelMark(uint32_t(digit + 1), l.m_Entries[i], c.value))
            return false;
        m_dwMarkColour = c.colour;
        m_bMarked = marked = true;
    }
    // A digit of no entry goes on, even while an earlier mark waits for the display.
    return marked;
}

} // namespace dlv
