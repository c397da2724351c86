/*
 * Runs the acquisition window: it builds the controls, turns clicks, menu commands and keys into
 * calls on the engine, and shows what the engine reports. Two threads meet here. The engine's
 * worker calls the event methods, which queue their widget work to the window's thread, while
 * TraceDone measures the speed and colours the display column on the worker itself. Parameters
 * shared by both lie in the engine under m_csData; larger changes go through HoldWorker, which
 * parks the worker between two steps. Open must succeed before keys act, and Shutdown, run once,
 * ends the engine before the display and the radar's links.
 */
#include "CScanDlg.h"
#include "HeaderDlg.h"

#include "AsphaltCommand.h"
#include "CBarCodeGrid.h"
#include "CAlertSounds.h"
#include "CDX9TestDlg.h"
#include "CDebugToolsDlg.h"
#include "CLabSettingDlg.h"
#include "CDX9TraceDisplay.h"
#include "COscillogram.h"
#include "CRulPlane.h"
#include "CBarCodeReader.h"
#include "CScanParDlg.h"
#include "CScanSkvaDlg.h"
#include "CVideoScreen.h"
#include "ScanCommand.h"
#include "SensorDevices.h"
#include "CSetPortDlg.h"
#include "MessageSink.h"
#include "DocumentsFolder.h"
#include "KeepAwake.h"
#include "Settings.h"
#include "QtStringTable.h"
#include "StrFormat.h"
#include "SystemSound.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

namespace dlv {

using namespace scanpar;

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }
// A menu text without its shortcut part.
QString MenuText(unsigned id) { return LoadQString(id).section('\t', 0, 0); }

unsigned ErrorTextId(int code) {
    switch (code) {
    case 1: return 51673;
    case 2: return 51674;
    case 3: return 51676;
    case 4: return 51677;
    case 5: return 51678;
    case 7: return 51679;
    case 8: return 51680;
    case 9: return 51675;
    default: return 51681;
    }
}

// The steady clock is divided down to ticks of 100 ns, ten million a second. Only differences of
// two calls mean anything; a change of the wall clock does not disturb them, which MeasureSpeed
// relies on.
int64_t Now100ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// A control without a text of its own gets its meaning as tool tip and accessible name.
void Explain(QWidget *w, unsigned textId) {
    const QString t = LoadQString(textId);
    // Named may already have set a tip from the string table under the control's id. That tip
    // stays, and textId then supplies the accessible name alone.
    if (w->toolTip().isEmpty())
        w->setToolTip(t);
    w->setAccessibleName(t);
}

// The id serves twice: as the object name by which a control can be found, and as the string id of
// its tip when the table has such an entry. The control comes back, so creation and naming fit in
// one expression.
template <class W> W *Named(W *w, int id) {
    w->setObjectName(QString::number(id));
    if (HasString(unsigned(id)))
        w->setToolTip(LoadQString(unsigned(id)));
    return w;
}

} // namespace

// Without a clock from the caller the window's own steady clock serves the engine, the alerts and
// the readout times alike. The engine gets this window as its event sink and is made before the
// controls, whose handlers call into it.
CScanDlg::CScanDlg(QWidget *parent, IAcqClock *clock)
    : QDialog(parent), m_clock(clock ? *clock : m_steadyClock) {
    m_pEngine = std::make_unique<CAcqEngine>(m_radar, m_clock, *this);
    m_pEngine->SetFeeds(this);
    m_speedTime.assign(kSpeedSlots, 0);
    m_speedDist.assign(kSpeedSlots, 0);
    // The operator's language is Russian: the gap band shows whenever columns are skipped.
    m_bSpeedFlag = true;
    setWindowTitle(LoadQString(33174));
    BuildControls();
    BuildCommands();
    // The filter sits on the application because a focused spin box or button receives the keys,
    // not the window. It sees the events of every widget of the program, so eventFilter has to
    // sort out those that belong here.
    qApp->installEventFilter(this);
}

// The application's filter goes first, so no event reaches eventFilter while the members are being
// taken down. Shutdown returns at once when reject has already run it.
CScanDlg::~CScanDlg() {
    qApp->removeEventFilter(this);
    delete m_pVideoPanel.data(); // before the members its close touches
    Shutdown();
    if (m_pMetrology) {
        // Cleared before the delete: the callback locks m_csFeeds and writes m_pMetrologyFeed, and
        // a window being destroyed has no more use for either. Shutdown has closed the engine by
        // then.
        m_pMetrology->m_onGone = nullptr;
        delete m_pMetrology.data();
    }
}

// The pointer is tested and used under the same lock under which OnMetrologyTest sets and clears
// it, so the feed cannot go between the two. MetrologyTrace keeps the same rule.
bool CScanDlg::MetrologyCollecting() {
    std::lock_guard<std::mutex> lk(m_csFeeds);
    return m_pMetrologyFeed && m_pMetrologyFeed->IsCollecting();
}

void CScanDlg::MetrologyTrace(const float *trace, int n) {
    std::lock_guard<std::mutex> lk(m_csFeeds);
    if (m_pMetrologyFeed)
        m_pMetrologyFeed->AddTrace(trace, n);
}

// One command opens and closes the test window. Whether it was open is noted before the toggle,
// because afterwards the pointer alone does not tell a window just opened from one that was there.
// Range and sample count are copied under the data lock, which is let go before the window is
// created.
void CScanDlg::OnMetrologyTest() {
    const bool wasOpen = m_pMetrology;
    float range = 0;
    int samples = 0;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        range = float(m_pEngine->m_Profile.m_header.nTimeRange);
        samples = m_pEngine->m_ScanPar[kNSample];
    }
    CTestMetrology::ToggleFromAcquisition(this, m_pMetrology, range, samples, [this](std::string &name, int &number) {
        name = m_radar.m_Antenna.AntName;
        number = m_radar.m_Antenna.Ant_Kod;
        return true;
    });
    if (wasOpen || !m_pMetrology)
        return;
    // The worker must be out of AddTrace before the window's store goes.
    m_pMetrology->m_onGone = [this] {
        std::lock_guard<std::mutex> lk(m_csFeeds);
        m_pMetrologyFeed = nullptr;
    };
    // The feed is published last, once m_onGone is in place. In the other order a window closed
    // early could leave the worker with a pointer that nobody clears.
    std::lock_guard<std::mutex> lk(m_csFeeds);
    m_pMetrologyFeed = m_pMetrology.data();
}

// A linear search through the actions that BuildCommands listed; null for an id without one.
// Callers that may ask for such an id test the result, while Open uses the sounds command directly
// because BuildCommands has added it.
QAction *CScanDlg::Command(unsigned id) const {
    for (QAction *a : m_actions)
        if (a->data().toUInt() == id)
            return a;
    return nullptr;
}

// Creation order matters: the grid takes the display, so the display comes first, and the button
// row takes the grid's button. The spins for shifts, gain, stacking and sweep are not connected
// here but in Open, after the stored settings are in them, so loading does not count as an edit by
// the operator.
void CScanDlg::BuildControls() {
    m_pLink = Named(new QPushButton(LoadQString(72050), this), 1049);
    m_pLink->setCheckable(true);
    m_pRecord = Named(new QPushButton(LoadQString(72051), this), 1050);
    m_pRecord->setCheckable(true);
    m_pMark = Named(new QPushButton(LoadQString(1054), this), 1054);
    m_pSave = Named(new QPushButton(LoadQString(72052), this), 1055);
    m_pParams = Named(new QPushButton(LoadQString(72053), this), 1056);
    m_pMode = Named(new QPushButton(LoadQString(72054), this), 1038);
    m_pAsphalt = Named(new QPushButton(LoadQString(72055), this), 1255);
    m_pVideo = Named(new QPushButton(LoadQString(1254), this), 1254);
    m_pAutoShift = Named(new QCheckBox(LoadQString(72056), this), 1253);
    m_pAutoGain = Named(new QCheckBox(LoadQString(33084), this), 1368);
    m_pDistanceSum = Named(new QCheckBox(LoadQString(72057), this), 1064);
    const auto spin = [this](int id, int lo, int hi) {
        auto *s = Named(new QSpinBox(this), id);
        s->setRange(lo, hi);
        return s;
    };
    m_pFine = spin(1059, 0, 31);
    m_pCoarse = spin(1060, 0, 14);
    m_pSweep = spin(1061, 1, 100000);
    m_pGain = spin(1033, 0, 50000); // the gain windows reach 30000
    m_pStack = spin(1078, 1, 100000);
    m_pStart = spin(1065, -2000000000, 2000000000);
    // The start position can be edited only while the distance-sum box is ticked; the box's
    // toggled signal enables and disables it.
    m_pStart->setEnabled(false);
    m_pFileNumber = spin(1077, 0, 9999);
    m_pFileNumber->setAccelerated(true);
    // A shift stepped past either end comes round at the other.
    m_pFine->setWrapping(true);
    m_pCoarse->setWrapping(true);
    m_pStackText = Named(new QLineEdit(this), 1020);
    m_pStackText->setReadOnly(true);
    const auto slider = [this](int id, int lo, int hi) {
        auto *s = Named(new QSlider(Qt::Vertical, this), id);
        s->setRange(lo, hi);
        return s;
    };
    m_pBrightness = slider(1364, -500, 500);
    m_pContrast = slider(1365, 1, 1000);
    m_pGainSlider = slider(1366, 1, 9999);
    auto *brightReset = Named(new QPushButton(LoadQString(72058), this), 1501);
    auto *contrastReset = Named(new QPushButton(LoadQString(72059), this), 1371);
    Explain(brightReset, 72060);
    Explain(contrastReset, 72061);
    Explain(m_pBrightness, 72062);
    Explain(m_pContrast, 72063);
    Explain(m_pGainSlider, 72064);
    const auto edit = [this](int id) {
        auto *e = Named(new QLineEdit(this), id);
        e->setReadOnly(true);
        return e;
    };
    m_pLon = edit(1571);
    m_pLat = edit(1572);
    m_pGpsCount = edit(1573);
    m_pGpsTime = edit(1574);
    m_pGpsCopy = Named(new QPushButton("Copy", this), 1575);
    m_pTraces = edit(1069);
    m_pDistance = edit(1066);
    m_pSpeed = new QLabel(this);
    m_pSpeed->setObjectName("speed");
    Explain(m_pLon, 72065);
    Explain(m_pLat, 72066);
    Explain(m_pGpsCount, 72067);
    Explain(m_pGpsTime, 72068);
    Explain(m_pGpsCopy, 72069);
    Explain(m_pTraces, 72070);
    Explain(m_pDistance, 72071);
    Explain(m_pSpeed, 72072);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName("status");
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Explain(m_pStatus, 72073);

    m_pDisplay = new CDX9TraceDisplay(this);
    m_pDisplay->setObjectName("1523");
    m_pDisplay->setMinimumSize(500, 300);
    m_pGrid = new CBarCodeGrid(*this, m_pDisplay);
    m_pOscillogram = new COscillogram(this);
    m_pOscillogram->setObjectName("1074");
    m_pOscillogram->setToolTip(LoadQString(1074));
    m_pOscillogram->setFixedWidth(140);

    auto *buttons = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pLink, m_pRecord, m_pMark, m_pSave, m_pParams, m_pMode,
                                                        m_pAsphalt, m_pVideo, m_pAutoShift, m_pAutoGain,
                                                        m_pGrid->Button()})
        buttons->addWidget(w);
    BuildSetControls(buttons);
    BuildGainControls(buttons);
    buttons->addStretch();
    auto *spins = new QHBoxLayout;
    const auto labelled = [&](unsigned textId, QWidget *w) {
        auto *label = new QLabel(LoadQString(textId), this);
        label->setBuddy(w); // shown and hidden with its control
        spins->addWidget(label);
        spins->addWidget(w);
    };
    labelled(72074, m_pFine);
    labelled(33037, m_pCoarse);
    labelled(51635, m_pSweep);
    labelled(72076, m_pGain);
    labelled(72077, m_pStack);
    spins->addWidget(m_pStackText);
    spins->addWidget(m_pDistanceSum);
    spins->addWidget(m_pStart);
    spins->addWidget(m_pFileNumber);
    m_pBlockNumber = Named(new QCheckBox(LoadQString(72078), this), 1210);
    m_pChannel = Named(new QLineEdit(this), 1022);
    m_pChannel->setReadOnly(true);
    m_pChannel->setMaximumWidth(40);
    spins->addWidget(m_pBlockNumber);
    spins->addWidget(m_pChannel);
    m_pMarkCounter = Named(new QCheckBox(LoadQString(1054), this), 1211);
    m_pMarkCount = Named(new QLineEdit(this), 1398);
    m_pMarkCount->setReadOnly(true);
    m_pMarkCount->setMaximumWidth(60);
    spins->addWidget(m_pMarkCounter);
    spins->addWidget(m_pMarkCount);
    connect(m_pBlockNumber, &QCheckBox::clicked, this, &CScanDlg::OnBlockNumber);
    connect(m_pMarkCounter, &QCheckBox::clicked, this, &CScanDlg::OnMarkCounter);
    m_pSetName = Named(new QLineEdit(this), 1024);
    m_pSetName->setReadOnly(true);
    m_pSetName->hide();
    spins->addWidget(m_pSetName);
    BuildOptionControls(spins);
    spins->addStretch();
    auto *sliders = new QGridLayout;
    sliders->addWidget(m_pBrightness, 0, 0);
    sliders->addWidget(m_pContrast, 0, 1);
    sliders->addWidget(m_pGainSlider, 0, 2);
    sliders->addWidget(brightReset, 1, 0);
    sliders->addWidget(contrastReset, 1, 1);
    auto *picture = new QHBoxLayout;
    picture->addWidget(m_pOscillogram);
    picture->addWidget(m_pDisplay, 1);
    picture->addLayout(sliders);
    auto *status = new QHBoxLayout;
    status->addWidget(m_pLon);
    status->addWidget(m_pLat);
    status->addWidget(m_pGpsCount);
    status->addWidget(m_pGpsTime);
    status->addWidget(m_pGpsCopy);
    status->addWidget(m_pTraces);
    status->addWidget(m_pDistance);
    status->addWidget(m_pSpeed, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(spins);
    layout->addLayout(picture, 1);
    layout->addLayout(status);
    layout->addWidget(m_pStatus);

    // Position 1000 - 700 + 1 = 301 stands for a contrast of 700, since OnContrastSlider turns the
    // scale round: 1000 - 301 + 1 = 700. It is set before the signals are connected, so this moves
    // the slider and nothing else.
    m_pContrast->setValue(m_pContrast->maximum() - 700 + 1);
    connect(m_pLink, &QPushButton::clicked, this, &CScanDlg::OnRadarSwitch);
    connect(m_pRecord, &QPushButton::clicked, this, &CScanDlg::OnRecord);
    connect(m_pMark, &QPushButton::clicked, this, &CScanDlg::OnMark);
    connect(m_pSave, &QPushButton::clicked, this, &CScanDlg::OnSaveProfile);
    connect(m_pParams, &QPushButton::clicked, this, &CScanDlg::OnScanParameters);
    connect(m_pMode, &QPushButton::clicked, this, &CScanDlg::OnModeButton);
    connect(m_pAsphalt, &QPushButton::clicked, this, &CScanDlg::OnAsphaltButton);
    connect(m_pAutoGain, &QCheckBox::clicked, this, &CScanDlg::OnAutoGain);
    connect(m_pAutoShift, &QCheckBox::clicked, this, &CScanDlg::OnAutoShift);
    connect(m_pDistanceSum, &QCheckBox::toggled, m_pStart, &QSpinBox::setEnabled);
    connect(m_pBrightness, &QSlider::sliderReleased, this, &CScanDlg::OnBrightnessSlider);
    connect(m_pContrast, &QSlider::sliderReleased, this, &CScanDlg::OnContrastSlider);
    // During a drag the value changes at each pixel and is ignored; sliderReleased takes it at the
    // end. Changes without a drag, by the wheel or the arrow keys, have no release and are taken
    // here.
    connect(m_pBrightness, &QSlider::valueChanged, this, [this] { if (!m_pBrightness->isSliderDown()) OnBrightnessSlider(); });
    connect(m_pContrast, &QSlider::valueChanged, this, [this] { if (!m_pContrast->isSliderDown()) OnContrastSlider(); });
    // The handler is called outright because setValue(0) emits nothing when the slider already
    // stands at 0.
    connect(brightReset, &QPushButton::clicked, this, [this] { m_pBrightness->setValue(0); OnBrightnessSlider(); });
    connect(contrastReset, &QPushButton::clicked, this, [this] {
        m_pContrast->setValue(700);
        m_nContrast = m_nContrastLow = m_pContrast->value();
    });
    // The slider sets the gain on release alone. OnGainSpin moves the slider in turn, and a gain
    // of 30000 leaves it at its top of 9999; were valueChanged connected, that would cut the gain
    // back to 9999.
    connect(m_pGainSlider, &QSlider::sliderReleased, this, [this] { m_pGain->setValue(m_pGainSlider->value()); });
    connect(m_pGpsCopy, &QPushButton::clicked, this, [this] {
        if (QClipboard *c = QApplication::clipboard())
            c->setText(m_pLon->text() + "  " + m_pLat->text());
    });
}

