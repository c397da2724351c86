/*
 * Edits the scan settings of an acquisition engine and the ports of the GPS receiver and bar-code
 * reader. Values move through member variables: the constructor reads the stored profile, FillFrom
 * copies the engine's state, and ToControls puts both into the widgets when exec starts. On OK,
 * accept corrects the trace count, reads the widgets back through FromControls and stores the port
 * settings; ApplyTo then writes the members to an engine. FillFrom therefore belongs before exec,
 * and ApplyTo after an accepted dialog. Sample count, trace count and sweep depend on one another,
 * so a change of the first recalculates the limits of the others.
 */
#include "CScanParDlg.h"

#include "AccelSpinBox.h"
#include "AcqEngine.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "PortChooser.h"
#include "ProcScript.h"
#include "Settings.h"
#include "QtStringTable.h"

#include <QButtonGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace dlv {

using namespace scanpar;

namespace {

// Each rate becomes both the text and the data of a combo item; the data is what FillSpeeds
// searches and FromControls reads back.
const int kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

// A spin whose arrows the dialog steps itself.
class SteppedSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // May stay empty: stepBy then falls back to the ordinary spin box step.
    std::function<void(int)> m_step;
    // Qt calls this for the arrows and also for the up and down keys and the mouse wheel, so all
    // of them take the dialog's own step.
    void stepBy(int steps) override {
        if (m_step)
            m_step(steps);
        else
            QSpinBox::stepBy(steps);
    }
};

// The string under this id must hold exactly two int conversions, since it is handed to snprintf
// as the format. Text beyond 511 characters is cut off.
std::string Format2(unsigned id, int a, int b) {
    const std::string f = LoadString(id);
    char buf[512];
    std::snprintf(buf, sizeof buf, f.c_str(), a, b);
    return buf;
}

// Held arrows: A1 steps by one only, A2 by 10 after 3 s, A3 then by 100 after 6 s.
const std::vector<CAccelSpinBox::Accel> kA1, kA2{{0, 1}, {3, 10}}, kA3{{0, 1}, {3, 10}, {6, 100}};

// The object name is the control's number as text, so a control can be looked up by it with
// findChild. The parent owns the spin box.
QSpinBox *Spin(QWidget *parent, int id, int lo, int hi, const std::vector<CAccelSpinBox::Accel> &accel) {
    auto *s = new CAccelSpinBox(parent);
    s->setObjectName(QString::number(id));
    s->setRange(lo, hi);
    s->SetAccel(accel);
    return s;
}

// The group numbers its buttons 0, 1, 2 in the order of the rows, not by the control ids, which
// only become object names. The dialog stores these positions directly as settings, so reordering
// rows changes the meaning of stored values. With no button ticked, checkedId() is -1.
QButtonGroup *Radios(QWidget *parent, QBoxLayout *into, std::initializer_list<std::pair<int, QString>> rows) {
    auto *g = new QButtonGroup(parent);
    int k = 0;
    for (const auto &[id, text] : rows) {
        auto *r = new QRadioButton(text, parent);
        r->setObjectName(QString::number(id));
        g->addButton(r, k++);
        into->addWidget(r);
    }
    return g;
}

QCheckBox *Check(QWidget *parent, int id, unsigned textId) {
    auto *c = new QCheckBox(LoadQString(textId), parent);
    c->setObjectName(QString::number(id));
    return c;
}

void FillSpeeds(QComboBox *c, int rate) {
    for (int s : kSpeeds)
        c->addItem(QString::number(s), s);
    // A rate that is not in kSpeeds gives index -1, which leaves the combo with nothing selected.
    c->setCurrentIndex(c->findData(rate));
}

// The port is passed by reference because a name that cannot be offered is replaced in the
// caller's member too, keeping member and combo in step.
void FillPorts(QComboBox *c, QString &port, bool devices = false) {
    for (int i = 1; i <= 255; ++i)
        c->addItem(QString("COM%1").arg(i));
    // A reader on a USB adapter has no COM number: the machine's serial devices follow.
    if (devices)
        for (const SerialDevice &d : ListSerialDevices()) {
            const QString path = QString::fromStdString(d.path);
            // A device already in the list is not added twice; its readable name goes into the
            // tooltip while the path stays the item text, since FromControls takes the port from
            // that text.
            if (c->findText(path) < 0) {
                c->addItem(path);
                c->setItemData(c->count() - 1, QString::fromStdString(d.name), Qt::ToolTipRole);
            }
        }
    int at = c->findText(port);
    // Only a path starting with a slash is kept this way; a name such as COM300 falls through to
    // COM1 below.
    if (at < 0 && devices && port.startsWith('/')) {
        c->addItem(port); // the stored device, plugged in or not
        at = c->count() - 1;
    }
    // COM1 is the first item added, so index 0 and the new name agree.
    if (at < 0) {
        at = 0;
        port = "COM1";
    }
    c->setCurrentIndex(at);
}

} // namespace

