/*
 * Runs a radar emulator behind a modal window for as long as the window is open. exec() calls
 * OnInitDialog, which wraps the borrowed profile in a trace source, builds the emulator on it,
 * starts it and asks the computer to stay awake. From then on the antenna, step and check box
 * controls push their changes straight into the emulator, while a 100 ms timer has ShowCounters
 * read its state back into the labels. Finish takes this down again in a fixed order and is
 * reached from accept, reject and the destructor.
 */
#include "GeoradarEmuDlg.h"

#include "AccelSpinBox.h"
#include "F4Profile.h"
#include "PortChooser.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace dlv {

namespace {

// The traces of a profile as the emulator serves them.
class ProfileSource final : public IEmuTraceSource {
public:
    explicit ProfileSource(CF4Profile *p) : m_p(p) {}
    int Traces() const override { return m_p->m_header.nTraces; }
    int Samples() const override { return m_p->m_header.nSamples; }
    void Trace(int t, int16_t *out, int n) override {
        for (int i = 0; i < n; ++i)
            out[i] = EmuSample(m_p->GetSample(t, i));
    }
    // The bound is the size of the header vector, not Traces(): with 100 headers t = 99 gives the
    // last time and t = 100 gives 0.
    FileTime Time(int t) const override {
        return t >= 0 && t < int(m_p->m_pTraceHeaders.size()) ? Join(m_p->m_pTraceHeaders[std::size_t(t)].ftTime) : 0;
    }
    int Marks() const override { return int(m_p->m_pMarks.size()); }
    // Takes i as it comes, so the caller keeps it within 0..Marks()-1.
    uint32_t MarkValue(int i) const override { return m_p->m_pMarks[std::size_t(i)].dwValue; }

private:
    CF4Profile *m_p;
};

// Labels and control ids of the counters, in the emulator's order, then
// the trace, channel and request counters.
struct CounterRow {
    unsigned text;
    const char *id;
};
// A row's place here is its index in m_values. ShowCounters writes the trace, channel and request
// numbers to 8, 9 and 10, so a row moved here would put its label beside another number.
constexpr CounterRow kCounterRows[] = {{53393, "1470"}, {53394, "1471"}, {53395, "1473"}, {53396, "1474"},
                                       {53397, "1472"}, {53398, "1476"}, {53399, "1477"}, {53392, "1469"},
                                       {53387, "1465"}, {53388, "1468"}, {53389, "1467"}};

} // namespace

CGeoradarEmuDlg::CGeoradarEmuDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(53380));
    auto *grid = new QGridLayout(this);
    int row = 0;
    // Held down, the port spins step by 10 after 3 s.
    auto spin = [&](unsigned label, const char *id, int lo, int hi, int value) {
        auto *s = new CAccelSpinBox(this);
        s->SetAccel({{0, 1}, {3, 10}});
        s->setObjectName(id);
        s->setRange(lo, hi);
        s->setValue(value);
        grid->addWidget(new QLabel(LoadQString(label), this), row, 0);
        grid->addWidget(s, row++, 1);
        return s;
    };
    m_emulatorPort = spin(53381, "1252", 1, 65535, 6767);
    m_programPort = spin(53382, "1251", 1, 65535, 6768);
    m_address = new QLabel(this);
    m_address->setObjectName("1249");
    grid->addWidget(new QLabel(LoadQString(53383), this), row, 0);
    grid->addWidget(m_address, row++, 1);
    m_port = new QLabel(this);
    m_port->setObjectName("port");
    m_port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel(LoadQString(72295), this), row, 0);
    grid->addWidget(m_port, row++, 1);
    m_antennaCode = spin(53385, "1406", 0, 99, 19);
    m_motionStep = spin(53386, "1407", -1000, 1000, 1);
    m_answering = new QCheckBox(LoadQString(53384), this);
    m_answering->setObjectName("1464");
    m_globalObject = new QCheckBox(LoadQString(53391), this);
    m_globalObject->setObjectName("1475");
    grid->addWidget(m_answering, row, 0);
    grid->addWidget(m_globalObject, row++, 1);
    int k = 0;
    for (const auto &c : kCounterRows) {
        m_values[k] = new QLabel(QStringLiteral("0"), this);
        m_values[k]->setObjectName(c.id);
        grid->addWidget(new QLabel(LoadQString(c.text), this), row, 0);
        grid->addWidget(m_values[k++], row++, 1);
    }
    auto *reset = new QPushButton(LoadQString(53390), this);
    reset->setObjectName("1466");
    grid->addWidget(reset, row++, 0, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    grid->addWidget(buttons, row++, 0, 1, 2);

    connect(m_answering, &QCheckBox::toggled, this, &CGeoradarEmuDlg::OnAnswering);
    connect(m_globalObject, &QCheckBox::toggled, this, &CGeoradarEmuDlg::OnGlobalObject);
    connect(reset, &QPushButton::clicked, this, &CGeoradarEmuDlg::OnResetCounters);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGeoradarEmuDlg::accept);
    // There is an emulator only between OnInitDialog and Finish. A change made outside that time
    // stays in the spin, and OnInitDialog hands it over at the next start.
    connect(m_antennaCode, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_emulator)
            m_emulator->SetAntennaCode(v);
    });
    connect(m_motionStep, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_emulator)
            m_emulator->SetMotionStep(v);
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &CGeoradarEmuDlg::ShowCounters);
}