void CScanDlg::BuildCommands() {
    // Each action carries its id as data, by which Command finds it, and is added to the window so
    // that its shortcut works there. The action is returned for the few that need a status tip, a
    // shortcut or a check mark.
    const auto add = [this](unsigned id, std::function<void()> f) {
        auto *a = new QAction(MenuText(id), this);
        a->setData(id);
        connect(a, &QAction::triggered, this, std::move(f));
        addAction(a);
        m_actions.push_back(a);
        return a;
    };
    add(scancmd::kLink, [this] { OnLinkCommand(); });
    add(scancmd::kRecord, [this] { OnRecordCommand(); });
    add(scancmd::kMark, [this] { OnMarkCommand(); });
    add(scancmd::kParameters, [this] { OnScanParametersKey(); });
    // A command can arrive while its button is greyed, so the button's state is asked first. The
    // link, record, mark and parameter commands have handlers of their own, three of which make
    // the same test.
    add(scancmd::kSave, [this] { if (m_pSave->isEnabled()) OnSaveProfile(); });
    add(scancmd::kParameterSets, [this] { OnParameterSets(); })->setStatusTip(LoadQString(66008));
    add(scancmd::kWriteParameterSet, [this] { OnWriteParameterSet(); })->setStatusTip(LoadQString(66009));
    add(scancmd::kGainDialog, [this] { OnGainDialog(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    add(scancmd::kExit, [this] { reject(); });
    QAction *pause = add(scancmd::kPause, [this] { OnPause(); });
    pause->setCheckable(true);
    add(33203, [this] { OnMetrology(); });
    add(1359, [this] { OnJitterPanel(); });
    add(285, [this] { OnGPSPanel(); });
    add(289, [this] { OnBoreholePanel(); })->setCheckable(true);
    add(1620, [this] { OnUnLinePanel(); })->setCheckable(true);
    QAction *sounds = add(scancmd::kSounds, [this] { OnSoundsToggle(); });
    sounds->setCheckable(true);
    // The port chooser and, through it, the Ethernet set-up from the window itself.
    auto *port = new QAction(LoadQString(72079), this);
    port->setObjectName("portChooser");
    connect(port, &QAction::triggered, this, [this] {
        CSetPortDlg d(this);
        if (d.exec() == QDialog::Accepted)
            ShowStatus(LoadString(72080));
    });
    // This action stays out of m_actions and carries no id, so Command cannot find it; its object
    // name is the handle for it.
    addAction(port);
    BuildVideoCommands();
    BuildPanelCommands(add);
}

// Brings the window to life in a fixed order: port, antennas, settings, controls, display, worker,
// then reader, alerts and panels. It fails in two cases, no port at all or a worker that does not
// start; a simulated link counts as success and is named in the title.
bool CScanDlg::Open() {
    CSetPortChooser chooser(this);
    IPortChooser *before = PortChooser();
    // The chooser is a local object, so it is installed for the one call that may need it, and the
    // previous one is put back before any return. Otherwise the program would keep a pointer to an
    // object that is gone.
    SetPortChooser(&chooser);
    // The port's kind; a link that could not be had ends in simulation, as the port decides.
    const int opened = m_radar.Open();
    SetPortChooser(before);
    if (opened < 0) {
        ShowMessage(LoadString(51675), ErrorCaption(), MsgIcon::Error);
        return false;
    }
    if (opened == kLinkSimulation) {
        // Cancel in the chooser, or no link to be had: say it, not "Поиск устройства".
        setWindowTitle(LoadQString(72081).arg(windowTitle()));
        ShowStatus(LoadString(72082));
    }
    m_radar.LoadAllAntennas();
    m_radar.m_hGpsWnd = this;
    CAcqEngine &e = *m_pEngine;
    e.LoadSettings();
    e.m_strFolder = e.m_strSaveFolder;
    e.LoadSpoolbank();
    {
        // m_csData is a plain mutex, which one thread must not take twice. Methods ending in
        // Locked expect it held, as ShowSweepSpinLocked does here; ShowModeText is called without
        // it, and ShowChannelControls and ShowMarkControls take it themselves, so they come after
        // this block.
        std::lock_guard<std::mutex> lk(e.m_csData);
        TakePaletteLocked();
        // The displayed trace goes through the live profile's gain curve.
        e.m_Profile.SetGain(0, float(e.m_ScanPar[kKraz]));
        m_asphalt.SetLiveHeader(&e.m_Profile.m_header);
        e.m_pAsphalt = &m_asphalt;
        // At least 1, because traces are divided by this counter when columns are placed and the
        // speed is measured.
        m_nFastCounter = std::max(e.m_nFastCounter, 1);
        // The shifts lie in the parameter array at a base index plus the channel code, so the spin
        // shows the value of the channel in force.
        m_pFine->setValue(e.m_ScanPar[kFine + e.m_nChannel]);
        m_pCoarse->setValue(e.m_ScanPar[kCoarse + e.m_nChannel]);
        m_pGain->setValue(e.m_ScanPar[kKraz]);
        m_pGainSlider->setValue(e.m_ScanPar[kKraz]); // at its top for a gain beyond it
        m_pStack->setValue(e.m_ScanPar[kNSum]);
        m_pStackText->setText(QString::number(e.m_ScanPar[kNSum]));
        ShowSweepSpinLocked();
    }
    ExchangeMArray(false);
    {
        // Each block's gain starts as the live curve.
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.FillGainSlotsLocked();
    }
    m_bFastEthernet = GetProfileIntScan("FastEthernet", 0) != 0;
    m_pEngine->m_bFastEthernet = m_bFastEthernet.load();
    // The engine is given the present state once, and the connections below carry each later
    // change to it.
    m_pEngine->m_bDistanceSum = m_pDistanceSum->isChecked();
    m_pEngine->m_nStartSpin = m_pStart->value();
    connect(m_pDistanceSum, &QCheckBox::toggled, this, [this](bool on) { m_pEngine->m_bDistanceSum = on; });
    connect(m_pStart, &QSpinBox::valueChanged, this, [this](int v) { m_pEngine->m_nStartSpin = v; });
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        // Set before the connection that follows. Its handler takes m_csData, which is held here,
        // and would wait for itself.
        m_pFileNumber->setValue(e.m_nFileNumber);
    }
    // The number of the next file; a file of that number already there moves it on.
    connect(m_pFileNumber, &QSpinBox::valueChanged, this, [this](int v) {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        m_pEngine->m_nFileNumber = v;
    });
    Command(scancmd::kSounds)->setChecked(SoundsOn());
    connect(m_pFine, &QSpinBox::valueChanged, this, &CScanDlg::OnFineShift);
    connect(m_pCoarse, &QSpinBox::valueChanged, this, &CScanDlg::OnCoarseShift);
    connect(m_pGain, &QSpinBox::valueChanged, this, &CScanDlg::OnGainSpin);
    connect(m_pStack, &QSpinBox::valueChanged, this, &CScanDlg::OnStackSpin);
    connect(m_pSweep, &QSpinBox::valueChanged, this, &CScanDlg::OnSweepSpin);
    m_nMagnitLevel = GetProfileIntScan("MagnitLevel", 5000);
    m_nMagnitPorog = GetProfileIntScan("MagnitPorog", 100);
    ShowModeText();
    ShowSetLayout();
    ShowChannelControls();
    ShowMarkControls();
    FitHistoryToImage();
    // The display runs before the worker starts, so that the first trace finds an image of the
    // right size to go into.
    m_pDisplay->Start();
    if (!e.StartDataPipe()) {
        ShowMessage(LoadString(51675), ErrorCaption(), MsgIcon::Error);
        return false;
    }
    // From here on eventFilter acts on keys, on the mouse over the image and on changes of the
    // display's size. A failed return above leaves all three switched off.
    m_bOpen = true;
    m_pGrid->OpenReader();
    // The beeps of a metal detector; silent until one reports.
    m_pAlerts = std::make_unique<CAlertSounds>(e.m_Alerts, m_clock);
    m_pAlerts->Start();
    // No blank screen and no sleep in the middle of a survey.
    m_pKeepAwake = MakeKeepAwake();
    // A system that refuses to stay awake costs a line in the event log and nothing more; the
    // survey goes on.
    if (!m_pKeepAwake->Hold(windowTitle()))
        Protocol(LoadString(66600));
    UpdateButtons();
    // Either receiver enabled in the settings opens the GPS panel by itself, without the
    // operator's command.
    if (GetProfileInt("GPSConnection", "EnableGPSUSB", 0) || GetProfileInt("GPSConnection", "EnableGPSMU", 0))
        OnGPSPanel();
    StartPanels();
    return true;
}

int CScanDlg::GetProfileIntScan(const char *key, int def) { return GetProfileInt("Scanner Init", key, def); }

// Reached from reject and from the destructor, and the flag makes the second call do nothing.
// Panels and tool windows that may use the engine close first. Engine Close then ends the worker,
// after which the live profile can be settled, the links to this window's members cut, and the
// display stopped.
void CScanDlg::Shutdown() {
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    ClosePanels();
    if (m_pAlerts)
        m_pAlerts->Stop();
    CloseDetectionWindow();
    CloseGainWindows();
    delete m_pDebugDlg.data();
    if (m_pAsphaltDlg) {
        m_asphalt.Close();
        delete m_pAsphaltDlg.data();
    }
    // The fast display's test window goes with the acquisition window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *test = qobject_cast<CDX9TestDlg *>(w))
            test->close();
    m_pGrid->Close();
    m_pEngine->Close();
    CloseInstruments();
    // The worker has ended: the recording (or the screen's ring) becomes what the document takes over.
    m_bSettled = m_pEngine->SettleLiveProfile();
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        // The engine holds a bare pointer to m_asphalt, a member of this window, so it is taken
        // back before the window can go.
        m_pEngine->m_pAsphalt = nullptr;
    }
    m_radar.m_hGpsWnd = nullptr;
    DetachGps(true);
    if (m_pDisplay)
        m_pDisplay->Stop();
    if (m_pKeepAwake) {
        m_pKeepAwake->Release();
        m_pKeepAwake.reset();
    }
}

void CScanDlg::closeEvent(QCloseEvent *event) {
    reject();
    // The window stays while a level was closed short of the end.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

// Exit command, key X and close box all end here. A grid survey in progress is a level of its own
// ahead of the recording, so a call made during one switches the survey off and closes nothing
// else.
void CScanDlg::reject() {
    if (m_bShutDown)
        return;
    // One level per call: recording, then the radar, then the window itself.
    if (m_pGrid->ModeOn()) {
        m_pGrid->SwitchOff();
        return;
    }
    if (m_pEngine->Recording()) {
        m_pEngine->StopRecording();
        UpdateButtons();
        return;
    }
    if (m_pEngine->RadarOn()) {
        // setChecked does not emit clicked, and OnRadarSwitch reads the button to know what is
        // wanted. Hence the button is released first and the handler called by hand.
        m_pLink->setChecked(false);
        OnRadarSwitch();
        return;
    }
    bool quit;
    {
        // The hold keeps frames from being drawn under the question. Its scope ends before
        // Shutdown, which has to stop that same display.
        std::lock_guard<CDX9TraceDisplay::DeviceHold> device(m_pDisplay->m_csDevice);
        quit = ShowMessageId(51709, MsgIcon::Question, MsgButtons::OkCancel) == MsgAnswer::Ok;
    }
    if (!quit)
        return;
    Shutdown();
    QDialog::reject();
    if (m_onClosed) {
        // Moved out and cleared before the call, so the callback runs once even if it leads back
        // here. It may also destroy this window: nothing of the window is touched after the call.
        auto f = std::move(m_onClosed);
        m_onClosed = nullptr;
        f(m_bSettled);
    }
}

// ---- the worker's side ----

void CScanDlg::DeviceError(int errorWord) {
    // The worker must not touch widgets, so the call is queued to the thread this window lives in.
    // With the window as its context, a call still waiting when the window is destroyed is
    // dropped. The other event methods below work in the same way.
    QMetaObject::invokeMethod(this, [this, errorWord] { OnDeviceError(uint32_t(errorWord)); }, Qt::QueuedConnection);
}

bool CScanDlg::PostDeviceError(uint32_t) {
    // The engine reports the same exchange once it has passed the warm-up.
    return true;
}

bool CScanDlg::PostGpsFix(std::unique_ptr<GPSFix> fix, int) {
    if (!fix)
        return false;
    // The fix is copied because the queued call runs after the pointer's object has gone with this
    // function. True says that the fix was queued, not that it has been shown; false is for a null
    // pointer.
    const GPSFix copy = *fix;
    QMetaObject::invokeMethod(this, [this, copy] { OnGPSFix(copy); }, Qt::QueuedConnection);
    return true;
}

void CScanDlg::Title(const std::string &text) {
    QMetaObject::invokeMethod(this, [this, text] {
        m_strTitle = text;
        // Without a port the window says so in its title, whatever the engine names.
        setWindowTitle(m_radar.m_bSimulation ? LoadQString(72081).arg(Q(text)) : Q(text));
    }, Qt::QueuedConnection);
}

void CScanDlg::ShowStatus(const std::string &text) {
    m_pStatus->setText(Q(text));
    // Protocol appends the text with its time as the last event line, and the next line takes that
    // very line for the tool tip. Nothing may be logged between the two. This works on widgets, so
    // it belongs to the window's thread.
    Protocol(text);
    m_pStatus->setToolTip(Q(m_eventLines.back()));
    if (auto *main = qobject_cast<QMainWindow *>(parentWidget()))
        main->statusBar()->showMessage(Q(text));
}

// The stamp takes nine characters, such as "14:05:09 ", and fits the 16 of the buffer with its end
// mark. The time is local, for the operator to read, unlike the intervals measured on the steady
// clock.
void CScanDlg::Protocol(const std::string &text) {
    char stamp[16];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &tm);
    m_eventLines.push_back(stamp + text);
}

void CScanDlg::LinkLost(const std::string &text) {
    QMetaObject::invokeMethod(this, [this, text] {
        m_bLinkLost = true;
        // Nothing moves while the line is lost: no speed of before stays shown.
        m_bSpeedReset = true;
        m_fTraceSpeed = m_fDistanceSpeed = m_fTraceRate = 0;
        // The value -1 tells ShowReadouts not to wait out the readout interval, so the first speed
        // after the gap appears as soon as there is one.
        m_nLastSpeedMs = -1;
        ShowSpeed(0, 0, 0);
        setWindowTitle(Q(text));
        ShowStatus(text + StrFormat(LoadString(72083).c_str(), int(CAcqEngine::kRetryMs / 1000)));
        UpdateButtons();
    }, Qt::QueuedConnection);
}

void CScanDlg::LinkRestored() {
    // Set at once on the caller's thread and not in the queued part. The first trace after the gap
    // may be measured before the window's thread gets to run, and MeasureSpeed has to have emptied
    // its ring by then.
    m_bSpeedReset = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bLinkLost = false;
        m_bErrorShown = false;
        m_nErrorCount = 0;
        // The title given before the loss comes back; when none was given yet, the title is left
        // as it is.
        if (!m_strTitle.empty())
            setWindowTitle(Q(m_strTitle));
        ShowStatus(LoadString(72084));
        UpdateButtons();
    }, Qt::QueuedConnection);
}