// Builds the widgets and their connections and reads the stored port settings; most widget values
// come later from ToControls. The dialog, or a row inside it, is the Qt parent of the widgets and
// deletes them.
CScanParDlg::CScanParDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(72000));
    m_strGpsPort = QString::fromStdString(GetProfileString("GPSConnection", "GPSPortName", "COM2"));
    m_nGpsSpeed = GetProfileInt("GPSConnection", "GPSPortSpeed", 9600);
    m_bGpsShow = GetProfileInt("GPSConnection", "GPS_Show", 0) != 0;
    m_bGpsUsb = GetProfileInt("GPSConnection", "EnableGPSUSB", 0) != 0;
    m_bGpsUnit = GetProfileInt("GPSConnection", "EnableGPSMU", 0) != 0;
    m_strBarCodePort = QString::fromStdString(GetProfileString("SectBarCode", "PortNameBarCode", "COM2"));
    m_nBarCodeSpeed = GetProfileInt("SectBarCode", "PortSpeedBarCode", 9600);
    m_bBarCodeRight = GetProfileInt("SectBarCode", "BarCodeRight", 0) != 0;
    m_bRevers = GetProfileInt("Scanner Init", "Revers_Wheel", 0) != 0;

    auto *samples = new SteppedSpin(this);
    samples->setObjectName("1015");
    samples->setRange(128, 512);
    // The arrows halve or double the count instead of adding one. The range set above is
    // provisional: ToControls replaces its upper end with m_nMaxSamples.
    samples->m_step = [this](int steps) { StepSamples(steps); };
    m_pSamples = samples;
    // Counts outside 100..the budget may be typed: leaving the box corrects them, with a word why.
    m_pTraces = Spin(this, 1017, 1, kMaxNRel, kA2);
    m_pSum = Spin(this, 1019, 1, 100000, kA3);
    m_pEps = Spin(this, 1021, 1, 900, kA2);
    m_pSweep = Spin(this, 1025, 1, 16, kA1); // one step of the sweep's own size
    m_pStep = Spin(this, 1023, 1, 10000, kA2);
    m_pSeries = Spin(this, 1031, 0, 999, kA2);
    m_pGain = Spin(this, 1033, -9999, 9999, kA3);
    m_pAmpWindow = Spin(this, 1042, 1, 200, kA2);
    m_pBlocks = Spin(this, 1217, 1, 9, kA1);
    m_pShift2 = Spin(this, 1219, -1000, 1000, kA1);
    m_pMeanWindow = Spin(this, 1384, 2, 2000, kA2);
    m_pAccuracy = Spin(this, 1220, 0, 100, kA1);
    m_pStack = new QComboBox(this);
    m_pStack->setObjectName("1387");
    // The items are 1, 2, 4 up to 64, so the index is the power of two: index 4 means 16.
    // FromControls relies on this when it shifts 1 by the index.
    for (int k = 0; k <= 6; ++k)
        m_pStack->addItem(QString::number(1 << k));
    m_pGainType = new QComboBox(this);
    m_pGainType->setObjectName("1326");
    m_pGainType->addItems({LoadQString(72001), LoadQString(72002)});

    auto *form = new QFormLayout;
    form->addRow(LoadQString(72003), m_pSamples);
    form->addRow(LoadQString(72004), m_pTraces);
    form->addRow(LoadQString(72005), m_pSum);
    form->addRow(LoadQString(72006), m_pStack);
    form->addRow(LoadQString(72007), m_pEps);
    form->addRow(LoadQString(72008), m_pSweep);
    form->addRow(LoadQString(72009), m_pStep);
    form->addRow(LoadQString(72010), m_pSeries);
    form->addRow(LoadQString(72011), m_pGain);
    // Beside the gain profile: its source, "1" the gain dialog, "2" the gain-profile window.
    auto *gainRow = new QHBoxLayout;
    gainRow->addWidget(m_pGainType);
    m_pGainSource = Radios(this, gainRow, {{1295, "1"}, {1296, "2"}});
    form->addRow(LoadQString(72012), gainRow);
    form->addRow(LoadQString(72013), m_pAmpWindow);

    auto *modeBox = new QGroupBox(this);
    auto *modeRow = new QVBoxLayout(modeBox);
    m_pMode = Radios(this, modeRow, {{1038, LoadQString(72014)}, {1040, LoadQString(72015)}, {1041, LoadQString(72016)}});
    auto *vibBox = new QGroupBox(this);
    auto *vibRow = new QHBoxLayout(vibBox);
    m_pVibrators = Radios(this, vibRow, {{1058, "100"}, {1059, "50"}, {1060, "25"}});
    auto *attBox = new QGroupBox(this);
    auto *attRow = new QHBoxLayout(attBox);
    m_pAttenuator = Radios(this, attRow, {{1034, LoadQString(72017)}, {1035, LoadQString(72018)}});
    auto *waitBox = new QGroupBox(this);
    auto *waitRow = new QHBoxLayout(waitBox);
    m_pWait = Radios(this, waitRow, {{1245, LoadQString(72019)}, {1246, LoadQString(72020)}});
    m_pSeparate = Check(this, 1213, 72021);
    m_pMulti = Check(this, 1214, 72022);
    m_pReverse = Check(this, 1215, 72023);
    m_pMean = Check(this, 1383, 72024);
    m_pCont = Check(this, 1263, 72025);
    // toggled is sent only when the state changes, so ToControls also sets the enabled state
    // itself for a box that keeps its state.
    connect(m_pMean, &QCheckBox::toggled, m_pMeanWindow, &QSpinBox::setEnabled);
    auto *accuracyRow = new QHBoxLayout;
    accuracyRow->addWidget(new QLabel(LoadQString(72038), this));
    accuracyRow->addWidget(m_pAccuracy);

    auto *gpsBox = new QGroupBox("GPS", this);
    auto *gpsRow = new QHBoxLayout(gpsBox);
    m_pGpsSource = Radios(this, gpsRow, {{1270, "USB"}, {1269, LoadQString(72026)}, {1261, LoadQString(72027)}});
    m_pGpsShowBox = Check(this, 1268, 72028);
    m_pGpsPort = new QComboBox(this);
    m_pGpsPort->setObjectName("1323");
    m_pGpsSpeed = new QComboBox(this);
    m_pGpsSpeed->setObjectName("1331");
    gpsRow->addWidget(m_pGpsShowBox);
    gpsRow->addWidget(m_pGpsPort);
    gpsRow->addWidget(m_pGpsSpeed);
    // Positions in the group: 0 is USB, 1 and 2 the two rows after it. Port and speed apply to USB
    // alone, and source 2 also clears the show box.
    const auto gpsSource = [this] {
        const int s = m_pGpsSource->checkedId();
        m_pGpsShowBox->setEnabled(s == 0 || s == 1);
        if (s == 2)
            m_pGpsShowBox->setChecked(false);
        m_pGpsPort->setEnabled(s == 0);
        m_pGpsSpeed->setEnabled(s == 0);
    };
    // idClicked comes from a user's click and not from setChecked, which is why ToControls repeats
    // the enabling by hand.
    connect(m_pGpsSource, &QButtonGroup::idClicked, this, gpsSource);
    auto *barBox = new QGroupBox(LoadQString(72029), this);
    auto *barRow = new QHBoxLayout(barBox);
    m_pBarCodeBox = Check(this, 1265, 72030);
    m_pBarRight = Check(this, 1267, 72031);
    m_pBarPort = new QComboBox(this);
    m_pBarPort->setObjectName("1324");
    m_pBarSpeed = new QComboBox(this);
    m_pBarSpeed->setObjectName("1332");
    for (QWidget *w : std::initializer_list<QWidget *>{m_pBarCodeBox, m_pBarRight, m_pBarPort, m_pBarSpeed})
        barRow->addWidget(w);
    const auto barCode = [this](bool on) {
        m_pBarPort->setEnabled(on);
        m_pBarSpeed->setEnabled(on);
        m_pBarRight->setEnabled(on);
    };
    connect(m_pBarCodeBox, &QCheckBox::toggled, this, barCode);

    m_pVG1 = new QPushButton(this);
    m_pVG1->setObjectName("1444");
    m_pVG2 = new QPushButton(this);
    m_pVG2->setObjectName("1445");
    barRow->addWidget(m_pVG1);
    barRow->addWidget(m_pVG2);
    connect(m_pBarCodeBox, &QCheckBox::toggled, m_pVG1, &QWidget::setEnabled);
    connect(m_pBarCodeBox, &QCheckBox::toggled, m_pVG2, &QWidget::setEnabled);
    // Swaps the first button between 1 and 2 and gives the second the other number, so a second
    // button that was empty gets a number again.
    connect(m_pVG1, &QPushButton::clicked, this, [this] {
        if (m_nVG1 == 1) {
            m_nVG1 = 2;
            m_nVG2 = 1;
        } else {
            m_nVG1 = 1;
            m_nVG2 = 2;
        }
        ShowVGCaptions();
    });
    connect(m_pVG2, &QPushButton::clicked, this, [this] {
        // The second button alternates between 0, shown without a caption, and the number the
        // first does not have. With m_nVG1 at 1 it goes 0, 2, 0, so the two never hold the same
        // number.
        m_nVG2 = m_nVG2 ? 0 : m_nVG1 == 1 ? 2 : 1;
        ShowVGCaptions();
    });

    m_pThin = Check(this, 1262, 72032);
    m_pThinning = new QSlider(Qt::Horizontal, this);
    m_pThinning->setObjectName("1485");
    m_pThinning->setRange(1, 50);
    m_pThinning->setTickInterval(1);
    m_pThinning->setSingleStep(1);
    m_pThinning->setPageStep(10);
    // Reacts to the user's click only. Moving the slider from code sends no sliderReleased, so
    // m_nThinning is not touched here; FromControls reads the slider later.
    connect(m_pThin, &QCheckBox::clicked, this, [this](bool on) { m_pThinning->setValue(on ? 47 : 1); });
    // Runs when a dragged slider is let go. Position 1 means no thinning and unticks the box;
    // setChecked sends no clicked, so the handler above does not throw the slider back to 47.
    connect(m_pThinning, &QSlider::sliderReleased, this, [this] {
        m_nThinning = m_pThinning->value();
        m_bThinning = m_nThinning > 1;
        m_pThin->setChecked(m_bThinning);
    });
    connect(m_pMulti, &QCheckBox::clicked, this, [this](bool on) { ApplyMultiChannel(on); });
    // Continuous storing and separate channels exclude each other: ticking this one clears the
    // other and hides it. Unticking shows it again, but only in multi-channel mode.
    connect(m_pCont, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_pSeparate->setChecked(false);
        m_pSeparate->setVisible(!on && m_pMulti->isChecked());
    });

    auto *videoBox = new QGroupBox(this);
    auto *videoRow = new QHBoxLayout(videoBox);
    m_pVideo = Radios(this, videoRow, {{1576, "DirectShow"}, {1577, "OpenCV"}});

    m_pDefault = new QPushButton("Default", this);
    m_pDefault->setObjectName("1130");
    // Without this, Enter pressed while the button has the focus would trigger it as the dialog's
    // default button.
    m_pDefault->setAutoDefault(false);
    connect(m_pDefault, &QPushButton::clicked, this, &CScanParDlg::OnDefault);
    m_pExpand = new QPushButton("->>", this);
    m_pExpand->setObjectName("1373");
    m_pExpand->setAutoDefault(false);
    connect(m_pExpand, &QPushButton::clicked, this, &CScanParDlg::OnExpand);
    // Sent on Enter or when the box loses the focus, so a count is not corrected while its digits
    // are still being typed.
    connect(m_pTraces, &QSpinBox::editingFinished, this, &CScanParDlg::CheckTraces);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(m_pDefault, QDialogButtonBox::ResetRole);
    buttons->addButton(m_pExpand, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScanParDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CScanParDlg::reject);
    auto *middle = new QVBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{modeBox, vibBox, attBox, waitBox, m_pSeparate, m_pMulti,
                                                        m_pReverse, m_pMean, m_pMeanWindow})
        middle->addWidget(w);
    middle->addLayout(accuracyRow);
    // The channels and the second shift with their captions; shown in multi-channel mode.
    const auto captioned = [this](unsigned textId, QSpinBox *spin) {
        auto *row = new QWidget(this);
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new QLabel(LoadQString(textId), row));
        l->addWidget(spin);
        return row;
    };
    for (QWidget *w : std::initializer_list<QWidget *>{m_pCont, captioned(72040, m_pBlocks),
                                                        captioned(72039, m_pShift2), m_pThin, m_pThinning})
        middle->addWidget(w);
    MakeWheelButton(middle);
    // The right half: the ports of the GPS receiver and the bar-code reader, the video interface.
    m_pRightHalf = new QWidget(this);
    auto *right = new QVBoxLayout(m_pRightHalf);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(gpsBox);
    right->addWidget(barBox);
    right->addWidget(videoBox);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(form);
    top->addLayout(middle);
    top->addWidget(m_pRightHalf);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    MakeHiddenControls();
    // The sweep in ns depends on the number of 256-sample blocks, so m_nPdt is kept and the shown
    // value recalculated. Going from 512 to 1024 samples turns 2 blocks into 4 and doubles the ns.
    connect(m_pSamples, &QSpinBox::valueChanged, this, [this] { SetupSweep(m_nPdt); });
    // The reverse of SetupSweep: ns back to the multiple. With 511 samples there are 2 blocks; at
    // range code 50 one step is 100, so 300 in the box gives m_nPdt 3. A result of 0 is raised to
    // 1.
    connect(m_pSweep, &QSpinBox::valueChanged, this, [this] {
        const int b = (m_pSamples->value() - 1) / 256 + 1;
        m_nPdt = std::max(1, m_pSweep->value() / std::max(1, b * m_nRangeCode));
    });
}

