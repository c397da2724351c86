/*
 * Reads a borehole probe's three counters from the radar, shows them as depths and rotation and
 * drives the rotation motor. The GUI handlers change atomic members or send a command; PollThread
 * repeats a running motor command, ends it on a stall, and when idle asks with command 0. Counters
 * arrive through Send or, from trace answers, through Counters, under one lock. UpdateReadouts
 * then posts the texts to the GUI thread and runs the mark test. Zero offsets are kept here and
 * subtracted for display. Shut has to join the poller before the panel's own radar is released.
 */
#include "CScanSkvaDlg.h"

#include "AccelSpinBox.h"
#include "Settings.h"
#include "StringTable.h"
#include "SystemSound.h"
#include "QtStringTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dlv {

namespace {


// cm of depth per count, as the read-out's scale (100 times larger).
constexpr double kCmPerCount = 144.0 * (1.0 / 345.0) * 0.1;

} // namespace

CScanSkvaDlg::CScanSkvaDlg(QWidget *parent, CRadarDev *radar, bool fromAcquisition)
    : QDialog(parent, Qt::Window), m_bFromAcquisition(fromAcquisition), m_pRadar(radar) {
    setObjectName("288");
    setWindowTitle(LoadQString(66401));
    m_nDepthMax = GetProfileInt(LoadString(51473), LoadString(52046), 100);

    const auto readout = [this](const char *id) {
        auto *e = new QLineEdit(this);
        e->setObjectName(id);
        e->setReadOnly(true);
        return e;
    };
    m_pRotation = readout("1018");
    m_pDepth1 = readout("1019");
    m_pDepth2 = readout("1020");
    const auto motor = [this](unsigned text, const char *id) {
        auto *b = new QPushButton(LoadQString(text), this);
        b->setObjectName(id);
        b->setCheckable(true);
        return b;
    };
    m_pL2 = motor(66430, "1358");
    m_pL1 = motor(66431, "1357");
    m_pStop = motor(66432, "1269");
    m_pP1 = motor(66433, "1355");
    m_pP2 = motor(66434, "1354");
    const auto radio = [this](unsigned text, const char *id) {
        auto *r = new QRadioButton(LoadQString(text), this);
        r->setObjectName(id);
        return r;
    };
    m_pOneHole = radio(66416, "1295");
    m_pTwoHoles = radio(66417, "1296");
    m_pUp = radio(66426, "1361");
    m_pDown = radio(66427, "1362");
    auto *holes = new QWidget(this), *direction = new QWidget(this);
    auto *holesLayout = new QHBoxLayout(holes);
    holesLayout->addWidget(m_pOneHole);
    holesLayout->addWidget(m_pTwoHoles);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_pUp);
    directionLayout->addWidget(m_pDown);
    m_pRotationMode = new QCheckBox(LoadQString(66418), this);
    m_pRotationMode->setObjectName("1356");
    m_pSynchronous = new QCheckBox(LoadQString(66419), this);
    m_pSynchronous->setObjectName("1359");
    m_pClear1 = new QPushButton(LoadQString(66428), this);
    m_pClear1->setObjectName("1374");
    m_pClear = new QPushButton(LoadQString(66429), this);
    m_pClear->setObjectName("1275");
    // Held down, a spin goes from its first step to its faster one after a few seconds.
    const auto spin = [this](const char *id, int lo, int hi, int value, int step, int after, int faster) {
        auto *s = new CAccelSpinBox(this);
        s->setObjectName(id);
        s->setRange(lo, hi);
        s->setValue(std::clamp(value, lo, hi));
        s->SetAccel({{0, step}, {after, faster}});
        return s;
    };
    m_pViewInterval = spin("1353", 1, 1000, m_nViewInterval, 1, 4, 10);
    m_pRotationStart = spin("1323", 0, 10000, m_nRotationStart, 10, 5, 100);
    m_pStartDepth = spin("1324", 0, 500, m_nStartDepth, 1, 5, 10);
    m_pDepthMax = spin("1326", 10, 10000, m_nDepthMax, 10, 5, 100);
    m_pDepthInterval = spin("1325", 1, 100, m_nDepthInterval, 1, 5, 10);
    m_pHole = spin("1363", 0, 999, m_nHole, 1, 5, 10);

    auto *grid = new QGridLayout;
    int row = 0;
    const auto line = [&](unsigned label, QWidget *w) {
        grid->addWidget(new QLabel(LoadQString(label), this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    line(66413, m_pRotation);
    line(66414, m_pDepth1);
    line(66415, m_pDepth2);
    line(66423, m_pViewInterval);
    line(66424, m_pRotationStart);
    line(66422, m_pStartDepth);
    line(66420, m_pDepthMax);
    line(66421, m_pDepthInterval);
    line(66425, m_pHole);
    auto *motors = new QHBoxLayout;
    for (QPushButton *b : {m_pL2, m_pL1, m_pStop, m_pP1, m_pP2})
        motors->addWidget(b);
    auto *clears = new QHBoxLayout;
    clears->addWidget(m_pClear1);
    clears->addWidget(m_pClear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(motors);
    layout->addWidget(holes);
    layout->addWidget(m_pRotationMode);
    layout->addWidget(m_pSynchronous);
    layout->addWidget(direction);
    layout->addLayout(clears);

    (m_bOneHole ? m_pOneHole : m_pTwoHoles)->setChecked(true);
    (m_bDown ? m_pDown : m_pUp)->setChecked(true);
    m_pRotationMode->setChecked(m_bRotation);
    // setChecked does not emit clicked, so the state that follows from the initial buttons is
    // applied by hand.
    ApplyHoleMode();
    ApplyRotationMode();
    // Set only after the initial ApplyRotationMode, so that opening the panel does not reset the
    // radar's position and distance.
    m_bRebase = true;

    connect(m_pP1, &QPushButton::clicked, this, [this] { OnStep(m_pP1, 1); });
    connect(m_pL1, &QPushButton::clicked, this, [this] { OnStep(m_pL1, -1); });
    connect(m_pP2, &QPushButton::clicked, this, [this] { OnContinuous(m_pP2, 2); });
    connect(m_pL2, &QPushButton::clicked, this, [this] { OnContinuous(m_pL2, -2); });
    // A click toggles the checkable button first. Once the motor is stopped all five buttons are
    // released, this one included, so it springs back up.
    connect(m_pStop, &QPushButton::clicked, this, [this] {
        StopContinuous();
        UpdateReadouts();
        if (m_pStop->isChecked())
            ReleaseMotorButtons();
    });
    connect(m_pRotationMode, &QCheckBox::clicked, this, [this] { ApplyRotationMode(); });
    connect(m_pOneHole, &QRadioButton::clicked, this, [this] { ApplyHoleMode(); });
    connect(m_pTwoHoles, &QRadioButton::clicked, this, [this] { ApplyHoleMode(); });
    connect(m_pUp, &QRadioButton::clicked, this, [this] { m_bDown = false; });
    connect(m_pDown, &QRadioButton::clicked, this, [this] { m_bDown = true; });
    // Clearing moves the zeros, not the counters: with the zero at 1000, a count of 1345 shows 345
    // counts, 0.144 m. The other clear button leaves the second depth's zero alone.
    connect(m_pClear, &QPushButton::clicked, this, [this] {
        m_nZero1 = m_nDepth1.load();
        m_nZeroRotation = m_nRotation.load();
        m_nZero2 = m_nDepth2.load();
        UpdateReadouts();
    });
    connect(m_pClear1, &QPushButton::clicked, this, [this] {
        m_nZero1 = m_nDepth1.load();
        m_nZeroRotation = m_nRotation.load();
        UpdateReadouts();
    });
    const auto bind = [this](QSpinBox *s, std::atomic<int> &member) {
        connect(s, &QSpinBox::valueChanged, this, [&member](int v) { member = v; });
    };
    bind(m_pViewInterval, m_nViewInterval);
    bind(m_pRotationStart, m_nRotationStart);
    bind(m_pStartDepth, m_nStartDepth);
    bind(m_pDepthMax, m_nDepthMax);
    bind(m_pDepthInterval, m_nDepthInterval);
    connect(m_pHole, &QSpinBox::valueChanged, this, [this](int v) {
        m_nHole = v;
        if (m_onHole)
            m_onHole(v);
    });

    if (!m_pRadar) {
        // On its own the panel opens the radar of the connection settings.
        m_pOwnRadar = std::make_unique<CRadarDev>();
        m_pOwnRadar->LoadAllAntennas();
        m_pOwnRadar->Close();
        m_pOwnRadar->Open();
        m_pRadar = m_pOwnRadar.get();
    }
    m_pRadar->m_bSuspended = false;
    // Must be true before the thread starts, since the poller's loop tests it first. The thread
    // comes last because it uses the radar and the widgets made above.
    m_bRunning = true;
    m_thread = std::thread([this] { PollThread(); });
}

// Covers a panel destroyed without reject; destroying a thread that is still joinable would
// terminate the program.
CScanSkvaDlg::~CScanSkvaDlg() { Shut(); }

void CScanSkvaDlg::Shut() {
    if (m_bShut.exchange(true))
        return;
    {
        // The flags change under the lock that Sleep waits with, so the notify cannot fall between
        // its test and its wait and be missed.
        std::lock_guard<std::mutex> lk(m_csWait);
        m_bRunning = false;
        m_bMotorRun = false;
    }
    m_wake.notify_all();
    // The poller reaches the GUI through queued calls only, so joining it from the GUI thread
    // cannot deadlock; a blocking call there would.
    if (m_thread.joinable())
        m_thread.join();
    WriteProfileInt(LoadString(51473), LoadString(52046), m_nDepthMax);
    if (m_onGone) {
        // Moved out and cleared first, so the callback runs once even if it leads back here.
        auto f = std::move(m_onGone);
        m_onGone = nullptr;
        f();
    }
    // A radar of its own goes with the panel.
    m_pOwnRadar.reset();
}

// The poller starts only in the constructor, so a panel once rejected cannot be shown again as a
// working one. Opened from the acquisition window it also deletes itself.
void CScanSkvaDlg::reject() {
    Shut();
    QDialog::reject();
    if (m_bFromAcquisition)
        deleteLater();
}

void CScanSkvaDlg::closeEvent(QCloseEvent *e) {
    reject();
    e->accept();
}

void CScanSkvaDlg::Sleep(int ms) {
    std::unique_lock<std::mutex> lk(m_csWait);
    // Returns early once m_bRunning is false, so closing need not sit out the interval; callers
    // test the flag again before using the radar.
    m_wake.wait_for(lk, std::chrono::milliseconds(ms), [this] { return !m_bRunning; });
}

// The command travels as one signed byte: -1 goes out as 255, -2 as 254. The time is stamped after
// the read, so a trace asked while the read was under way also counts as older.
bool CScanSkvaDlg::Send(int command) {
    int16_t d1 = 0, r = 0, d2 = 0;
    // A read the line lost says nothing of the probe: the readouts and the
    // recording's start keep the last counters read.
    if (!m_pRadar->ReadCounters(uint8_t(int8_t(command)), &d1, &r, &d2, nullptr))
        return false;
    std::lock_guard<std::mutex> lk(m_csCounters);
    m_nDepth1 = d1;
    m_nRotation = r;
    m_nDepth2 = d2;
    m_tPolled = std::chrono::steady_clock::now();
    return true;
}

void CScanSkvaDlg::PollThread() {
    int16_t last1 = 0, lastR = 0, last2 = 0;
    while (m_bRunning) {
        Sleep(100);
        if (!m_bRunning)
            break;
        ++m_nPolls;
        if (m_bMotorRun) {
            if (m_bContinuousOn) {
                Sleep(100);
                if (!m_bRunning)
                    break;
                Send(m_nMotorCmd);
            }
            // Tested after the send, so a zero set by the stall test goes out once more on the
            // next pass before the run ends.
            if (m_nMotorCmd == 0) {
                m_bMotorRun = false;
                QMetaObject::invokeMethod(this, [this] { ReleaseMotorButtons(); }, Qt::QueuedConnection);
            }
            // Only the continuous commands, 2 and -2, are watched for a stall; three passes in a
            // row with the same rotation set the command to zero.
            if (std::abs(m_nMotorCmd.load()) > 1) {
                // A probe that does not turn any more has reached its stop; one whose
                // counters the line loses is not seen to turn either, and stops too.
                m_nStallCount = m_nRotation == m_nPrevRotation ? m_nStallCount + 1 : 0;
                if (m_nStallCount > 2)
                    m_nMotorCmd = 0;
            }
            m_nPrevRotation = m_nRotation.load();
            UpdateReadouts();
            Sleep(100);
            continue;
        }
        // Taken before the poll so that the read-outs and the mark test run only on a change. The
        // previous rotation is kept current here for the next motor run.
        last1 = m_nDepth1;
        lastR = m_nRotation;
        last2 = m_nDepth2;
        m_nPrevRotation = lastR;
        if (m_bContinuousOn)
            Send(0);
        if (m_nDepth1 != last1 || m_nRotation != lastR || m_nDepth2 != last2)
            UpdateReadouts();
        Sleep(50);
    }
}

void CScanSkvaDlg::Counters(int rotation, int depth1, int depth2, std::chrono::steady_clock::time_point asked) {
    {
        std::lock_guard<std::mutex> lk(m_csCounters);
        // The lock makes the age test and the three stores one step against a poll finishing
        // meanwhile.
        if (asked < m_tPolled)
            return;
        m_nRotation = int16_t(rotation);
        m_nDepth1 = int16_t(depth1);
        m_nDepth2 = int16_t(depth2);
    }
    UpdateReadouts();
}

void CScanSkvaDlg::SetMotor(int command, bool continuous) {
    // Nothing is sent here; the poller does that. The command is stored before m_bMotorRun is
    // raised, or the poller could find a zero and end the run at once.
    m_nMotorCmd = int16_t(command);
    m_nStallCount = 0;
    // A value the rotation is not expected to equal, so the first pass does not count as a stall.
    if (continuous)
        m_nPrevRotation = 10000;
    m_bContinuousOn = continuous;
    m_bMotorRun = continuous;
}

// Gives the coordinate that does not run along the profile, as an integer: depth in millimetres in
// rotation mode (345 counts give 144), otherwise rotation in tenths of a degree (88 counts give
// 350). Multiplying before dividing keeps the precision.
int64_t CScanSkvaDlg::HeaderStart() const {
    if (m_bRotation)
        return (int64_t(m_nDepth1) - m_nZero1) * 144 / 345;
    return (int64_t(m_nRotation) - m_nZeroRotation) * 3500 / 880;
}

QString CScanSkvaDlg::RotationText() const {
    return QString::asprintf("%5.1f", (m_nRotation - m_nZeroRotation) * kDegreesPerCount);
}
QString CScanSkvaDlg::Depth1Text() const {
    return QString::asprintf("%6.3f", (m_nDepth1 - m_nZero1) * kMetresPerCount);
}
QString CScanSkvaDlg::Depth2Text() const {
    return QString::asprintf("%6.3f", (m_nDepth2 - m_nZero2) * kMetresPerCount);
}

int CScanSkvaDlg::MarkState(double d, double interval, double start, std::atomic<bool> &arm, bool armFar) {
    // Half-width of a mark: a tenth of the interval, at most 2 cm. For interval 10 and start 0 it
    // is 1, so 20.4 is on a mark (1), 23 is just past it (0) and 27 is far from it (256).
    const double t = std::min(interval * 0.1, 2.0);
    d -= start;
    int state;
    if (std::fabs(d) <= t) {
        state = 1;
    } else if (d <= -0.01) {
        state = 256;
    } else {
        const double r = std::fmod(d, interval);
        if (r <= t) {
            state = 1;
        } else if (r >= 5 * t) {
            // The first borehole re-arms its beep here, the second in the nearer zone below;
            // depths above the start re-arm neither.
            state = 256;
            if (armFar)
                arm = true;
        } else {
            state = 0;
            if (!armFar)
                arm = true;
        }
    }
    // The exchange disarms the beep, so a probe resting on a mark sounds once and not at every
    // poll.
    if (state == 1 && arm.exchange(false))
        PlaySystemSound("SystemAsterisk");
    return state;
}

void CScanSkvaDlg::UpdateReadouts() {
    // At most one text update is queued at a time. The flag drops before the texts are read, so a
    // counter changing during the update queues another.
    if (!m_bShut && !m_bShowQueued.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            m_bShowQueued = false;
            m_pRotation->setText(RotationText());
            m_pDepth1->setText(Depth1Text());
            m_pDepth2->setText(Depth2Text());
        }, Qt::QueuedConnection);
    std::lock_guard<std::mutex> lk(m_csMarks);
    const bool rotation = m_bRotation;
    const double depth1 = (m_nDepth1 - m_nZero1) * kCmPerCount, depth2 = (m_nDepth2 - m_nZero2) * kCmPerCount;
    m_nMark1 = MarkState(depth1, rotation ? m_nViewInterval : m_nDepthInterval,
                         rotation ? m_nRotationStart : m_nStartDepth, m_bArm1, true);
    if (!m_bOneHole)
        m_nMark2 = MarkState(depth2, m_nDepthInterval, m_nStartDepth, m_bArm2, false);
}

// Nothing watches m_bStepOn or m_bContinuousOn; whoever changes them has to call this for the
// buttons to follow.
void CScanSkvaDlg::UpdateMotorButtons() {
    const bool step = m_bStepOn, rotation = m_bRotation;
    for (QPushButton *b : {m_pP1, m_pL1, m_pStop})
        b->setEnabled(step && rotation);
    for (QPushButton *b : {m_pP2, m_pL2})
        b->setEnabled(step && rotation && m_bContinuousOn);
}

void CScanSkvaDlg::ReleaseMotorButtons(QPushButton *except) {
    for (QPushButton *b : {m_pL2, m_pL1, m_pStop, m_pP1, m_pP2})
        if (b != except)
            b->setChecked(false);
}

void CScanSkvaDlg::StopContinuous() {
    m_bMotorRun = false;
    // A poller pass already in its motor branch then reads zero instead of the old command.
    m_nMotorCmd = 0;
    if (m_bStepOn)
        Send(0);
}

void CScanSkvaDlg::OnStep(QPushButton *b, int command) {
    StopContinuous();
    if (!b->isChecked())
        return;
    // Releases the clicked button as well: a step is sent once and does not latch.
    ReleaseMotorButtons();
    if (m_bStepOn) {
        Send(command);
        UpdateReadouts();
    }
}

void CScanSkvaDlg::OnContinuous(QPushButton *b, int command) {
    // Any running motion is stopped first; a second click, which unchecks the button, therefore
    // ends here as a stop.
    m_bMotorRun = false;
    m_nMotorCmd = 0;
    Send(0);
    if (!m_bContinuousOn) {
        b->setChecked(false);
        return;
    }
    if (!b->isChecked())
        return;
    ReleaseMotorButtons(b);
    m_nStallCount = 0;
    // Command before flag, as in SetMotor. A negative command is also sent at once, while a
    // positive one waits for the poller's next pass.
    m_nMotorCmd = int16_t(command);
    m_bMotorRun = true;
    if (command < 0)
        Send(command);
}

void CScanSkvaDlg::ApplyRotationMode() {
    m_bRotation = m_pRotationMode->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_pViewInterval, m_pRotationStart})
        w->setEnabled(m_bRotation);
    UpdateMotorButtons();
    // The position counts from here in the new unit.
    if (m_pRadar && m_bRebase) {
        CRadarDev *r = m_pRadar;
        // Captures the radar pointer by value, because the owner may run this after the method has
        // returned.
        const auto rebase = [r] {
            r->m_nStartPosition = r->m_nPosition;
            r->m_nDistance = 0;
        };
        if (m_onRebase)
            m_onRebase(rebase);
        else
            rebase();
    }
}

void CScanSkvaDlg::ApplyHoleMode() {
    m_bOneHole = m_pOneHole->isChecked();
    m_pRotationMode->setEnabled(m_bOneHole);
    m_pSynchronous->setEnabled(!m_bOneHole);
    // Rotation needs a single borehole. setChecked does not emit clicked, so the mode is applied
    // explicitly; going back to one hole does not switch rotation on again.
    if (!m_bOneHole && m_pRotationMode->isChecked()) {
        m_pRotationMode->setChecked(false);
        ApplyRotationMode();
    }
}

void CScanSkvaDlg::SetHole(int hole) {
    m_nHole = hole;
    // Without the blocker the spin's valueChanged would call m_onHole and echo the number back to
    // the owner.
    const QSignalBlocker block(m_pHole);
    m_pHole->setValue(hole);
}

} // namespace dlv