void CScanDlg::SamplesChanged(int asked, int served) {
    QMetaObject::invokeMethod(this, [this, asked, served] {
        // The display is fed by the worker: it waits between two steps while the rows change.
        HoldWorker([&] {
            // The amplitude reference of the old rows goes, and the next trace builds a new one.
            // It is reset inside the hold, so that the worker cannot write to it between this and
            // the new image size.
            m_fRefMax = 0;
            m_pDisplay->Resize(unsigned(served), 0, DisplayBlocks());
        });
        ShowStatus(StrFormat(LoadString(72085).c_str(), served, asked, served));
        UpdateButtons();
    }, Qt::QueuedConnection);
}

void CScanDlg::Saved(const std::string &path) {
    QMetaObject::invokeMethod(this, [this, path] {
        ShowStatus(LoadString(72086) + path);
        if (m_pProtocolPanel && ProtocolHooks().line)
            ProtocolHooks().line(m_pProtocolPanel, path);
    }, Qt::QueuedConnection);
}

std::string CScanDlg::AskFolder(const std::string &folder, const std::string &reason) {
    // The engine asks from this window's own commands, on this thread, outside its data lock.
    ShowMessage(StrFormat(LoadString(72087).c_str(), folder.c_str(), reason.c_str()), ErrorCaption(), MsgIcon::Error);
    // A cancelled dialog gives an empty string. Both dialogs are modal, so the engine's call does
    // not return until the operator has answered.
    const QString chosen = QFileDialog::getExistingDirectory(this, LoadQString(72088),
                                                             QString::fromStdString(DocumentsDir()));
    return chosen.toStdString();
}

// The file dialog gets an extra button that opens the profile's header for editing before the
// save. m_bBusy is set for as long as the dialog is open, and the keypad hints are posted on both
// sides so that they follow it.
std::string CScanDlg::AskProfileName(const FileAsk &ask) {
    // Asked from this window's own commands, outside the engine's data lock.
    FileAsk a = ask;
    a.extraButton = LoadString(71041);
    a.onExtra = [this] { EditProfileHeader(); };
    // Kept for the header dialog, which shows it: folder "a" and proposal "b" give "a/b", and
    // without a folder the proposal stands alone.
    m_strAskedPath = a.folder.empty() ? a.proposal : a.folder + "/" + a.proposal;
    m_bBusy = true;
    PostKeypadHints();
    std::string chosen;
    {
        // No frame is drawn while the dialog is open.
        CDX9TraceDisplay::DeviceHold none, &hold = m_pDisplay ? m_pDisplay->m_csDevice : none;
        std::lock_guard<CDX9TraceDisplay::DeviceHold> device(hold);
        chosen = AskFilePath(a);
    }
    m_bBusy = false;
    PostKeypadHints();
    return chosen;
}

// Yes overwrites and No asks for the next free number; Cancel, or closing the box without an
// answer, falls to the default and gives up the save.
IAcqEvents::Existing CScanDlg::AskOverwrite(const std::string &path) {
    switch (ShowMessage(StrFormat(LoadString(51697).c_str(), path.c_str()), {}, MsgIcon::Question,
                        MsgButtons::YesNoCancel)) {
    case MsgAnswer::Yes: return Existing::Overwrite;
    case MsgAnswer::No: return Existing::NextNumber;
    default: return Existing::Cancel;
    }
}

bool CScanDlg::EditProfileHeader() {
    CAcqEngine &e = *m_pEngine;
    // Opened from a button of the file dialog, the header dialog takes that modal window as its
    // owner. Owned by this window instead, it could come up behind a dialog that blocks it.
    QWidget *owner = QApplication::activeModalWidget();
    const bool older = e.m_nProfileKind == 0;
    CHeaderDlg dlg(older ? 139 : 203, owner ? owner : this);
    {
        // The data lock is held while the fields are copied in and, after acceptance, back out,
        // but not while the dialog is open. The worker needs the same lock for each trace and
        // would stand still until the operator is done.
        std::lock_guard<std::mutex> lk(e.m_csData);
        if (older)
            FillHeaderDialog(dlg, e.m_OldProfile, m_strAskedPath);
        else
            FillHeaderDialog(dlg, e.m_Profile, m_strAskedPath);
    }
    if (dlg.exec() == QDialog::Accepted) {
        std::lock_guard<std::mutex> lk(e.m_csData);
        if (older)
            TakeHeaderDialog(dlg, e.m_OldProfile);
        else
            TakeHeaderDialog(dlg, e.m_Profile);
    }
    return false;
}