// The largest sweep multiple for this sample count, worked out from the device limits that
// FillFrom copied from the engine.
int CScanParDlg::GetRangeLimit(int samples) const {
    return SweepRangeLimit(samples, m_bCommand35, m_nMaxSamples, m_nMaxCoarse, m_nMaxFine);
}

// Sets range, step and value of the sweep box for multiple m. It writes m_nPdt only when m is over
// the limit, so a caller with a new multiple must store it in m_nPdt itself, as OnDefault does.
void CScanParDlg::SetupSweep(int m) {
    // The spin counts in ns: multiples of the blocks times the range code.
    const int b = (m_pSamples->value() - 1) / 256 + 1;
    const int dmax = GetRangeLimit(m_pSamples->value());
    const int f = std::max(m_nRangeCode, 1);
    if (dmax < m)
        m_nPdt = m = dmax;
    // Changing the range can shift the old value and send valueChanged, whose handler would
    // overwrite m_nPdt with a multiple taken from a half-updated box.
    const QSignalBlocker block(m_pSweep);
    // The range comes before the value, because setValue would cut the new value to the old
    // limits.
    m_pSweep->setRange(b * f, dmax * f * b);
    m_pSweep->setSingleStep(b * f);
    m_pSweep->setValue(b * f * m);
}