// Covers a dialog destroyed without being closed. The timer is a child object, deleted later by
// the base class, so Finish can still stop it here.
CGeoradarEmuDlg::~CGeoradarEmuDlg() {
    Finish();
}

// The setup has to come first, because QDialog::exec returns only when the dialog is closed.
// Merely showing the dialog would start no emulator.
int CGeoradarEmuDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CGeoradarEmuDlg::OnInitDialog() {
    // Without a profile the source stays empty and the emulator is given a null pointer.
    if (m_profile)
        m_source = std::make_unique<ProfileSource>(m_profile);
    // The emulator gets a bare pointer, so the source is made before it and must be destroyed
    // after it.
    m_emulator = std::make_unique<CGeoradarEmulator>(m_source.get());
    m_emulatorPort->setValue(m_emulator->m_programPort);
    m_programPort->setValue(m_emulator->m_radarPort);
    m_address->setText(QHostAddress(m_emulator->m_radarAddress).toString());
    // Code and step are handed over before Start, so that the emulator begins with what the window
    // shows.
    m_emulator->SetAntennaCode(m_antennaCode->value());
    m_emulator->SetMotionStep(m_motionStep->value());
    m_emulator->Start();
    // A client records for as long as it likes: the machine must not doze off under it.
    m_keepAwake = MakeKeepAwake();
    // The result is not looked at: the emulator serves just the same when nothing could be held.
    m_keepAwake->Hold(windowTitle());
    m_timer->start();
    ShowCounters();
}

void CGeoradarEmuDlg::OnAnswering(bool on) {
    if (!m_emulator)
        return;
    m_emulator->SetAnswering(on);
    ShowCounters();
}

void CGeoradarEmuDlg::OnResetCounters() {
    if (m_emulator)
        m_emulator->ResetCounters();
    ShowCounters();
}

void CGeoradarEmuDlg::OnGlobalObject(bool on) {
    m_antennaCode->setEnabled(!on);
    if (!m_emulator)
        return;
    m_emulator->SetGlobalObject(on);
    if (on) {
        // Without the blocker, showing 2 would fire valueChanged, and its handler would call
        // SetAntennaCode(2) on top of SetGlobalObject.
        const QSignalBlocker block(m_antennaCode);
        m_antennaCode->setValue(2);
    }
    ShowCounters();
}

void CGeoradarEmuDlg::ShowCounters() {
    if (!m_emulator)
        return;
    const CGeoradarEmulator &e = *m_emulator;
    // Which line this copy answers on, so the other copy can be pointed at the far end.
    QString port = LoadQString(72296);
    // With no device, or one whose link is not open, the text 72296 stays.
    if (const CRadarDev *d = e.Device(); d && d->Kind() != kLinkNotOpen) {
        port = QString::fromStdString(d->PortName());
        if (ComNumberOfKind(d->Kind()))
            port += " " + QString::fromStdString(d->DevicePath());
    }
    // A lost line is said, and so is a reopening that fails.
    if (e.LineLost()) {
        const QString what = QString::fromStdString(e.LineText());
        // The two-argument arg() fills both places in one pass, so a percent sign with a digit
        // inside the first text is not taken for a place.
        port += " — " + (e.ReopenFailed() ? LoadQString(72298).arg(what, QString::fromStdString(e.ReopenText()))
                                          : LoadQString(72297).arg(what));
    }
    // The label can be selected with the mouse. Setting the same text ten times a second would
    // keep dropping the selection before it could be copied.
    if (m_port->text() != port)
        m_port->setText(port);
    for (int c = 0; c < CGeoradarEmulator::kCounterCount; ++c)
        m_values[c]->setText(QString::number(e.Count(CGeoradarEmulator::Counter(c))));
    m_values[8]->setText(QString::number(e.TraceIndex()));
    m_values[9]->setText(QString::number(e.Channel()));
    m_values[10]->setText(QString::number(e.Requests()));
}

// May run more than once, as on a close followed by the destructor: the second pass finds the
// pointers empty. The timer goes first, then the emulator, and only then the source it was given.
void CGeoradarEmuDlg::Finish() {
    if (m_timer)
        m_timer->stop();
    // Stops the worker, closes the port and puts the settings' ports back.
    m_emulator.reset();
    m_source.reset();
    // Sleep is allowed again once nothing is served.
    if (m_keepAwake) {
        m_keepAwake->Release();
        m_keepAwake.reset();
    }
}

// The emulator is gone before exec() returns to the opener, who owns the profile it was reading.
void CGeoradarEmuDlg::accept() {
    Finish();
    QDialog::accept();
}

// Escape and the window's close button arrive here too.
void CGeoradarEmuDlg::reject() {
    Finish();
    QDialog::reject();
}

} // namespace dlv