void CScanDlg::Sound(const char *alias) {
    // The engine asks only with sounds on.
    QMetaObject::invokeMethod(this, [a = std::string(alias ? alias : "")] { PlaySystemSound(a); },
                              Qt::QueuedConnection);
}

bool CScanDlg::SoundsOn() const {
    std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
    return m_pEngine->m_bSounds;
}

void CScanDlg::OnSoundsToggle() { ToggleSwitch(m_pEngine->m_bSounds, scancmd::kSounds); }

void CScanDlg::RecordingChanged(bool) {
    // The flag passed in is ignored: by the time the queued call runs the state may have changed
    // again, and UpdateButtons asks the engine itself.
    QMetaObject::invokeMethod(this, [this] { UpdateButtons(); }, Qt::QueuedConnection);
}

void CScanDlg::Message(const std::string &text) {
    QMetaObject::invokeMethod(this, [t = text] { ShowMessage(t); }, Qt::QueuedConnection);
}

void CScanDlg::Error(const std::string &text, const std::string &caption) {
    QMetaObject::invokeMethod(this, [t = text, c = caption] { ShowMessage(t, c, MsgIcon::Information); },
                              Qt::QueuedConnection);
}

// Runs on the worker for each finished trace: it stores the counts, looks for a press of the
// radar's key, measures speed and raw peak, feeds the display and asks for a readout. Widgets are
// reached through queued calls alone.
void CScanDlg::TraceDone(int traceNumber, int stored) {
    m_nTraceNumber = traceNumber;
    m_nStoredTrace = stored;
    // The radar's own button (bit 0 of the trace status going on) is the Insert key of this window.
    const uint32_t flags = m_radar.m_nTraceFlags;
    // A metal detector's status word carries its class and level, not the key. A press this thread
    // reaches only after a start or a stop is dropped: made during a recording it must not become a
    // mark outside it, which gives up the recorded traces.
    if (!m_bFastEthernet && !m_pEngine->m_bMetalDetector && (flags & 1) && !(m_nLastTraceFlags & 1))
        QMetaObject::invokeMethod(this, [this, recording = m_pEngine->Recording()] {
            if (m_pEngine->Recording() == recording)
                PressRadarKey();
        }, Qt::QueuedConnection);
    m_nLastTraceFlags = flags;
    // The fast network unit is measured and read out on every FastCounter-th
    // trace alone: the meter's ring then spans that many traces a slot.
    const bool measured = !m_bFastEthernet || (traceNumber - 1) % std::max(m_nFastCounter.load(), 1) == 0;
    if (measured) {
        double distanceSpeed = 0;
        m_fTraceSpeed = MeasureSpeed(&distanceSpeed);
        m_fDistanceSpeed = distanceSpeed;
    }
    {
        // The oscillogram's readout is the radar's own amplitude, not the gained one.
        const int n = std::clamp(m_pEngine->m_ScanPar[kNSample], 0, int(CRadarDev::kTraceCapacity));
        float peak = 0;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(m_radar.m_fTrace[i]));
        m_fRawPeak = peak;
    }
    FeedFastDisplay(traceNumber, stored);
    // At most one readout each 100 ms, and one after the last trace too: a
    // stream that stops leaves its own count shown, not one before it.
    if (measured && !m_bReadoutQueued.exchange(true))
        QMetaObject::invokeMethod(this, [this] { ReadoutDue(); }, Qt::QueuedConnection);
}

// Shows now or comes back later. With the last readout at 1000 ms and a call at 1030, 70 ms are
// left, and a timer calls again then. The queued flag stays set during the wait, so further traces
// start no second timer; the values shown are those of the moment of display.
void CScanDlg::ReadoutDue() {
    const int64_t now = CDX9TraceDisplay::MonotonicMs();
    const int64_t wait = 100 - (now - m_nLastReadoutMs);
    if (wait > 0) {
        QTimer::singleShot(int(wait), this, [this] { ReadoutDue(); });
        return;
    }
    m_nLastReadoutMs = now;
    // Traces after this point queue the next readout.
    m_bReadoutQueued = false;
    ShowReadouts();
}

// Makes a real Insert key press of the radar's button, so that it takes the same way through
// eventFilter and HandleKey as the keyboard: it ends a pause and then marks. While another program
// is in front, the press is dropped.
void CScanDlg::PressRadarKey() {
    if (QApplication::applicationState() != Qt::ApplicationActive)
        return;
    // Only to this window: its focused widget, else the display.
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != this)
        target = m_pDisplay;
    // Sent, not posted: the press acts in the recording state its caller saw.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

ColourScale CScanDlg::Scale(float refMax) const {
    return MakeColourScale(refMax, m_nBrightness, m_nContrast, m_nContrastLow, m_nContrastOffset);
}

// Gives the image column of a trace. A recording kept in memory counts stored traces, anything
// else received ones. With 4 blocks shown and 300 columns, received trace 1402 gives 1402 / 4 =
// 350, and 350 % 300 = column 50. All blocks of one position share a column, and the image is
// written round and round.
int CScanDlg::ColumnOf(int traceNumber, int stored, int columns) const {
    const CAcqEngine &e = *m_pEngine;
    const bool allBlocks = e.m_bMultiChannel && e.m_bShowAllBlocks;
    const int blocks = allBlocks ? std::max(e.m_nBlocks, 1) : 1;
    int c;
    if (e.Recording() && !e.m_bContStor) {
        c = stored / blocks;
    } else {
        c = traceNumber / blocks;
        if (m_bFastEthernet)
            c /= std::max(m_nFastCounter.load(), 1);
    }
    return c % std::max(columns, 1);
}

// One unless several channels run and all their blocks are shown. The image and the column buffers
// are sized by it, and the upper bound keeps it within m_blockTraces, which has room for
// kMaxBlocks.
int CScanDlg::DisplayBlocks() const {
    const CAcqEngine &e = *m_pEngine;
    return e.m_bMultiChannel && e.m_bShowAllBlocks ? std::clamp(e.m_nBlocks, 1, kMaxBlocks) : 1;
}

// Turns the newest trace into an image column, on the worker and with m_csData held throughout, so
// the parameters cannot change halfway. The way is: copy the trace, update the amplitude
// reference, find the column, note a gap, colour and hand over, then leave copies for the
// painters.
void CScanDlg::FeedFastDisplay(int traceNumber, int stored) {
    if (!m_pDisplay)
        return;
    CAcqEngine &e = *m_pEngine;
    const int columns = std::max(m_pDisplay->ImageColumns(), 1);
    std::lock_guard<std::mutex> lk(e.m_csData);
    // The display trace holds its samples and, right after them, one more value that is read below
    // as the channel code. The count therefore stops one short of the vector's size, and an empty
    // vector gives -1 and ends the call.
    const int n = std::min(e.m_ScanPar[kNSample], int(e.m_DisplayTrace.size()) - 1);
    if (n < 1)
        return;
    m_snapshot.assign(e.m_DisplayTrace.begin(), e.m_DisplayTrace.begin() + n);
    const int blocks = DisplayBlocks();
    const bool allBlocks = e.m_bMultiChannel && e.m_bShowAllBlocks;
    if (allBlocks) {
        // The blocks arrive one per trace; each keeps its place in the column by its channel code.
        const size_t size = size_t(kMaxBlocks) * size_t(n + 1);
        // A new sample count changes the distance between the blocks in the buffer, so old
        // contents would lie in the wrong places. The buffer starts again from zeros, and blocks
        // that have not reported yet stay flat.
        if (m_blockTraces.size() != size)
            m_blockTraces.assign(size, 0.f);
        // The tens digit of the code picks the block: 11 gives 0, 22 gives 1, 33 gives 2. The
        // clamp keeps an unexpected code inside the buffer.
        const int b = std::clamp(int(e.m_DisplayTrace[size_t(n)]) / 10 - 1, 0, kMaxBlocks - 1);
        // Blocks lie n + 1 values apart: with 512 samples, block 1 begins at value 513.
        std::copy(m_snapshot.begin(), m_snapshot.end(), m_blockTraces.begin() + ptrdiff_t(b) * (n + 1));
        BlockPeaks(m_blockTraces.data(), n, blocks);
    } else {
        m_fRefMax = UpdateReference(m_fRefMax, m_snapshot.data(), n);
    }
    const bool recording = e.Recording();
    const bool distanceRecording = recording && e.m_ScanPar[kScanMode] == kDistanceMode;
    int c = ColumnOf(traceNumber, stored, columns);
    // When traces were missed, the next free column is used instead of the computed one: with
    // column 10 drawn last and 14 computed, the trace goes to 11. A computed 0 is kept, since that
    // is where the image starts over.
    if (m_bFastEthernet && std::abs(c - m_nColumnPos) > 1) {
        // One column per trace at most in this mode.
        if (c != 0) {
            c = m_nColumnPos + 1;
            if (c >= columns)
                c = 0;
        }
        // Back at the first column the running count starts again, outside a recording.
        if (c == 0 && !recording) {
            e.RestartTraceNumber();
            m_nTraceNumber = 0;
        }
    }
    const int d = c - m_nColumnPos;
    // In a forward distance recording the skipped columns are to be filled with the new trace.
    // From column 10 to 14, d is 4 and m_nScrollBack becomes -3, so the loop below fills 11, 12
    // and 13. Jumps of 100 columns or more are left unfilled, and so is the return to the left
    // edge, where d is negative.
    if (d > 1 && d < 100 && m_radar.m_bForward && distanceRecording)
        m_nScrollBack = -(d - 1);
    // A column is drawn once, by the first trace that reaches it; later traces of the same column
    // change the reference and the copies but not the picture. During a grid survey nothing is
    // drawn, yet m_nColumnPos moves on, so no gap appears when drawing resumes.
    if (c != m_nColumnPos && !m_pGrid->Active()) {
        const int count = allBlocks ? blocks * n : n;
        m_column.resize(size_t(blocks) * size_t(n + 1));
        m_marker.resize(size_t(count));
        // The layer detector's windows and layers, while it exists.
        const CAsphaltTracking::Snapshot layers = m_asphalt.State();
        const bool detector = CStratafindBinding::Instance().HasDetector();
        // Taken only when a column is really drawn, so a mark set between two columns waits for
        // the next one and is not lost. exchange also makes sure that it is drawn once.
        const bool marked = m_bMarked.exchange(false);
        const uint32_t markColour = m_dwMarkColour.load();
        const bool gapBand = m_bSpeedFlag && m_nScrollBack < 0;
        if (allBlocks) {
            BlockOverlays o;
            o.marked = marked;
            o.markColour = markColour;
            o.gapBand = gapBand;
            o.layerPair = layers.layerPair;
            o.layerPair2 = layers.layerPair2;
            o.areas = detector ? layers.areas : nullptr;
            o.magnetometer = e.m_bMagnetometer || e.m_bMetalDetector;
            o.magnitLevel = m_nMagnitLevel;
            o.magnitPorog = m_nMagnitPorog;
            o.alertKind = int(e.m_Alerts.kind.load());
            const ColourLevels levels{m_nBrightness, m_nContrast, m_nContrastLow, m_nContrastOffset};
            const float after = ColourBlocksColumn(m_blockTraces.data(), n, blocks, m_palette.data(), m_fRefMax.load(),
                                                   levels, o, m_column.data());
            m_fRefMax = after;
        } else {
            ColumnOverlays o;
            o.marked = marked;
            o.markColour = markColour;
            o.gapBand = gapBand;
            o.layerPair = layers.layerPair;
            o.areas = detector ? layers.areas : nullptr;
            if (e.m_bMetalDetector) {
                o.metalLevel = e.MetalLevel();
                o.metalClass = m_radar.m_nStatusBits2;
            }
            o.junction = UnLineLevels(o.junctionDb2, o.junctionDb3);
            ColourColumn(m_snapshot.data(), n, m_palette.data(), Scale(m_fRefMax.load()), o, m_column.data());
        }
        if (marked)
            m_dwMarkColour = kMarkColour;
        // A distance recording uses the direction noted when the previous column was drawn, and
        // the present one is stored for the next further down. Outside such a recording every
        // column counts as forward.
        const bool forward = distanceRecording ? m_bFeedForward : true;
        if (m_nScrollBack < 0)
            for (int k = std::max(c + m_nScrollBack, 0); k < c; ++k)
                m_pDisplay->AddTraceColumn(m_column.data(), m_column.data(), count, k, forward);
        const float *values = allBlocks ? m_blockTraces.data() : m_snapshot.data();
        for (int i = 0; i < count; ++i)
            m_marker[size_t(i)] = values[i] > 0 ? 0x00FFFFFFu : 0u;
        m_pDisplay->AddTraceColumn(m_column.data(), m_marker.data(), count, c, forward);
        m_bFeedForward = m_radar.m_bForward;
    }
    m_nColumnPos = c;
    m_nScrollBack = 0;
    {
        // These copies let painters read the newest trace without waiting for m_csData. The lock
        // is taken inside that one, so code holding m_csSnapshot must not ask for m_csData, or the
        // two threads could block each other.
        std::lock_guard<std::mutex> s(m_csSnapshot);
        m_shown.assign(m_snapshot.begin(), m_snapshot.end());
        if (allBlocks && blocks > 1) {
            m_shownBlocks.assign(m_blockTraces.begin(), m_blockTraces.begin() + ptrdiff_t(blocks) * (n + 1));
            m_nShownBlocks = blocks;
        } else {
            m_shownBlocks.clear();
            m_nShownBlocks = 0;
        }
    }
    // While running, the cursor follows the newest trace, by stored index in a recording kept in
    // memory and by running count otherwise. During a pause it is left alone, because StepBack and
    // AdvancePauseCursor move it then.
    if (!m_bPaused) {
        m_pDisplay->m_bMarkerLine = false;
        m_nCursorPos = recording && !e.m_bContStor ? stored : traceNumber;
    } else {
        m_pDisplay->m_fMarkerLineX = float(m_pDisplay->m_nWidth.load());
        m_pDisplay->m_bMarkerLine = true;
    }
}