// Copies the engine's settings into the members without touching a widget; exec shows them.
// ApplyTo is the way back, so a setting added to one usually needs its line in the other.
void CScanParDlg::FillFrom(const CAcqEngine &e) {
    const int c = e.m_nChannel % 10;
    // In multi-channel mode with a single block on display, sweep and range code come from that
    // block's slots; otherwise the first slot stands for all.
    const bool single = !e.m_bMultiChannel || e.m_bShowAllBlocks;
    m_nEps10 = e.m_nEpsilon10;
    m_nStep = e.m_nTraceStep;
    m_nScanMode = e.m_ScanPar[kScanMode];
    m_nAttenuator = e.m_ScanPar[k20dB];
    m_nAmpWindow = e.m_nAmpWindow;
    m_nSamples = e.m_ScanPar[kNSample];
    m_nSum = e.m_ScanPar[kNSum];
    m_nTraces = e.m_ScanPar[kNRel];
    m_nGain = e.m_ScanPar[kKraz];
    m_nPdt = single ? e.m_ScanPar[kPdt] : e.m_ScanPar[kPdt + c];
    m_nRangeCode = single ? e.m_ScanPar[kRange] : e.m_ScanPar[kRange + std::max(c - 1, 0)];
    m_nWheelPulses = e.m_nWheelPulses;
    m_nWheelDiameter = e.m_nWheelDiameter;
    m_bMultiChannel = e.m_bMultiChannel;
    m_nBlocks = e.m_nBlocks;
    // The limits 50 and 100 become radio positions 0 and 1. Any other limit leaves m_nWaitLimit as
    // it was.
    m_nWaitLimit = e.m_nHeaderWaitLimit == 50 ? 0 : e.m_nHeaderWaitLimit == 100 ? 1 : m_nWaitLimit;
    m_nStack = e.m_nStack;
    m_nSeries = e.m_ScanPar[kSerial];
    m_bSubtractMean = e.m_bSubtractMean;
    m_nMeanWindow = e.m_nMeanWindow;
    m_bContStore = e.m_bContStor;
    m_bReverseEven = e.m_bReverseEven;
    m_bSeparateChannels = e.m_bSeparateChannels;
    m_nShift2 = e.m_nMagShift;
    m_nGainSource = e.m_nKrazType == 1 ? 1 : 0;
    m_nMaxSamples = e.m_nMaxSamples;
    m_bCommand35 = e.m_bCommand35;
    m_nMaxCoarse = e.m_nMaxCoarse;
    m_nMaxFine = e.m_nMaxFine;
    m_nMultiPoint = e.m_nMultiPoint;
    m_nSensorType = e.m_nSensorType;
    m_bSubtractBase = e.m_bSubtractBase;
    m_bNoiseGain = e.m_bNoiseGain;
    // The engine holds a percentage, the dialog a fraction: 75 becomes 0.75, and ApplyTo
    // multiplies it back.
    m_fAccuracy = float(e.m_nAverSubScale * 0.01);
    for (int i = 0; i < 100; ++i) {
        m_CoarseShift[size_t(i)] = e.m_ScanPar[kCoarse + i];
        m_FineShift[size_t(i)] = e.m_ScanPar[kFine + i];
    }
}

// Refills the widgets from the members on each start, so what the members hold at this moment is
// what the user sees.
int CScanParDlg::exec() {
    ToControls();
    return QDialog::exec();
}