// Compares the present time and position with those written to the same slot one round of the ring
// ago. The speed is thus a mean over many traces, and it stays 0 until the ring has been filled
// once. The return value comes from the trace step, the optional output from the position sensor.
double CScanDlg::MeasureSpeed(double *distanceSpeed) {
    CAcqEngine &e = *m_pEngine;
    const int64_t now = Now100ns();
    int position, step, softStack, blocks, rebases;
    bool allBlocks;
    {
        // The base and the position together: a recording started in
        // between gives no distance of the old base beside one of the new.
        std::lock_guard<std::mutex> lk(e.m_csData);
        rebases = e.Rebases();
        position = e.m_nPosition;
        step = e.m_Profile.m_header.nStepX;
        softStack = e.m_nSoftStack;
        allBlocks = e.m_bMultiChannel && e.m_bShowAllBlocks;
        blocks = std::max(e.m_nBlocks, 1);
    }
    // No speed across a new base of the positions either.
    if (m_bSpeedReset.exchange(false) || rebases != m_nSpeedRebases) {
        m_nSpeedRebases = rebases;
        // No speed across a gap in the line.
        std::fill(m_speedTime.begin(), m_speedTime.end(), 0);
        std::fill(m_speedDist.begin(), m_speedDist.end(), 0);
    }
    m_nSpeedSlot = (m_nSpeedSlot + 1) % kSpeedSlots;
    const size_t s = size_t(m_nSpeedSlot);
    // An empty slot holds 0 and gives a time difference of 0, which the formulas below test before
    // dividing.
    const int64_t dt = m_speedTime[s] ? now - m_speedTime[s] : 0;
    const int64_t dd = m_speedDist[s] ? int64_t(position) - m_speedDist[s] : 0;
    m_speedTime[s] = now;
    m_speedDist[s] = position;
    // Millimetres per 100 ns tick times 36000 are km/h. A way of 1000 mm in 7,200,000 ticks, which
    // is 0.72 s, gives 1000 * 36000 / 7200000 = 5 km/h. Moving backwards gives a negative value.
    const double dist = dt ? double(dd) * 36000.0 / double(dt) : 0.0;
    double speed = 0, rate = 0;
    if (dt && softStack) {
        const int fast = m_bFastEthernet ? std::max(m_nFastCounter.load(), 1) : 1;
        // With a step of 50, a soft stack of 1, no fast unit and 30,000,000 ticks, the speed is 50
        // * 300 * 36000 / 30000000 = 18, and the rate below is 10000000 / 30000000 * 300 = 100
        // traces a second. Soft stacking divides the speed but not the rate.
        speed = double(fast) * step * 300.0 * 36000.0 / (double(softStack) * double(dt));
        rate = 10000000.0 / double(dt) * fast * 300.0;
    }
    m_fTraceRate = rate;
    if (allBlocks)
        speed /= blocks;
    if (distanceSpeed)
        *distanceSpeed = dist;
    return speed;
}

// ---- status and readouts ----

int CScanDlg::OnDeviceError(uint32_t status) {
    // The low four bits are the error code: a status of 0x29 gives 9, which has the engine's own
    // no-link text. The whole word goes on to the debug panel's count.
    const int code = int(status & 15);
    const int64_t start = m_pEngine->m_nRadarStart.load();
    // Errors are passed over while no radar start is noted and during kGraceMs after one. They
    // return 0, like a good status, but leave the error count as it was.
    if (start < 0 || m_clock.NowMs() - start < CAcqEngine::kGraceMs)
        return 0;
    if (code != 0) {
        std::string text;
        if (code == 9) {
            text = m_pEngine->NoLinkText();
        } else {
            text = LoadString(51672);
        }
        // The title changes from the fourth error in a row on.
        if (m_nErrorCount >= 3)
            setWindowTitle(Q(text));
        m_bErrorShown = true;
        ++m_nErrorCount;
        if (m_pDebugDlg)
            m_pDebugDlg->CountError(status);
    } else {
        m_nErrorCount = 0;
    }
    return code;
}

void CScanDlg::OnGPSFix(const GPSFix &fix) {
    // The panel gets each fix, before the once-a-second limit below, which holds for this window's
    // own fields only.
    if (m_pGps)
        m_pGps->OnGPSFix(fix);
    const std::time_t t = std::chrono::system_clock::to_time_t(FromFileTime(Join(fix.time)));
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The readouts change at most once a GPS second.
    if (tm.tm_sec == m_nLastGpsSecond)
        return;
    m_nLastGpsSecond = tm.tm_sec;
    char buf[64];
    // Coordinates arrive in millionths of a degree: 30500000 is shown as 30.5000000.
    std::snprintf(buf, sizeof buf, "%10.7f", fix.longitude * 1e-6);
    m_pLon->setText(buf);
    std::snprintf(buf, sizeof buf, "%10.7f", fix.latitude * 1e-6);
    m_pLat->setText(buf);
    m_pGpsTime->setStyleSheet(m_radar.m_bClockSet ? "background-color: rgb(155,255,155)"
                                                  : "background-color: rgb(255,111,111)");
    std::snprintf(buf, sizeof buf, "%2.2d:%2.2d:%2.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    m_pGpsTime->setText(buf);
    // The low byte is read as a signed number: 0x08 shows 8, and 0xFF shows -1.
    m_pGpsCount->setText(QString::number(int(int8_t(fix.count & 0xFF))));
}

void CScanDlg::ShowReadouts() {
    // A good trace ends a run of errors, and the title names the antenna again.
    if (m_bErrorShown && !m_bLinkLost) {
        m_bErrorShown = false;
        if (!m_strTitle.empty())
            setWindowTitle(Q(m_strTitle));
    }
    m_nErrorCount = 0;
    const int stored = m_nStoredTrace.load();
    bool cont;
    int position, sensor, raw;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        cont = m_pEngine->m_bContStor;
        position = m_pEngine->m_nPosition;
        sensor = m_pEngine->m_nSensorType;
        raw = m_pEngine->m_nRadarPosition;
        // The radar's programming may set the sweep and its limits from the antenna unit.
        if (!m_pSweep->hasFocus())
            ShowSweepSpinLocked();
        if (!m_pFileNumber->hasFocus() && m_pFileNumber->value() != m_pEngine->m_nFileNumber) {
            // The blocker is needed for more than tidiness: the handler of this spin takes
            // m_csData, which is held here, so a signal would make the thread wait for itself.
            const QSignalBlocker block(m_pFileNumber);
            m_pFileNumber->setValue(std::clamp(m_pEngine->m_nFileNumber, 0, 9999));
        }
    }
    // Continuous storage counts the traces received; otherwise the traces
    // stored (the store index is the count stored).
    m_pTraces->setText(QString::number(cont ? m_nTraceNumber.load() : std::max(stored, 0)));
    // The fast network unit's readout is always the distance in metres.
    std::string distance;
    const CScanSkvaDlg *b = m_bFastEthernet ? nullptr : m_pSkvaDlg.data();
    // In this mode a position of 1234 is shown as 123.4 with rotation on and as 1.23 with it off.
    // Sensor types 13 and 14 show the radar's raw count in place of a length.
    if (b)
        distance = b->RotationOn() ? StrFormat("%5.1f", position * 0.1) : StrFormat("%5.2f", position * 0.001);
    else if (!m_bFastEthernet && (sensor == 13 || sensor == 14))
        distance = StrFormat(LoadString(51481).c_str(), raw);
    else
        distance = StrFormat(LoadString(51692).c_str(), position * 0.001);
    m_pDistance->setText(Q(distance));
    if (m_pMarkCount->isVisible()) {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        m_pMarkCount->setText(QString::number(m_pEngine->m_nMarkCount));
    }
    if (m_pChannel->isVisible()) {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        m_pChannel->setText(QString::number(m_pEngine->m_nChannel));
    }
    // The speed changes every two seconds at most: a number the eye can read.
    // Until the meter has measured (its ring filled once) the zero stands
    // only till the first measurement.
    const int64_t now = m_clock.NowMs();
    if (m_nLastSpeedMs < 0 || now - m_nLastSpeedMs >= kSpeedReadoutMs) {
        const double rate = m_bLinkLost ? 0.0 : m_fTraceRate.load();
        // A rate of 0 leaves the time at -1, so each readout tries again until the meter has its
        // first value; from then on the interval holds.
        m_nLastSpeedMs = rate > 0 ? now : -1;
        ShowSpeed(m_bLinkLost ? 0.0 : m_fTraceSpeed.load(), m_bLinkLost ? 0.0 : m_fDistanceSpeed.load(), rate);
    }
    m_pOscillogram->update();
    FeedDebugPanel();
    UpdateButtons();
}

// Two texts: without a speed from the sensor the step speed is shown with the trace rate,
// otherwise both speeds are shown and the rate is left out. The table's text may carry carriage
// returns, which are taken out one by one.
void CScanDlg::ShowSpeed(double speed, double distanceSpeed, double rate) {
    std::string text = distanceSpeed == 0 ? StrFormat(LoadString(40044).c_str(), speed, rate)
                                          : StrFormat(LoadString(51693).c_str(), speed, distanceSpeed);
    // The label breaks lines at a line feed alone.
    for (size_t at; (at = text.find('\r')) != std::string::npos;)
        text.erase(at, 1);
    m_pSpeed->setText(Q(text));
}

// Brings the buttons in line with the engine's real state, so it is called after each command,
// even one the engine refused. setChecked does not emit clicked, so no command is set off from
// here.
void CScanDlg::UpdateButtons() {
    const bool on = m_pEngine->RadarOn();
    const bool rec = m_pEngine->Recording();
    m_pLink->setChecked(on);
    m_pRecord->setChecked(rec);
    m_pRecord->setEnabled(on && !m_pGrid->ModeOn()); // a grid survey records by its codes
    m_pMark->setEnabled(on);
    int stored;
    bool cont;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        // During a recording the running store count decides, after it the number of traces kept.
        // One trace leaves the save button grey, two enable it.
        stored = rec ? m_pEngine->m_nStoredTrace : m_pEngine->m_nRecordedTraces;
        cont = m_pEngine->m_bContStor;
    }
    // A continuous recording is saved once it stops; a profile in memory as
    // soon as it holds two traces, the recording stopped by the save.
    m_pSave->setEnabled(cont ? !rec : stored >= 2);
    if (QAction *a = Command(scancmd::kPause))
        a->setChecked(m_bPaused);
    PostKeypadHints();
}

// ---- commands ----

void CScanDlg::OnRadarSwitch() {
    // A click has already flipped the button, so its state is the wish. The engine may not fulfil
    // it, and UpdateButtons then sets the button back to what RadarOn says.
    const bool on = m_pLink->isChecked();
    if (on && m_pDisplay)
        m_pDisplay->Clear(CDX9TraceDisplay::kReceiveColour);
    m_pEngine->RadarSwitch(on);
    UpdateButtons();
}

void CScanDlg::OnLinkCommand() {
    // The command flips the button as a click would and calls the handler by hand, since
    // setChecked emits no clicked.
    m_pLink->setChecked(!m_pLink->isChecked());
    OnRadarSwitch();
}

void CScanDlg::OnRecord() {
    if (m_pEngine->Recording())
        m_pEngine->StopRecording();
    else
        m_pEngine->StartRecording();
    // The layer window is told the state the engine is in now, not the one asked for: a start that
    // failed is passed on as not recording.
    OnAsphaltRecording(m_pAsphaltDlg, m_pEngine->Recording());
    UpdateButtons();
}

void CScanDlg::OnRecordCommand() {
    if (m_pRecord->isEnabled())
        OnRecord();
}

void CScanDlg::OnMark() {
    m_pEngine->Mark();
    // The engine keeps the mark with the data; this flag makes FeedFastDisplay draw it with the
    // next column.
    m_bMarked = true;
}

void CScanDlg::OnMarkCommand() {
    if (m_pMark->isEnabled())
        OnMark();
}

void CScanDlg::OnSaveProfile() {
    // The display starts afresh after a save; a cancelled one keeps it.
    if (m_pEngine->SaveProfile() && m_pDisplay)
        m_pDisplay->Clear(CDX9TraceDisplay::kReceiveColour);
    UpdateButtons();
}

void CScanDlg::OnPause() {
    const bool paused = !m_bPaused;
    // This flag is the operator's pause. HoldWorker pauses the engine as well but leaves the flag
    // alone, so a brief hold is not shown as a pause and cannot be ended by a key.
    m_bPaused = paused;
    m_pEngine->Pause(paused);
    if (paused && m_pDisplay) {
        m_pDisplay->m_fMarkerLineX = float(m_pDisplay->m_nWidth.load());
        m_pDisplay->m_bMarkerLine = true;
    }
    m_pOscillogram->update();
    UpdateButtons();
}

// The first press pauses and steps at once. The trace cursor and the marker line are moved side by
// side, each stopping at 0, so the line may rest at the left edge while the cursor still goes
// back.
void CScanDlg::StepBack() {
    if (!m_bPaused)
        OnPause();
    if (m_nCursorPos > 0)
        --m_nCursorPos;
    if (m_pDisplay && m_pDisplay->m_fMarkerLineX.load() > 0)
        m_pDisplay->m_fMarkerLineX = m_pDisplay->m_fMarkerLineX.load() - 1.f;
    if (m_pDisplay)
        m_pDisplay->update();
}

// The way forward again, and only during a pause. The cursor stops at the newest trace and the
// line at the image's right edge, each by its own limit.
void CScanDlg::AdvancePauseCursor() {
    if (!m_bPaused)
        return;
    const int limit = m_pEngine->Recording() ? m_nStoredTrace.load() : m_nTraceNumber.load();
    if (m_nCursorPos < limit)
        ++m_nCursorPos;
    if (m_pDisplay && m_pDisplay->m_fMarkerLineX.load() < float(m_pDisplay->m_nWidth.load()))
        m_pDisplay->m_fMarkerLineX = m_pDisplay->m_fMarkerLineX.load() + 1.f;
    if (m_pDisplay)
        m_pDisplay->update();
}

void CScanDlg::MarkAtCursor() {
    CAcqEngine &e = *m_pEngine;
    int cursor = m_nCursorPos;
    if (cursor <= 0)
        return;
    // SoundsOn takes m_csData itself, so it has to be asked before the lock below; afterwards the
    // thread would wait for itself.
    if (SoundsOn())
        PlaySystemSound("SystemAsterisk");
    std::lock_guard<std::mutex> lk(e.m_csData);
    const int limit = e.Recording() ? e.m_ScanPar[kNRel] : m_nTraceNumber.load();
    cursor = std::min(cursor, limit - 1);
    // The mark is written to the stored trace's header, so it goes with the recording. Outside a
    // recording, or beyond the headers present, only the picture is marked.
    if (e.Recording() && cursor >= 0 && size_t(cursor) < e.m_Profile.m_pTraceHeaders.size())
        e.m_Profile.m_pTraceHeaders[size_t(cursor)].nMarkId = 1;
    if (!m_pDisplay)
        return;
    // Blacken the cursor's column.
    const int rows = m_pDisplay->ImageRows(), cols = m_pDisplay->ImageColumns();
    if (rows < 1 || cols < 1)
        return;
    std::vector<uint32_t> black(size_t(rows) * size_t(m_pDisplay->SampleStep()), 0xFF000000u);
    const bool cont = e.m_bContStor;
    // Finds the column from the cursor as it was drawn. With a counter of 5 and 400 columns, trace
    // 2500 of the fast unit gives 500, and 500 % 400 = column 100; without the counter, trace 703
    // gives column 303.
    const int column = ((!e.Recording() || cont) && m_bFastEthernet ? cursor / std::max(m_nFastCounter.load(), 1)
                                                                       : cursor) % cols;
    m_pDisplay->AddTraceColumn(black.data(), nullptr, int(black.size()), column, true);
}

void CScanDlg::OnModeButton() {
    CAcqEngine &e = *m_pEngine;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        int &mode = e.m_ScanPar[kScanMode];
        // The modes go round 0, 1, 2, 0. A value outside them is left as it is, and ShowModeText
        // then shows "None".
        if (mode >= 0 && mode <= 2)
            mode = (mode + 1) % 3;
    }
    ShowModeText();
}

// The mark button takes the step mode's text in that mode. Returns whether the mode is one of the
// three known ones.
bool CScanDlg::ShowModeText() {
    const int mode = m_pEngine->m_ScanPar[kScanMode];
    const unsigned ids[3] = {52043, 52044, 52045};
    m_pMode->setText(mode >= 0 && mode <= 2 ? LoadQString(ids[mode]) : QString("None"));
    m_pMark->setText(mode == kStepMode ? LoadQString(52043) : LoadQString(1054));
    return mode >= 0 && mode <= 2;
}

// Call it without m_csData held: the worker may need that lock to finish its step, and the wait
// would run to its limit. The change takes the lock itself where it needs it. It runs in any case,
// also with no worker running, and a pause that was on before stays on.
void CScanDlg::HoldWorker(const std::function<void()> &change) {
    CAcqEngine &e = *m_pEngine;
    const bool wasPaused = e.Paused();
    if (e.PipeRunning()) {
        // The worker stops at the end of its step; a step in flight is let
        // finish, however long the radar takes to answer. Only a worker stuck
        // past every timeout of its exchange is not waited for.
        if (!wasPaused)
            e.Pause(true);
        const auto stuck = std::chrono::steady_clock::now() + std::chrono::seconds(kHoldWaitS);
        // The wait ends as soon as the worker has gone, is between two steps or reports itself
        // held, looking once a millisecond.
        while (e.PipeRunning() && e.Stepping() && !e.Held() && std::chrono::steady_clock::now() < stuck)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    change();
    if (!wasPaused)
        e.Pause(false);
}

void CScanDlg::OnFineShift(int value) {
    CAcqEngine &e = *m_pEngine;
    std::lock_guard<std::mutex> lk(e.m_csData);
    const int ch = e.m_nChannel;
    // Codes up to 11 cover single-channel work and the first block, and they share one shift
    // across entries 0 to 11. A code such as 22 changes its own entry and leaves the others.
    if (ch <= 11)
        for (int i = 0; i <= 11; ++i)
            e.m_ScanPar[kFine + i] = value;
    else
        e.m_ScanPar[kFine + ch] = value;
    e.ParametersChanged();
}

void CScanDlg::OnCoarseShift(int value) {
    CAcqEngine &e = *m_pEngine;
    std::lock_guard<std::mutex> lk(e.m_csData);
    const int ch = e.m_nChannel;
    // The same sharing of entries 0 to 11 as for the fine shift.
    if (ch <= 11)
        for (int i = 0; i <= 11; ++i)
            e.m_ScanPar[kCoarse + i] = value;
    else
        e.m_ScanPar[kCoarse + ch] = value;
    e.ParametersChanged();
}

void CScanDlg::OnGainSpin(int value) {
    CAcqEngine &e = *m_pEngine;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.m_ScanPar[kKraz] = value;
        F4ProfileHeader &h = e.m_Profile.m_header;
        // Bit 0 of the header's flags is set for a gain of 0, the value OnAutoGain chooses for
        // automatic gain, and cleared for any other. Curve and block slots are renewed under the
        // same lock, so the worker sees no mixture of old and new gain.
        if (value != 0)
            h.dwFlags &= ~1u;
        else
            h.dwFlags |= 1u;
        e.m_Profile.SetGain(0, float(value));
        e.GainToSlotsLocked();
        // The colour scale follows the new amplitudes.
        m_fRefMax = 0;
    }
    m_pGainSlider->setValue(value);
}

// Turns single clicks into useful steps around the engine's base stacking. With a base of 16, a
// click up from 8 doubles it to 16, and a click down from 64 goes to 48. Other values are taken as
// entered. SplitStacking has the last word, and what it returns is what gets stored and shown.
void CScanDlg::OnStackSpin(int value) {
    CAcqEngine &e = *m_pEngine;
    int inForce;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        const int previous = e.m_ScanPar[kNSum];
        int v = value;
        if (previous < e.m_nStack && v > previous)
            v = previous * 2;
        else if (previous > e.m_nStack && v < previous)
            v = previous - e.m_nStack;
        inForce = e.SplitStacking(std::max(v, 1));
        e.m_ScanPar[kNSum] = inForce;
        e.ParametersChanged();
    }
    // Without the blocker the corrected value would come back into this handler as a further click
    // and be stepped again.
    const QSignalBlocker block(m_pStack);
    m_pStack->setValue(inForce);
    m_pStackText->setText(QString::number(inForce));
}

void CScanDlg::OnSweepSpin(int value) {
    CAcqEngine &e = *m_pEngine;
    const int now = e.SweepRange();
    if (value == now)
        return;
    // The spin gives the direction only: the engine moves to its neighbouring range, and the spin
    // then shows that range. A larger number typed in therefore also moves by one range.
    e.StepSweepRange(value > now ? +1 : -1);
    e.ParametersChanged();
    std::lock_guard<std::mutex> lk(e.m_csData);
    ShowSweepSpinLocked();
}

void CScanDlg::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_pDisplay)
        return;
    if (isMinimized()) {
        // The render state is noted on the first change alone. A further state change while still
        // minimised would find rendering off and store that as the state to come back to.
        if (!m_bMinimised)
            m_bRenderBeforeMinimise = m_pDisplay->m_bRenderEnabled.load();
        m_bMinimised = true;
        m_pDisplay->m_bRenderEnabled = false;
    } else if (m_bMinimised) {
        // Back as it was: a grid survey or the gain dialog keeps it off.
        m_bMinimised = false;
        m_pDisplay->m_dwPauseUntil = CDX9TraceDisplay::MonotonicMs() + 100;
        m_pDisplay->m_bRenderEnabled = m_bRenderBeforeMinimise;
    }
}

void CScanDlg::ShowSweepSpinLocked() {
    const CAcqEngine &e = *m_pEngine;
    const int samples = e.m_ScanPar[kNSample];
    // One unit for each started 256 samples: 256 gives 1, 257 and 512 give 2, 1024 gives 4.
    const int f = (samples - 1) / 256 + 1;
    // The last digit of the channel code names the block, so 22 reads the second range entry and
    // 11 the first. A single channel, or all blocks shown together, reads the first as well.
    const int c = e.m_bMultiChannel && !e.m_bShowAllBlocks ? e.m_nChannel % 10 : 0;
    const int step = std::max(1, e.m_ScanPar[kRange + std::max(c - 1, 0)]) * f;
    // The caller holds m_csData, and the handlers of the two shift spins take it: a signal from
    // here would block the thread for good. Changing a range can alter the value too, so the
    // blockers cover setMaximum as much as setValue.
    const QSignalBlocker block(m_pSweep), b2(m_pFine), b3(m_pCoarse);
    m_pSweep->setRange(step, e.GetRangeLimit(samples) * step);
    m_pSweep->setSingleStep(step);
    m_pSweep->setValue(e.SweepRange());
    // The shifts within the unit's receive window: fewer fine steps for a multi-point antenna.
    m_pFine->setMaximum(e.FineShiftLimit());
    m_pCoarse->setMaximum(e.CoarseShiftLimit());
    // The automatic shift searches one block with a single-point antenna.
    m_pAutoShift->setEnabled(!(e.m_bMultiChannel && e.m_bShowAllBlocks) && e.m_nMultiPoint <= 1);
}