// Puts the members into the widgets, bringing several into range on the way. Limits are set before
// the values that depend on them, and enabled states are set explicitly because an unchanged box
// sends no signal.
void CScanParDlg::ToControls() {
    m_nMaxSamples = std::clamp(m_nMaxSamples, 512, 16383);
    m_nMaxTraces = std::min(m_nMaxTraces, 640000);
    // The memory the traces may take: the stride of one trace at the present sample count times
    // the largest trace count. It stays fixed while the dialog is open, and MaxTracesFor divides
    // it by the stride of a new count. It must be set before the sample box is stepped or the
    // traces are checked.
    m_nTraceBudget = (long long)CF4Profile::CalcStride(m_nSamples) * m_nMaxTraces;
    m_pSamples->setRange(128, m_nMaxSamples);
    m_pSamples->setValue(m_nSamples);
    m_pTraces->setValue(m_nTraces);
    m_pSum->setValue(m_nSum);
    int k = 0;
    // Finds the smallest power of two not below m_nStack: 16 gives index 4, 20 gives index 5 for
    // 32, and more than 64 stops at 6.
    while (k < 6 && (1 << k) < m_nStack)
        ++k;
    m_pStack->setCurrentIndex(k);
    // The step is at least one wheel pulse, rounded up.
    const int pulses = std::max(std::abs(m_nWheelPulses), 1);
    // The sign is dropped here because it only marks a reversed wheel; m_bRevers carries that, and
    // accept puts the minus back.
    m_nWheelPulses = pulses;
    // Wheel circumference divided by pulses. Adding 0.9 before the cut rounds up unless the
    // fraction is under 0.1: a diameter of 215 with 32 pulses gives 21.11, then 22.
    const int lower = std::max(1, int(m_nWheelDiameter * M_PI / pulses + 0.9));
    m_pStep->setRange(lower, 10000);
    m_pStep->setValue(std::max(m_nStep, lower));
    m_pEps->setValue(m_nEps10);
    m_pSeries->setValue(m_nSeries);
    m_pGain->setValue(m_nGain);
    m_pAmpWindow->setValue(m_nAmpWindow);
    // A block limit outside 1..9 counts as no limit, and the full 9 are offered.
    m_pBlocks->setRange(1, m_nMaxBlocks >= 1 && m_nMaxBlocks <= 9 ? m_nMaxBlocks : 9);
    m_pBlocks->setValue(m_nBlocks);
    m_pShift2->setValue(m_nShift2);
    m_pMeanWindow->setValue(m_nMeanWindow);
    m_pMean->setChecked(m_bSubtractMean);
    m_pMeanWindow->setEnabled(m_bSubtractMean);
    // Written as a negated test so that NaN, for which both comparisons are false, is also
    // replaced by 1.
    if (!(m_fAccuracy >= 0.0f && m_fAccuracy <= 1.0f))
        m_fAccuracy = 1.0f;
    m_pAccuracy->setValue(int(std::lround(m_fAccuracy * 100)));
    // Called outright because setValue above sends no signal when the sample count is already the
    // one shown, and the sweep box would keep its old range.
    SetupSweep(m_nPdt);
    // button() returns null for a position the group does not have, so the value is checked before
    // the pointer is used.
    if (m_nScanMode >= 0 && m_nScanMode <= 2)
        m_pMode->button(m_nScanMode)->setChecked(true);
    if (m_nVibrators >= 0 && m_nVibrators <= 2)
        m_pVibrators->button(m_nVibrators)->setChecked(true);
    m_pAttenuator->button(m_nAttenuator ? 1 : 0)->setChecked(true);
    if (m_nWaitLimit == 0 || m_nWaitLimit == 1)
        m_pWait->button(m_nWaitLimit)->setChecked(true);
    m_pSeparate->setChecked(m_bSeparateChannels);
    m_pMulti->setChecked(m_bMultiChannel);
    m_pReverse->setChecked(m_bReverseEven);
    m_pCont->setChecked(m_bContStore);
    m_pGainType->setCurrentIndex(m_nGainType);
    m_pGainSource->button(m_nGainSource == 1 ? 1 : 0)->setChecked(true);
    FillSpeeds(m_pGpsSpeed, m_nGpsSpeed);
    FillSpeeds(m_pBarSpeed, m_nBarCodeSpeed);
    FillPorts(m_pBarPort, m_strBarCodePort, true);
    FillPorts(m_pGpsPort, m_strGpsPort);
    m_pBarCodeBox->setChecked(m_bBarCode);
    m_pBarRight->setChecked(m_bBarCodeRight);
    m_pBarPort->setEnabled(m_bBarCode);
    m_pBarSpeed->setEnabled(m_bBarCode);
    m_pBarRight->setEnabled(m_bBarCode);
    // If both flags are set, USB wins; with neither, the third source is ticked.
    m_pGpsSource->button(m_bGpsUsb ? 0 : m_bGpsUnit ? 1 : 2)->setChecked(true);
    m_pGpsShowBox->setChecked(m_bGpsShow && (m_bGpsUsb || m_bGpsUnit));
    m_pGpsShowBox->setEnabled(m_bGpsUsb || m_bGpsUnit);
    m_pGpsPort->setEnabled(m_bGpsUsb);
    m_pGpsSpeed->setEnabled(m_bGpsUsb);
    m_pVG1->setEnabled(m_bBarCode);
    m_pVG2->setEnabled(m_bBarCode);
    ShowVGCaptions();
    m_bThinning = m_nThinning > 1;
    m_pThin->setChecked(m_bThinning);
    m_pThinning->setValue(m_nThinning);
    // Comes after the sample and stacking boxes are filled, because in multi-channel mode it
    // replaces the stacking with 64.
    ApplyMultiChannel(m_bMultiChannel);
    m_pSeparate->setVisible(m_bMultiChannel && !m_bContStore);
    // The stored value is 2 or 3 while the radio positions are 0 and 1; a value other than 3 is
    // taken as 2, DirectShow.
    m_nVideoInterface = GetProfileInt("Scanner Init", "Videointerface", 2) == 3 ? 3 : 2;
    m_pVideo->button(m_nVideoInterface == 3 ? 1 : 0)->setChecked(true);
    HiddenToControls();
    // The dialog opens showing its left half.
    m_bExpanded = true;
    // OnExpand flips the flag, so it is set to true first in order to end up false, with the right
    // half hidden.
    OnExpand();
}

// These controls are created invisible, yet they still take part: HiddenToControls fills them and
// accept reads their state back.
void CScanParDlg::MakeHiddenControls() {
    m_pSubtractBase = Check(this, 1247, 72033);
    m_pNoiseGain = Check(this, 1260, 72034);
    m_pGoBack = Check(this, 1264, 72035);
    m_pMagnet = Check(this, 1266, 72036);
    m_pScript = Check(this, 1287, 72037);
    m_pDisplaySpeed = new QComboBox(this);
    m_pDisplaySpeed->setObjectName("1325");
    m_pDisplaySpeed->addItems({"1", "2", "3", "4"});
    for (QWidget *w : std::initializer_list<QWidget *>{m_pSubtractBase, m_pNoiseGain, m_pGoBack, m_pMagnet, m_pScript,
                                                        m_pDisplaySpeed})
        w->setVisible(false);
    // Bound to clicked and not toggled, so that HiddenToControls can tick the box without a file
    // question appearing.
    connect(m_pSubtractBase, &QCheckBox::clicked, this,
            [this] { OnFileCheck(m_pSubtractBase, &m_bSubtractBase, 51645, "BaseFile"); });
    connect(m_pNoiseGain, &QCheckBox::clicked, this,
            [this] { OnFileCheck(m_pNoiseGain, &m_bNoiseGain, 51700, "NoiseFile"); });
    connect(m_pScript, &QCheckBox::clicked, this, [this] { OnScriptCheck(); });
    // Connected after the items are added; otherwise the first item becoming current would set
    // m_nDisplaySpeed to 1. Index 0 stands for speed 1, and index -1 leaves the speed alone.
    connect(m_pDisplaySpeed, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_nDisplaySpeed = i >= 0 ? i + 1 : m_nDisplaySpeed; });
}

void CScanParDlg::HiddenToControls() {
    m_pSubtractBase->setChecked(m_bSubtractBase);
    m_pNoiseGain->setChecked(m_bNoiseGain);
    m_pScript->setChecked(m_bScript);
    m_pGoBack->setChecked(m_bGoBack);
    m_pMagnet->setChecked(m_bMagnetometer);
    // A speed without an item leaves the combo as it is.
    const int speed = m_pDisplaySpeed->findText(QString::number(m_nDisplaySpeed));
    if (speed >= 0)
        m_pDisplaySpeed->setCurrentIndex(speed);
}

// Ticking asks for a file, and the option counts as on only once one is chosen. The member starts
// at false, so a cancelled question, which gives an empty path, unticks the box again. The path is
// stored under the key; the file itself is not opened here.
void CScanParDlg::OnFileCheck(QCheckBox *box, bool *member, unsigned titleId, const char *key) {
    *member = false;
    if (box->isChecked()) {
        const std::string stored = GetProfileString("VedIzevo Init", key, "");
        FileAsk ask;
        ask.title = LoadString(titleId);
        ask.filter = LoadString(51724);
        // Proposes the file name without its folder: data/base.dat becomes base.dat. With no
        // separator find_last_of gives npos, and npos + 1 is 0, so the whole string is kept.
        ask.proposal = stored.substr(stored.find_last_of("/\\") + 1);
        const std::string chosen = AskFilePath(ask);
        if (!chosen.empty()) {
            WriteProfileString("VedIzevo Init", key, chosen);
            *member = true;
        }
    }
    box->setChecked(*member);
}