void CScanDlg::OnAutoShift() {
    CAcqEngine &e = *m_pEngine;
    // The engine zeroes the shifts when the search starts and moves them per trace.
    m_bAutoShift = e.SetAutoShift(m_pAutoShift->isChecked());
    int fine, coarse;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        fine = e.m_ScanPar[kFine + e.m_nChannel];
        coarse = e.m_ScanPar[kCoarse + e.m_nChannel];
    }
    const QSignalBlocker b1(m_pFine), b2(m_pCoarse);
    m_pFine->setValue(fine);
    m_pCoarse->setValue(coarse);
    if (!m_bAutoShift && m_pAutoShift->isChecked())
        m_pAutoShift->setChecked(false);
}

void CScanDlg::ShiftsChanged(int fine, int coarse, bool stopped) {
    QMetaObject::invokeMethod(
        this,
        [this, fine, coarse, stopped] {
            // These are the search's own values. Unblocked, they would run through OnFineShift and
            // OnCoarseShift and be written back as if the operator had set them.
            const QSignalBlocker b1(m_pFine), b2(m_pCoarse);
            m_pFine->setValue(fine);
            m_pCoarse->setValue(coarse);
            if (stopped) {
                m_bAutoShift = false;
                m_pAutoShift->setChecked(false);
            }
        },
        Qt::QueuedConnection);
}

void CScanDlg::StartPositionChanged(int start) {
    // Not blocked on purpose of use: the spin's handler, connected in Open, hands the new start on
    // to the engine's m_nStartSpin.
    QMetaObject::invokeMethod(this, [this, start] { m_pStart->setValue(start); }, Qt::QueuedConnection);
}

void CScanDlg::OnBrightnessSlider() { m_nBrightness = m_pBrightness->value(); }

void CScanDlg::OnContrastSlider() {
    // The slider runs downward.
    m_nContrast = m_nContrastLow = m_pContrast->maximum() - m_pContrast->value() + 1;
}

void CScanDlg::OnAutoGain() {
    // A gain of 0 means automatic. The old value is kept before the spin is set to 0, and
    // unticking brings it back; both ways go through OnGainSpin, which changes the profile and the
    // header flag.
    if (m_pAutoGain->isChecked()) {
        m_nKeptGain = m_pGain->value();
        m_pGain->setValue(0);
        m_pAutoGain->setText(LoadQString(33085));
    } else {
        m_pGain->setValue(m_nKeptGain);
        m_pAutoGain->setText(LoadQString(33084));
    }
}

void CScanDlg::OnAsphaltButton() {
    CAcqEngine &e = *m_pEngine;
    AsphaltCommandContext c;
    c.scanWindow = this;
    c.tracking = &m_asphalt;
    c.dialog = &m_pAsphaltDlg;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        c.permittivity = e.m_Profile.m_header.fEpsilon;
        c.sweepRange = e.SweepRange();
    }
    c.saveFolder = Q(e.m_strFolder);
    OnAsphalt(c);
}

// The values are copied under the lock and the widgets set after it. The box is ticked for a
// single block, the reverse of m_bShowAllBlocks, and the spin for choosing a block appears in that
// case only.
void CScanDlg::ShowChannelControls() {
    CAcqEngine &e = *m_pEngine;
    bool multi, all;
    int channel;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        multi = e.m_bMultiChannel;
        all = e.m_bShowAllBlocks;
        channel = e.m_nChannel;
    }
    m_pBlockNumber->setVisible(multi);
    m_pBlockNumber->setChecked(!all);
    m_pChannel->setVisible(multi);
    m_pChannel->setText(QString::number(channel));
    {
        // The arrows step on from the block shown.
        const QSignalBlocker b(m_pChannelSpin);
        m_pChannelSpin->setValue(std::clamp(channel, 0, 99));
    }
    m_pChannelSpin->setVisible(multi && !all);
}

void CScanDlg::OnBlockNumber() {
    CAcqEngine &e = *m_pEngine;
    const bool all = !m_pBlockNumber->isChecked();
    int samples = 0;
    HoldWorker([&] {
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.m_bShowAllBlocks = all;
        if (!all) {
            // One block: the one whose code is shown.
            const int code = m_pChannel->text().toInt();
            // Block codes are multiples of 11: with 3 blocks, 11, 22 and 33 are taken. 44 or 12 is
            // refused, and so is an empty field, which reads as 0; the channel then stays as it
            // was.
            if (code >= 11 && code <= 11 * std::max(e.m_nBlocks, 1) && code % 11 == 0)
                e.m_nChannel = code;
        }
        samples = e.m_ScanPar[kNSample];
        e.ParametersChanged();
    });
    ShowChannelControls(); // the block spin comes with one block
    m_fRefMax = 0;
    m_pDisplay->Resize(unsigned(samples), 0, DisplayBlocks());
    m_pDisplay->m_dwPauseUntil = CDX9TraceDisplay::MonotonicMs() + 100;
    std::lock_guard<std::mutex> lk(e.m_csData);
    ShowSweepSpinLocked();
}

// Each call sets the count back to zero, so ticking the box, opening the window or accepting the
// parameter dialog starts a new count. The number's visibility follows the box, which is unticked
// first when the recording is not continuous.
void CScanDlg::ShowMarkControls() {
    CAcqEngine &e = *m_pEngine;
    bool cont;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        cont = e.m_bContStor;
        e.ResetMarkCountLocked();
    }
    // The counter belongs to continuous recordings only.
    m_pMarkCounter->setVisible(cont);
    if (!cont)
        m_pMarkCounter->setChecked(false);
    m_pMarkCount->setVisible(m_pMarkCounter->isChecked());
    m_pMarkCount->setText("0");
}

void CScanDlg::OnMarkCounter() { ShowMarkControls(); }

void CScanDlg::ShowSetLayout() {
    // A parameter set in force: its name stands in for the controls it fixes.
    m_bApplySetting = GetProfileIntScan("ApplaySetting", 0) != 0;
    const bool full = !m_bApplySetting;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pStack, m_pSweep, m_pCoarse, m_pFine, m_pStackText, m_pStart,
                                                        m_pGain, m_pDistanceSum, m_pParams})
        w->setVisible(full);
    m_pAutoShift->setVisible(full);
    // Labels follow the control they belong to. isVisibleTo asks whether the control would show
    // along with this window; isVisible would be false for all of them while the window itself is
    // not yet on screen.
    for (QLabel *l : findChildren<QLabel *>())
        if (QWidget *b = l->buddy())
            l->setVisible(b->isVisibleTo(this));
    if (!full) {
        std::string text = LoadString(51560);
        // The name is put in by hand at the first "%s", so a percent sign inside a set's name is
        // plain text. A table text without the mark is shown as it is.
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, m_pEngine->m_strSetName);
        m_pSetName->setText(Q(text));
    }
    m_pSetName->setVisible(!full);
    m_pSetButton->setVisible(!full);
}

// Tells the radar which position sensor to use. Returns 1 when the command was accepted and also
// when there is nothing to send: no block limit, a type not in the table, or a unit without
// command 35. 0 means that the radar refused. The choice is saved in the settings before any of
// these tests.
int CScanDlg::SelectSensor(int type, bool apply) {
    CAcqEngine &e = *m_pEngine;
    WriteProfileInt("Scanner Init", "DPISelect", type);
    bool limit, cmd35;
    int pulses, diameter, sensorType;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        limit = e.m_bBlockLimit;
        cmd35 = e.m_bCommand35;
        pulses = e.m_nWheelPulses;
        diameter = e.m_nWheelDiameter;
        sensorType = e.m_nSensorType;
    }
    if (!limit)
        return 1;
    // code sent, channel, device; what is done first; whether the units speak command 35
    enum First { kNothing, kPoll, kStoreWheel };
    struct Row {
        int type, code, channel, device;
        First first;
        bool needs35;
    };
    static const Row rows[] = {
        {1, 4, 1, 1, kPoll, true},      {2, 2, 1, 1, kStoreWheel, true},  {4, 4, 2, 1, kPoll, true},
        {8, 2, 2, 1, kStoreWheel, true}, {16, 2, 0, 3, kStoreWheel, false}, {32, 16, 0, 3, kNothing, false},
        {64, 32, 0, 3, kNothing, false}, {128, 16, 1, 1, kNothing, true},   {256, 256, 0, 3, kNothing, false},
    };
    const Row *row = nullptr;
    for (const Row &r : rows)
        if (r.type == type)
            row = &r;
    if (!row)
        return 1;
    if (row->needs35 && !cmd35)
        return 1;
    int code = row->code;
    // Type 32 covers several sensors: the code sent is 64 for sensor type 13, 128 for 14 and 16
    // for the rest, in place of the table's code.
    if (type == 32)
        code = sensorType == 13 ? 64 : sensorType == 14 ? 128 : 16;
    int channel = row->channel;
    if (type == 128) {
        const int kind = GetProfileIntScan("ActiveDP_TypeDP", 0);
        const int phase = GetProfileIntScan("ActiveDP_NumberPhChannel", 0);
        // The stored phase channel counts for kinds 4, 6 and 7 and only when it is above 0;
        // otherwise channel 1 is used.
        channel = (kind == 4 || kind == 6 || kind == 7) && phase > 0 ? phase : 1;
    }
    bool ok = false;
    // The device is the worker's between steps: it is held while the commands go.
    HoldWorker([&] {
        int err = 0;
        if (apply && row->first == kPoll) {
            int16_t flags = 4;
            m_radar.PollSensorK39(uint8_t(row->channel), uint8_t(row->device), false, &flags, &err);
        } else if (apply && row->first == kStoreWheel) {
            uint8_t *rec = m_radar.m_SensorRecA[std::clamp(row->channel, 0, 9)];
            // The record holds the diameter times ten in bytes 0 and 1 and the pulses in bytes 2
            // and 3, low byte first. A diameter of 200 is stored as 2000, the bytes D0 and 07. The
            // record is sent only if one of the two values differs.
            const int recDiameter = (rec[0] | rec[1] << 8) / 10, recPulses = rec[2] | rec[3] << 8;
            if (recPulses != pulses || recDiameter != diameter) {
                const int d10 = diameter * 10;
                rec[0] = uint8_t(d10 & 0xFF);
                rec[1] = uint8_t(d10 >> 8);
                rec[2] = uint8_t(pulses & 0xFF);
                rec[3] = uint8_t(pulses >> 8);
                int16_t flags = 2;
                m_radar.PollSensorK39(uint8_t(row->channel), uint8_t(row->device), true, &flags, &err);
            }
        }
        int16_t value = int16_t(code);
        ok = m_radar.SetActiveSensorK38(uint8_t(channel), uint8_t(row->device), &value, &err);
    });
    return ok ? 1 : 0;
}

bool CScanDlg::SetPulseLengthLocked() {
    CAcqEngine &e = *m_pEngine;
    if (e.m_nWheelPulses == 0) {
        e.m_dDistPerCount = 1.0;
        return false;
    }
    // The wheel's circumference divided by its pulses. A diameter of 200 with 1000 pulses gives
    // 200 * 3.1416 / 1000, about 0.628 per count. No pulses would divide by zero, so the factor is
    // 1 and false is returned. The caller holds m_csData.
    e.m_dDistPerCount = e.m_nWheelDiameter * M_PI / e.m_nWheelPulses;
    return true;
}

void CScanDlg::OnScanParametersKey() {
    if (m_pParams->isEnabled())
        OnScanParameters();
}

// The dialog's hidden members that the window and its settings keep.
void CScanDlg::FillHiddenParameters(CScanParDlg &d) {
    // The counterpart of ApplyHiddenParameters, which writes these back under the same keys. The
    // display speed is clamped to 1 to 4, so a damaged setting cannot reach the dialog.
    d.m_bGoBack = GetProfileIntScan("GoBack", 0) != 0;
    d.m_bMagnetometer = m_pEngine->m_bMagnetometer;
    d.m_nDisplaySpeed = std::clamp(GetProfileIntScan("TraceNumberInWindow", 2), 1, 4);
    d.m_bBarCode = GetProfileIntScan("EnableBarCode", 1) != 0;
    // The directions of the bar-code survey as the grid keeps them.
    d.m_nVG1 = m_pGrid->Vg1();
    d.m_nVG2 = m_pGrid->Vg2();
}