// The box stays ticked only if there is a script object, a file was chosen and that file loaded.
// Each failure leaves m_bScript false and unticks the box.
void CScanParDlg::OnScriptCheck() {
    m_bScript = false;
    CProcScript *script = ApplicationScript();
    if (m_pScript->isChecked() && script) {
        FileAsk ask;
        ask.filter = "Script (*.script)|*.script||";
        ask.defExt = "script";
        const std::string chosen = AskFilePath(ask);
        m_bScript = !chosen.empty() && script->Load(chosen);
        m_strScriptPath = m_bScript ? chosen : std::string();
    }
    m_pScript->setChecked(m_bScript);
    // m_bScript can be true only when script was not null, so the pointer needs no second test
    // here.
    if (m_bScript)
        m_pScript->setText(QString::fromStdString(script->Name()));
}

namespace {

// The keypad's virtual-key codes as the program's keys.
int KeypadKey(int vk) {
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2E: return Qt::Key_Delete;
    // The minus of the main keyboard and that of the number pad give the same key.
    case 0xBD: case 0x6D: return Qt::Key_Minus;
    default: break;
    }
    if (vk >= 0x30 && vk <= 0x39)
        return Qt::Key_0 + (vk - 0x30);
    // Number-pad digits join the top-row digits: 0x65 and 0x35 both give Qt::Key_5.
    if (vk >= 0x60 && vk <= 0x69)
        return Qt::Key_0 + (vk - 0x60);
    if (vk >= 0x41 && vk <= 0x5A)
        return Qt::Key_A + (vk - 0x41);
    // 0 means a key without a counterpart; event() drops it.
    return 0;
}

} // namespace

bool CScanParDlg::event(QEvent *e) {
    if (e->type() != CKeypadEvent::kType)
        return QDialog::event(e);
    // The key goes to this program's focused widget only, never further.
    const auto *k = static_cast<CKeypadEvent *>(e);
    // Turns a keypad event into an ordinary Qt key event for the widget with the focus, or for the
    // active window if none has it.
    const int key = KeypadKey(k->m_nVirtualKey);
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (key != 0 && target) {
        // Input widgets insert the text of a key event, not its code, so digits need it. Qt::Key_0
        // to Qt::Key_9 equal the character codes, which makes the conversion direct; the other
        // keys are sent without text.
        const QString text = key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(key)) : QString();
        // Bit 24 of the key data marks an extended key.
        const Qt::KeyboardModifiers mods = k->m_nPress & 0x1000000 ? Qt::KeypadModifier : Qt::NoModifier;
        // postEvent takes ownership of the event and delivers it later from the event loop, so it
        // must be on the heap. Nonzero key data means a press, zero a release.
        QApplication::postEvent(target,
                                new QKeyEvent(k->m_nPress ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, text));
    }
    // The keypad event counts as handled even if its key is unknown or no target was found.
    e->accept();
    return true;
}

// The traces that fit the budget fixed by ToControls: the longer a trace, the fewer there are, up
// to kMaxNRel. The division is done in long long and narrowed only after the cap.
int CScanParDlg::MaxTracesFor(int samples) const {
    return int(std::min<long long>(m_nTraceBudget / CF4Profile::CalcStride(samples), kMaxNRel));
}

// Only the sign of steps counts: down halves, up doubles. An odd count is first made even, so 511
// becomes 512 and goes to 256 or 1024. The result is held between 128 and the box's maximum, so
// 200 stepped down gives 128, not 100.
void CScanParDlg::StepSamples(int steps) {
    if (steps == 0)
        return;
    int v = m_pSamples->value();
    if (v & 1)
        ++v;
    v = steps < 0 ? v / 2 : v * 2;
    v = std::min(std::max(v, 128), m_pSamples->maximum());
    m_pSamples->setValue(v);
    // Lowers or raises the trace limit only; the trace count itself is compared with it in
    // CheckTraces.
    m_nMaxTraces = MaxTracesFor(v);
}

// Recalculates the limit from the sample box, because a count typed there does not pass through
// StepSamples. Too many traces are cut to the limit and fewer than 100 raised to 100, each with a
// message naming the typed and the corrected number.
void CScanParDlg::CheckTraces() {
    m_nMaxTraces = MaxTracesFor(m_pSamples->value());
    const int typed = m_pTraces->value();
    int count = typed;
    if (typed > m_nMaxTraces) {
        count = m_nMaxTraces;
        ShowMessage(Format2(40039, typed, count), {}, MsgIcon::Warning);
    } else if (typed < 100) {
        count = 100;
        ShowMessage(Format2(40040, typed, count), {}, MsgIcon::Warning);
    }
    const QSignalBlocker block(m_pTraces);
    m_pTraces->setValue(count);
}

// Shows or hides the multi-channel controls and sets the sample box back to m_nSamples, so a
// caller with a new count must store it there first. The box m_pMulti calls this only on a user's
// click; code that ticks it has to call this as well.
void CScanParDlg::ApplyMultiChannel(bool on) {
    m_pSamples->setRange(128, m_nMaxSamples);
    m_pSamples->setValue(m_nSamples);
    m_pBlocks->parentWidget()->setVisible(on);
    m_pShift2->parentWidget()->setVisible(on);
    m_pSeparate->setVisible(on && !m_pCont->isChecked());
    if (on) {
        // All blocks are stacked by the device at its most.
        m_nStack = 64;
        m_pStack->setCurrentIndex(6);
    }
    m_bMultiChannel = on;
}

void CScanParDlg::ShowVGCaptions() {
    const auto caption = [](int v) {
        return v == 1 ? QString::fromStdString(LoadString(33074))
                      : v == 2 ? QString::fromStdString(LoadString(33075)) : QString();
    };
    m_pVG1->setText(caption(m_nVG1));
    m_pVG2->setText(caption(m_nVG2));
}

// Flips between the narrow and the wide dialog; the button text points to what the next click
// does.
void CScanParDlg::OnExpand() {
    m_bExpanded = !m_bExpanded;
    m_pRightHalf->setVisible(m_bExpanded);
    m_pExpand->setText(m_bExpanded ? "<<-" : "->>");
    if (layout())
        layout()->activate();
    adjustSize();
}

// Sets widgets where there is one and members directly for wheel, tape base, sensor type and
// shifts. The engine is not touched; that is left to ApplyTo.
void CScanParDlg::OnDefault() {
    ShowMessage(LoadString(51531), {}, MsgIcon::Information, MsgButtons::Ok);
    m_pBlocks->setValue(4);
    m_pAmpWindow->setValue(25);
    m_nWheelPulses = 32;
    m_nWheelDiameter = 215;
    m_nTapeBase = 1000;
    m_nSensorType = 0;
    m_bRevers = false;
    m_pStep->setValue(100);
    m_pSeries->setValue(0);
    // Set before the call because SetupSweep stores a multiple only when it lowers it. A change of
    // the sample box further down calls SetupSweep again with this member and so fits the range to
    // 511 samples.
    m_nPdt = 1;
    SetupSweep(1);
    m_CoarseShift.fill(0);
    m_FineShift.fill(0);
    m_pTraces->setValue(2000);
    m_pSum->setValue(4);
    m_nStack = 16;
    // Index 4 is 16, matching the member above.
    m_pStack->setCurrentIndex(4);
    // ApplyMultiChannel below puts m_nSamples back into the box, so the member has to hold the new
    // count by then.
    m_nSamples = 511;
    m_pSamples->setValue(511);
    m_pEps->setValue(45);
    m_pGain->setValue(1);
    m_pMulti->setChecked(false);
    // setChecked does not send clicked, so the controls of the multi-channel mode are hidden by
    // this direct call.
    ApplyMultiChannel(false);
    m_pSeparate->setChecked(false);
    m_pReverse->setChecked(false);
    m_pMode->button(kTimeMode)->setChecked(true);
    m_bContStore = false;
    m_pCont->setChecked(false);
}

// Reads the visible widgets into the members; the hidden ones are read by accept. Nothing is
// stored or sent from here.
void CScanParDlg::FromControls() {
    m_nSamples = m_pSamples->value();
    m_nTraces = m_pTraces->value();
    m_nSum = m_pSum->value();
    m_nStack = 1 << m_pStack->currentIndex();
    m_nEps10 = m_pEps->value();
    m_nStep = m_pStep->value();
    m_nSeries = m_pSeries->value();
    m_nGain = m_pGain->value();
    m_nAmpWindow = m_pAmpWindow->value();
    m_nBlocks = m_pBlocks->value();
    m_nShift2 = m_pShift2->value();
    m_nMeanWindow = m_pMeanWindow->value();
    m_bSubtractMean = m_pMean->isChecked();
    m_fAccuracy = float(m_pAccuracy->value() * 0.01);
    const int b = (m_nSamples - 1) / 256 + 1;
    // From ns back to the multiple, as in the sweep box's handler, but also capped at kMaxPdt: 300
    // ns with 2 blocks and range code 50 gives 3. A range code of 0 counts as 1.
    m_nPdt = std::clamp(m_pSweep->value() / std::max(1, b * std::max(m_nRangeCode, 1)), 1, kMaxPdt);
    // A group with nothing ticked reports -1; max turns that into the first position.
    m_nScanMode = std::max(m_pMode->checkedId(), 0);
    m_nVibrators = std::max(m_pVibrators->checkedId(), 0);
    m_nAttenuator = std::max(m_pAttenuator->checkedId(), 0);
    // Here -1 is kept when nothing is ticked; ApplyTo treats it like 1 and uses the limit 100.
    m_nWaitLimit = m_pWait->checkedId();
    m_bSeparateChannels = m_pSeparate->isChecked();
    m_bMultiChannel = m_pMulti->isChecked();
    m_bReverseEven = m_pReverse->isChecked();
    m_bContStore = m_pCont->isChecked();
    m_nGainType = m_pGainType->currentIndex();
    m_nGainSource = std::max(m_pGainSource->checkedId(), 0);
    m_nThinning = m_pThinning->value();
    m_bThinning = m_pThin->isChecked();
    m_nVideoInterface = m_pVideo->checkedId() == 1 ? 3 : 2;
    const int source = m_pGpsSource->checkedId();
    m_bGpsUsb = source == 0;
    m_bGpsUnit = source == 1;
    m_bGpsShow = m_pGpsShowBox->isChecked();
    m_strGpsPort = m_pGpsPort->currentText();
    m_nGpsSpeed = m_pGpsSpeed->currentData().toInt();
    m_bBarCode = m_pBarCodeBox->isChecked();
    m_bBarCodeRight = m_pBarRight->isChecked();
    m_strBarCodePort = m_pBarPort->currentText();
    m_nBarCodeSpeed = m_pBarSpeed->currentData().toInt();
}

// The order matters: the trace count is corrected first, then the widgets are read, and only then
// is the step adjusted, since FromControls would overwrite it.
void CScanParDlg::accept() {
    // A count typed and not yet left is held to the budget of the new sample count.
    CheckTraces();
    FromControls();
    m_bGoBack = m_pGoBack->isChecked();
    m_bMagnetometer = m_pMagnet->isChecked();
    m_bSubtractBase = m_pSubtractBase->isChecked();
    m_bNoiseGain = m_pNoiseGain->isChecked();
    m_bScript = m_pScript->isChecked();
    // Port and speed are stored only while USB is the source, so choosing another source does not
    // disturb the saved ones. The bar-code settings below follow the same rule.
    if (m_bGpsUsb) {
        WriteProfileString("GPSConnection", "GPSPortName", m_strGpsPort.toStdString());
        WriteProfileInt("GPSConnection", "GPSPortSpeed", m_nGpsSpeed);
    }
    WriteProfileInt("GPSConnection", "GPS_Show", m_bGpsShow);
    WriteProfileInt("GPSConnection", "EnableGPSUSB", m_bGpsUsb);
    WriteProfileInt("GPSConnection", "EnableGPSMU", m_bGpsUnit);
    if (m_bBarCode) {
        WriteProfileString("SectBarCode", "PortNameBarCode", m_strBarCodePort.toStdString());
        WriteProfileInt("SectBarCode", "PortSpeedBarCode", m_nBarCodeSpeed);
        WriteProfileInt("SectBarCode", "BarCodeRight", m_bBarCodeRight);
    }
    // The step is at least three wheel pulses.
    const int pulses = std::max(std::abs(m_nWheelPulses), 1);
    // Whole-number division: a diameter of 215 with 32 pulses gives 645 / 32 = 20. The clamp then
    // applies the step box's own limits, whose minimum of 22 from ToControls is higher in this
    // case.
    m_nStep = std::clamp(std::max(m_nStep, std::max(3 * m_nWheelDiameter / pulses, 1)), m_pStep->minimum(),
                         m_pStep->maximum());
    WriteProfileInt("Scanner Init", "Revers_Wheel", m_bRevers);
    // A negative pulse count marks the reversed wheel in the member; ApplyTo passes on its
    // absolute value.
    if (m_bRevers)
        m_nWheelPulses = -pulses;
    WriteProfileInt("Scanner Init", "Videointerface", m_nVideoInterface);
    QDialog::accept();
}