// Runs after ApplyTo and outside the worker's hold. The bar-code switch is missing here because
// OnScanParameters has stored it already, before it opened the reader again.
void CScanDlg::ApplyHiddenParameters(const CScanParDlg &d) {
    CAcqEngine &e = *m_pEngine;
    WriteProfileInt("Scanner Init", "GoBack", d.m_bGoBack);
    m_pEngine->m_bMagnetometer = d.m_bMagnetometer;
    WriteProfileInt("Scanner Init", "Magnitometer", d.m_bMagnetometer);
    WriteProfileInt("Scanner Init", "TraceNumberInWindow", d.m_nDisplaySpeed);
    WriteProfileInt("Scanner Init", "MagShift", e.m_nMagShift);
    m_pGrid->SetDirections(d.m_nVG1, d.m_nVG2);
    if (d.m_nGainSource != e.m_nKrazType)
        SetGainSource(d.m_nGainSource);
    // The reference wave and the noise curve are read again from their files.
    e.LoadBaseTrace();
    e.LoadNoiseGainCurve();
    // A script loaded through the dialog is the one the recording replays.
    if (d.m_bScript && !d.m_strScriptPath.empty())
        e.SelectScriptFile(d.m_strScriptPath);
    else if (!d.m_bScript && e.ScriptChosen())
        e.SelectScript(-1);
}

void CScanDlg::ShowScriptChoice(const std::string &path) {
    // The combo shows the script chosen when it is one of the list; none chosen, no selection.
    const QSignalBlocker b(m_pScript);
    // -1 clears the selection. It stays when no script is chosen or when the path is not in the
    // engine's list; otherwise the file's place in the list is looked up among the combo's item
    // data.
    int at = -1;
    if (m_pEngine->ScriptChosen()) {
        const std::vector<std::string> &files = m_pEngine->ScriptFiles();
        const auto it = std::find(files.begin(), files.end(), path);
        if (it != files.end())
            at = m_pScript->findData(int(it - files.begin()));
    }
    m_pScript->setCurrentIndex(at);
}

void CScanDlg::ApplyGpsChoice() {
    const bool usb = GetProfileInt("GPSConnection", "EnableGPSUSB", 0) != 0;
    const bool unit = GetProfileInt("GPSConnection", "EnableGPSMU", 0) != 0;
    const bool show = GetProfileInt("GPSConnection", "GPS_Show", 0) != 0;
    // Wanted and closed, or not wanted and open: the GPS panel's command.
    if ((usb || unit) != (m_pGps != nullptr)) {
        if (QAction *a = Command(285))
            a->trigger();
        return;
    }
    if (m_pGps)
        ShowGpsPanel(usb, unit, show);
}

void CScanDlg::ShowSubtractButton() {
    bool on;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        on = m_pEngine->m_bSubtractMean;
    }
    // The running-mean switch is there while the subtraction is chosen.
    const QSignalBlocker b(m_pSubtractMean);
    m_pSubtractMean->setChecked(on);
    m_pSubtractMean->setVisible(on);
}

// The dialog works on copies: values go in under the lock, and nothing in the engine changes until
// it is accepted. Then the engine's part is applied with the worker held, followed by settings,
// panels and sensor, and last the image and controls are renewed from the new values.
void CScanDlg::OnScanParameters() {
    CAcqEngine &e = *m_pEngine;
    CScanParDlg d(this);
    d.m_bScript = e.ScriptChosen();
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        d.FillFrom(e);
    }
    FillHiddenParameters(d);
    d.m_pRadar = &m_radar;
    ProcessDeviceList() = BuildRadarDeviceList(m_radar);
    d.m_pDeviceList = &ProcessDeviceList();
    d.m_pActiveSensor = &ProcessActiveSensor();
    int result;
    {
        // No frame is drawn while the dialog is open.
        std::lock_guard<CDX9TraceDisplay::DeviceHold> device(m_pDisplay->m_csDevice);
        // The reader is paused while the dialog is open. After a cancel it simply goes on; after
        // acceptance it is opened anew, because its port may have changed.
        m_pGrid->PauseReader(true);
        result = ExecBusy(d);
        if (result == QDialog::Accepted) {
            // The reader as the dialog left it: on its chosen port, or off with the reason on "#".
            WriteProfileInt("Scanner Init", "EnableBarCode", d.m_bBarCode);
            m_pGrid->OpenReader();
        } else {
            m_pGrid->PauseReader(false);
        }
    }
    if (result != QDialog::Accepted)
        return;
    int samples = 0;
    HoldWorker([&] {
        // Back to one channel: the radar stops its block scan first.
        if (e.m_bMultiChannel && !d.m_bMultiChannel) {
            m_radar.StopScan(nullptr);
            m_radar.m_bReady[0] = false;
        }
        std::lock_guard<std::mutex> lk(e.m_csData);
        d.ApplyTo(e);
        samples = e.m_ScanPar[kNSample];
        // Follows ApplyTo because it computes from the wheel values the dialog has just stored.
        SetPulseLengthLocked();
        e.ParametersChanged();
        e.AskAntennaType();
    });
    ApplyHiddenParameters(d);
    ShowScriptChoice(d.m_strScriptPath);
    ApplyGpsChoice();
    ShowSubtractButton();
    // Set before ShowMarkControls further down, which reads the box to decide on the count field
    // and unticks it when the recording is not continuous.
    m_pMarkCounter->setChecked(GetProfileIntScan("LabelNumber", 1) != 0);
    ShowSettingsPassValues();
    // Called outside the hold above, since it holds the worker itself. By now the engine has the
    // new wheel values, which it compares with the radar's record.
    SelectSensor(GetProfileIntScan("DPISelect", 0), true);
    m_fRefMax = 0;
    m_pDisplay->Resize(unsigned(samples), 0, DisplayBlocks());
    m_pDisplay->m_dwPauseUntil = CDX9TraceDisplay::MonotonicMs() + 100;
    ShowScanValues();
    ShowModeText();
    ShowChannelControls();
    ShowMarkControls();
    if (SoundsOn())
        PlaySystemSound("SystemAsterisk");
    m_pRecord->setFocus();
}

// ---- keyboard ----

void CScanDlg::FitHistoryToImage() {
    // Two traces a column, as many columns as the image is wide.
    const int capacity = m_pEngine->SetHistoryCapacity(2 * std::max(m_pDisplay->width(), 1));
    int samples;
    {
        std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
        samples = m_pEngine->m_ScanPar[kNSample];
    }
    m_pDisplay->Resize(unsigned(samples), std::max(capacity / 2, 1), DisplayBlocks());
    m_pDisplay->m_dwPauseUntil = CDX9TraceDisplay::MonotonicMs() + 100;
}

// Sees every event of the program, so each test names the object it is about and the rest passes
// with false. True swallows the event, and the widget it was meant for does not get it.
bool CScanDlg::eventFilter(QObject *watched, QEvent *event) {
    // Shown or hidden (used, stopped or closed), the detection window tells the worker.
    if (m_pBlockDetectDlg && watched == m_pBlockDetectDlg &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_bDetectionOpen = event->type() == QEvent::Show;
    if (m_bOpen && watched == m_pDisplay && event->type() == QEvent::Resize && !isMinimized())
        FitHistoryToImage();
    if (m_bOpen && watched == m_pDisplay && ImageMouse(watched, event))
        return true;
    // Until Open has finished, no key acts: the engine and the display may not be ready for
    // commands.
    if (event->type() != QEvent::KeyPress || !m_bOpen)
        return false;
    // Only keys meant for this window: its own widgets, not its modal dialogs.
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != this)
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    return HandleKey(k->key(), k->modifiers(), k->isAutoRepeat());
}

// True keeps the key from the focused widget, false lets it go on. Letters that are commands are
// therefore swallowed even when a modifier is missing and nothing is done.
bool CScanDlg::HandleKey(int key, Qt::KeyboardModifiers mods, bool) {
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    // Commands that work on the live picture end the operator's pause first. The arrows do not,
    // since they move the cursor within it.
    const auto resume = [this] {
        if (m_bPaused)
            OnPause();
    };
    switch (key) {
    case Qt::Key_Pause:
    case Qt::Key_Z:
        OnPause();
        return true;
    case Qt::Key_Space:
    case Qt::Key_Insert:
    case Qt::Key_F6:
        resume();
        OnMarkCommand();
        return true;
    case Qt::Key_Left:
        StepBack();
        return true;
    case Qt::Key_Right:
        AdvancePauseCursor();
        return true;
    case Qt::Key_Down:
        // During a pause Down marks the trace under the cursor. Otherwise it shares the layer
        // movement with Up, and without the detector both go on to the focused widget, so a spin
        // box still steps.
        if (m_bPaused) {
            MarkAtCursor();
            return true;
        }
        [[fallthrough]];
    case Qt::Key_Up:
        // Ctrl: the detector moves the lower layer (Shift: the upper) to the next line above or below.
        if (!m_bPaused && ctrl && m_pAsphaltDlg && CStratafindBinding::Instance().HasDetector()) {
            m_asphalt.SetLayerUserCoord(mods & Qt::ShiftModifier ? 0 : 1, key == Qt::Key_Up ? -2 : -3);
            return true;
        }
        return false;
    case Qt::Key_ScrollLock:
        return true;
    case Qt::Key_A:
        // With Ctrl and an open tape panel the measured path is cleared; in all other cases the
        // key belongs to the video frame.
        if (ctrl && m_pTapePanel)
            m_pTapePanel->OnClear();
        else
            m_pEngine->AttachVideoFrame(nullptr);
        return true;
    case Qt::Key_C:
        // The keypad's extended "C" is no link command.
        if (mods & Qt::KeypadModifier)
            return true;
        resume();
        OnLinkCommand();
        return true;
    case Qt::Key_T:
        // The three-modifier case is tested first, as Ctrl is part of it and would otherwise open
        // the calibration.
        if (ctrl && alt && (mods & Qt::ShiftModifier))
            OnMetrologyTest();
        else if (ctrl)
            OnCalibration();
        return true;
    case Qt::Key_D:
        if (alt)
            ToggleDebugPanel();
        return true;
    case Qt::Key_G:
        OnGPSPanel();
        return true;
    case Qt::Key_M:
        if (ctrl) {
            OnMetrology();
            return true;
        }
        // The code the reader read last goes to the event log with the mark.
        if (CBarCodeReader::Instance().m_bEnabled && m_pProtocolPanel && ProtocolHooks().line) {
            std::string code = CBarCodeReader::Instance().LastText();
            while (!code.empty() && (code.back() == '\r' || code.back() == '\n'))
                code.pop_back(); // the scanner's line end is no part of the code
            if (!code.empty())
                ProtocolHooks().line(m_pProtocolPanel, code);
        }
        resume();
        // In step mode the mark key first marks the stored trace and asks for the drawn mark, then
        // goes through the mark command like in the other modes.
        if (m_pEngine->m_ScanPar[kScanMode] == kStepMode) {
            m_pEngine->MarkStoredTrace();
            m_bMarked = true;
        }
        OnMarkCommand();
        return true;
    case Qt::Key_P:
        if (alt) {
            OnPriorityPanel();
            return true;
        }
        resume();
        // A parameter set fixes the parameters.
        if (!m_bApplySetting)
            OnScanParametersKey();
        return true;
    case Qt::Key_R:
        resume();
        OnRecordCommand();
        return true;
    case Qt::Key_S:
        resume();
        if (m_pSave->isEnabled())
            OnSaveProfile();
        return true;
    case Qt::Key_V:
        OnModeButton();
        return true;
    case Qt::Key_X:
        resume();
        reject();
        return true;
    default:
        if (key >= Qt::Key_1 && key <= Qt::Key_9)
            return LabelMark(key - Qt::Key_0); // a digit of no label goes on
        // A modifier pressed alone must not end the pause, as it is often the start of a
        // combination that works within it.
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return false;
        // Any other key ends the pause but is still handed on to the widget with the focus.
        resume();
        return false;
    }
}

} // namespace dlv