// Writes the members to the engine and decides whether the live profile can be kept. Limits are
// applied again here because the members may hold values that never passed through the widgets.
void CScanParDlg::ApplyTo(CAcqEngine &e) const {
    // Kept before the parameters are overwritten; the comparison at the end needs the old size.
    const int oldSamples = e.m_ScanPar[kNSample], oldTraces = e.m_ScanPar[kNRel];
    e.m_nBlocks = std::clamp(m_nBlocks, 1, 9);
    // The read mode changes only when the multi-channel setting itself changes, so applying the
    // same mode again leaves the channel in use alone.
    if (m_bMultiChannel && !e.m_bMultiChannel) {
        // The blocks are read in turn from the first.
        e.m_bMultiChannel = true;
        e.m_nChannel = 11;
        e.m_bBlockRead = true;
        e.m_bCommand9 = e.m_bCommand6 = false;
    } else if (!m_bMultiChannel && e.m_bMultiChannel) {
        e.m_bMultiChannel = false;
        e.m_nChannel = 0;
        // Command 9 is switched on again only if block reading was active until now.
        if (e.m_bBlockRead) {
            e.m_bBlockRead = false;
            e.m_bCommand9 = true;
        }
    }
    // Must come before the sample count is handled, since that may reset these shifts to 0.
    for (int i = 0; i < 100; ++i) {
        e.m_ScanPar[kCoarse + i] = m_CoarseShift[size_t(i)];
        e.m_ScanPar[kFine + i] = m_FineShift[size_t(i)];
    }
    e.m_nWheelPulses = std::max(std::abs(m_nWheelPulses), 1);
    e.m_nWheelDiameter = std::max(m_nWheelDiameter, 1);
    e.m_nSensorType = m_nSensorType;
    e.m_ScanPar[kScanMode] = m_nScanMode;
    e.m_ScanPar[k20dB] = m_nAttenuator;
    // Reverse of FillFrom: position 0 is 50, anything else 100.
    e.m_nHeaderWaitLimit = m_nWaitLimit == 0 ? 50 : 100;
    e.m_nAmpWindow = m_nAmpWindow;
    e.m_nEpsilon10 = m_nEps10;
    e.m_nTraceStep = m_nStep;
    e.m_ScanPar[kSerial] = m_nSeries;
    e.m_bSubtractMean = m_bSubtractMean;
    e.m_nMeanWindow = m_nMeanWindow;
    // Rounded and not cut off, since a fraction such as 0.29 has no exact float value and the
    // product may lie just below the whole number.
    e.m_nAverSubScale = int(std::lround(m_fAccuracy * 100));
    e.m_bSubtractBase = m_bSubtractBase;
    e.m_bNoiseGain = m_bNoiseGain;
    // The storing mode is left alone while a recording runs.
    if (!e.Recording())
        e.m_bContStor = m_bContStore;
    if (m_bReverseEven && !e.m_bReverseEven)
        e.m_nProfilesSaved = 0; // counted from now
    e.m_bReverseEven = m_bReverseEven;
    e.m_bSeparateChannels = m_bSeparateChannels;
    e.m_nMagShift = std::clamp(m_nShift2, -1000, 1000);
    e.m_Profile.m_header.nLevelShift = e.m_nMagShift;
    int samples = oldSamples;
    // An unchanged count skips the device check and is kept as it is.
    if (m_nSamples != oldSamples) {
        samples = std::clamp(m_nSamples, kMinNSample, kMaxNSample);
        // Block 1 decides: beyond what it reports, its maximum; without a report, 512.
        const int m = e.m_BlockMaxSamples[0];
        if (m < samples) {
            // Without a usable report the limit is 512: a wish for 1024 becomes 512. With a report
            // of 2048, a wish for 4096 becomes 2048. The count 132 is let through even if the
            // report is lower.
            if (m < 2 || samples == 132) {
                // The test below counts 256 samples per coarse unit: 512 samples with a coarse
                // shift of 12 give 3584 and stay, with 13 they give 3840 and all shifts are
                // cleared. The fill runs in one piece from kCoarse to the end of the fine shifts,
                // so it depends on kFine lying after kCoarse.
                samples = std::min(samples, 512);
                // A delay past the unit's window without block reads: no shifts.
                if (!e.m_bCommand35 && !e.m_bMultiChannel && samples + e.m_ScanPar[kCoarse] * 256 > 3839)
                    std::fill(e.m_ScanPar + kCoarse, e.m_ScanPar + kFine + 100, 0);
            } else {
                samples = m;
            }
        }
    }
    e.m_ScanPar[kNSample] = samples;
    const int stride = CF4Profile::CalcStride(samples);
    // The trace count is held to the budget using the stride of the sample count finally chosen,
    // not of the one asked for.
    e.m_ScanPar[kNRel] = std::clamp(m_nTraces, kMinNRel, int(std::min<int64_t>(kMaxNRel, kTraceBudget / stride)));
    e.m_nStack = m_nStack;
    e.m_ScanPar[kNSum] = e.SplitStacking(m_nSum);
    int pdt = std::max(m_nPdt, 1);
    // Without command 35, several points allow only the multiples 1, 2, 4 and 8: 3 becomes 4, 5
    // and above become 8.
    if (!e.m_bCommand35 && e.m_nMultiPoint > 1)
        pdt = pdt == 3 ? 4 : pdt > 4 ? 8 : pdt;
    // All ten slots get the same multiple, so FillFrom finds it whichever channel it reads.
    for (int i = 0; i < 10; ++i)
        e.m_ScanPar[kPdt + i] = pdt;
    e.m_ScanPar[kKraz] = m_nGain;
    // Compares the values after limiting, so a request that is cut back to the old size does not
    // restart the live profile.
    if (samples != oldSamples || e.m_ScanPar[kNRel] != oldTraces) {
        // A recording goes on in the new size from its next trace.
        e.ResetLiveProfileLocked();
    } else {
        // The size is the same, so the profile keeps its traces and only its header takes the new
        // settings. The permittivity is held in tenths: 45 becomes 4.5.
        F4ProfileHeader &h = e.m_Profile.m_header;
        h.fEpsilon = float(m_nEps10 * 0.1);
        h.nStepX = m_nStep;
        h.nScanMode = m_nScanMode;
        h.nSeriesNumber = m_nSeries;
        h.fGain = float(m_nGain);
        h.nTimeRange = e.SweepRange();
        // Comes last, once the header holds the new epsilon and time range.
        e.m_Profile.CalcDepthScale();
    }
    // The gain is set in both cases, after a reset as well as after a mere header update.
    e.m_Profile.SetGain(m_nGainType, float(m_nGain));
    e.GainToSlotsLocked();
}

} // namespace dlv
