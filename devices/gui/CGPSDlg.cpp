/*
 * Shows the current GPS position, writes it to log files and draws the track travelled. Positions
 * come either as text lines from a serial port, posted to OnLine, or as fixes from the radar
 * through OnGPSFix. On both ways m_pos turns the input into a GpsReadout, which goes to Show, then
 * WriteLogs, then AddTrackPoint; Show must come first because it sets the position the track uses.
 * After construction Create has to be called to read the settings, open the port and show the
 * window. Closing the window just minimises it, while reject ends it.
 */
#include "CGPSDlg.h"
#include "DropBox.h"

#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "PortChooser.h"
#include "PortReceiveState.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ctime>
#include <new>
#include <utility>

namespace dlv {

namespace {

// The window that Instance returns: set by the constructor, cleared by reject or the destructor.
CGPSDlg *g_instance = nullptr;

constexpr const char *kSection = "GPSConnection";
constexpr const char *kView = "SectView";
constexpr int kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};
// Metres across the full width, and likewise the full height, of the plot. The profile stores the
// position in this table, so inserting or reordering entries changes what a saved setting means.
constexpr int kScales[] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};

} // namespace

CGPSDlg *CGPSDlg::Instance() { return g_instance; }

CGPSDlg::CGPSDlg(QWidget *parent) : QDialog(parent) {
    setWindowFlag(Qt::Window);
    setWindowTitle(LoadQString(65500));
    BuildControls();
    g_instance = this;
}

// The receiver is closed before the raw file because it holds that file pointer for writing. The
// port settings are saved here rather than in reject.
CGPSDlg::~CGPSDlg() {
    m_receiver.Close();
    CloseLog();
    if (m_raw) {
        std::fclose(m_raw);
        m_raw = nullptr;
    }
    WriteSettings();
    // After reject this object lives on until the event loop deletes it, and a new window may have
    // registered itself by then. Its entry must not be wiped.
    if (g_instance == this)
        g_instance = nullptr;
}

// Creates and connects the controls without applying any settings; Create does that afterwards.
void CGPSDlg::BuildControls() {
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // Opening a list closes the port; the choice opens it again.
    m_pPorts = new DropBox(this, [this] { ClosePort(); });
    m_pPorts->setEditable(true);
    m_pPorts->setCompleter(nullptr); // its own activation would open the port a second time
    m_pPorts->setMinimumContentsLength(14);
    m_pSpeeds = new DropBox(this, [this] { ClosePort(); });
    // The number is also stored as item data, so that findData can look a speed up and the handler
    // can read it back without parsing text.
    for (int s : kSpeeds)
        m_pSpeeds->addItem(QString::number(s), s);
    m_pOptions = new QPushButton(LoadQString(65513), this);
    m_pOptions->setFixedWidth(28);
    m_pRaw = new QPushButton(LoadQString(65511), this);
    m_pRaw->setCheckable(true);
    top->addWidget(m_pPorts, 1);
    top->addWidget(m_pSpeeds);
    top->addWidget(m_pOptions);
    top->addWidget(m_pRaw);
    v->addLayout(top);

    auto *g = new QGridLayout;
    const auto edit = [this] {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    m_pLat = edit();
    m_pLon = edit();
    m_pTime = edit();
    m_pAlt = edit();
    m_pSats = edit();
    g->addWidget(new QLabel(LoadQString(65501), this), 0, 0);
    g->addWidget(m_pLat, 0, 1);
    g->addWidget(new QLabel(LoadQString(65502), this), 0, 2);
    g->addWidget(m_pLon, 0, 3);
    g->addWidget(new QLabel(LoadQString(65503), this), 1, 0);
    g->addWidget(m_pTime, 1, 1);
    g->addWidget(new QLabel(LoadQString(65506), this), 1, 2);
    g->addWidget(m_pAlt, 1, 3);
    g->addWidget(new QLabel(LoadQString(65505), this), 2, 0);
    g->addWidget(m_pSats, 2, 1);
    v->addLayout(g);

    auto *boxes = new QHBoxLayout;
    m_pSave = new QCheckBox(LoadQString(65504), this);
    m_pMetres = new QCheckBox(LoadQString(65507), this);
    m_pSecond = new QCheckBox(LoadQString(65510), this);
    m_pToMetres = new QPushButton(LoadQString(65509), this);
    boxes->addWidget(m_pSave);
    boxes->addWidget(m_pMetres);
    boxes->addWidget(m_pSecond);
    boxes->addStretch(1);
    boxes->addWidget(m_pToMetres);
    v->addLayout(boxes);

    m_pPlot = new CGpsPlot(this);
    v->addWidget(m_pPlot, 1);

    auto *bottom = new QHBoxLayout;
    m_pCentre = new QPushButton(LoadQString(65508), this);
    m_pCentre->setFixedWidth(28);
    m_pScales = new QComboBox(this);
    for (int s : kScales)
        m_pScales->addItem(QString::number(s) + " m");
    auto *cancel = new QPushButton(LoadQString(65512), this);
    cancel->setAutoDefault(false);
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    bottom->addWidget(m_pCentre);
    bottom->addWidget(m_pScales);
    bottom->addWidget(m_pStatus, 1);
    bottom->addWidget(cancel);
    v->addLayout(bottom);

    // Enter in the port box names a port: no button of the window takes it.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    // The name is taken at each activation, but a second one before the timer fires schedules
    // nothing more. The single delayed opening then uses the latest name.
    connect(m_pPorts, &QComboBox::activated, this, [this](int i) {
        m_portName = m_pPorts->itemText(i).toStdString();
        // One Enter can activate the box twice (its line, then the box):
        // the port is opened once.
        if (std::exchange(m_bReopenPending, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_bReopenPending = false;
            OpenPort(false);
        });
    });
    // activated is not emitted by setCurrentIndex, so Create and OnOptions can set the speed
    // without opening the port from here.
    connect(m_pSpeeds, &QComboBox::activated, this, [this](int i) {
        m_opt.baud = m_pSpeeds->itemData(i).toInt();
        OpenPort(false);
    });
    connect(m_pOptions, &QPushButton::clicked, this, [this] { OnOptions(); });
    connect(m_pRaw, &QPushButton::clicked, this, [this] { OnRawLog(); });
    connect(m_pSave, &QCheckBox::toggled, this, [this](bool on) { OnSaveToggled(on); });
    // Takes effect on the lines that follow; what is already logged stays as it is.
    connect(m_pMetres, &QCheckBox::toggled, this, [this](bool on) { m_pos.m_bMetres = on; });
    connect(m_pSecond, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            OpenSecondLog();
        } else {
            m_second.Close();
            m_pos.m_bSecondLog = false;
        }
    });
    connect(m_pToMetres, &QPushButton::clicked, this, [this] { OnToMetres(); });
    connect(m_pCentre, &QPushButton::clicked, this, [this] { CentreTrack(); });
    // This signal also follows changes made by code, which is why Create blocks it while restoring
    // the scale.
    connect(m_pScales, &QComboBox::currentIndexChanged, this, [this] { OnScale(); });
    connect(cancel, &QPushButton::clicked, this, &CGPSDlg::reject);
}

// A missing key gives the default in the last argument, such as "COM2:" at 9600. The keys must
// stay the same as in WriteSettings.
void CGPSDlg::ReadSettings() {
    m_portName = GetProfileString(kSection, "GPSPortName", "COM2:");
    m_opt.baud = GetProfileInt(kSection, "GPSPortSpeed", 9600);
    m_opt.fParity = GetProfileInt(kSection, "bParity", 0) != 0;
    m_opt.fOutxCtsFlow = GetProfileInt(kSection, "bOutxCtsFlow", 0) != 0;
    m_opt.fOutxDsrFlow = GetProfileInt(kSection, "bOutxDsrFlow", 0) != 0;
    m_opt.fDsrSensitivity = GetProfileInt(kSection, "bDsrSensitivity", 0) != 0;
    m_opt.fNull = GetProfileInt(kSection, "bNull", 0) != 0;
    m_opt.iParity = GetProfileInt(kSection, "iParity", 0);
    m_opt.rtsControl = GetProfileInt(kSection, "iRtsControl", 0);
    m_opt.dtrControl = GetProfileInt(kSection, "iDtrControl", 1);
    m_opt.stopBits = GetProfileInt(kSection, "iStopBits", 0);
    m_opt.byteSize = GetProfileInt(kSection, "iByteSize", 8);
}

void CGPSDlg::WriteSettings() {
    WriteProfileString(kSection, "GPSPortName", m_portName);
    WriteProfileInt(kSection, "GPSPortSpeed", m_opt.baud);
    WriteProfileInt(kSection, "bParity", m_opt.fParity);
    WriteProfileInt(kSection, "bOutxCtsFlow", m_opt.fOutxCtsFlow);
    WriteProfileInt(kSection, "bOutxDsrFlow", m_opt.fOutxDsrFlow);
    WriteProfileInt(kSection, "bDsrSensitivity", m_opt.fDsrSensitivity);
    WriteProfileInt(kSection, "bNull", m_opt.fNull);
    WriteProfileInt(kSection, "iParity", m_opt.iParity);
    WriteProfileInt(kSection, "iRtsControl", m_opt.rtsControl);
    WriteProfileInt(kSection, "iDtrControl", m_opt.dtrControl);
    WriteProfileInt(kSection, "iStopBits", m_opt.stopBits);
    WriteProfileInt(kSection, "iByteSize", m_opt.byteSize);
}

void CGPSDlg::SavePlacement() {
    // A hidden or minimised window has no useful geometry, so the last stored one is kept. The
    // second-log choice and the scale are saved in either case.
    if (isVisible() && isEnabled() && !isMinimized()) {
        const QRect r = geometry();
        WriteProfileInt(kView, "HeightGPSWindow", r.height());
        WriteProfileInt(kView, "WidthGPSWindow", r.width());
        WriteProfileInt(kView, "LeftGPSWindow", r.left());
        WriteProfileInt(kView, "TopGPSWindow", r.top());
    }
    WriteProfileInt(kView, "GPS-F2", m_pSecond->isChecked());
    WriteProfileInt(kView, "ScaleNumGPSWindow", m_pScales->currentIndex());
}

// Restores the window from the profile, picks a port and opens it unless the radar supplies the
// positions. Failing to open a port does not stop the window from appearing.
bool CGPSDlg::Create() {
    ReadSettings();
    const int w = GetProfileInt(kView, "WidthGPSWindow", 0);
    // A width of 0 means no placement has been stored, so a default size is used.
    if (w != 0)
        setGeometry(GetProfileInt(kView, "LeftGPSWindow", 0), GetProfileInt(kView, "TopGPSWindow", 0), w,
                    GetProfileInt(kView, "HeightGPSWindow", 0));
    else
        resize(420, 460);
    {
        // Without the blocker OnScale would run here; m_scale is set directly below. The clamp
        // keeps a stored position inside the table: 99 becomes 12, the last entry.
        const QSignalBlocker b(m_pScales);
        m_pScales->setCurrentIndex(
            std::clamp(GetProfileInt(kView, "ScaleNumGPSWindow", 0), 0, int(std::size(kScales)) - 1));
    }
    m_scale = kScales[m_pScales->currentIndex()];
    {
        // A toggled signal would open the second log file at once. It is meant to wait for
        // OpenLog, which looks at this box.
        const QSignalBlocker b(m_pSecond);
        m_pSecond->setChecked(GetProfileInt(kView, "GPS-F2", 0) != 0);
    }
    // A speed that is not in kSpeeds gives -1 and leaves the box alone; the port is still opened
    // with m_opt.baud.
    const int speed = m_pSpeeds->findData(m_opt.baud);
    if (speed >= 0)
        m_pSpeeds->setCurrentIndex(speed);
    // The machine's serial devices, and the stored port when it is a device
    // that is there but not one of them (a pseudo-terminal, say); a /dev/ttyS
    // node the list left out is no serial port of this machine.
    for (const SerialDevice &d : ListSerialDevices())
        m_pPorts->addItem(QString::fromStdString(d.path));
    const QString stored = QString::fromStdString(m_portName);
    const QString storedPath = QString::fromStdString(GpsDevicePath(m_portName));
    int at = -1;
    // The first match wins, either on the full device path or on an entry that begins with the
    // stored text.
    for (int i = 0; i < m_pPorts->count() && at < 0; ++i)
        if (m_pPorts->itemText(i) == storedPath || m_pPorts->itemText(i).startsWith(stored))
            at = i;
    std::error_code ec;
    // The overload with an error code reports a path that cannot be examined as absent instead of
    // throwing.
    if (at < 0 && !stored.isEmpty() && !storedPath.startsWith("/dev/ttyS") &&
        std::filesystem::exists(storedPath.toStdString(), ec)) {
        m_pPorts->insertItem(0, stored);
        at = 0;
    }
    // A stored port that is not there: the first device is taken, and since
    // the operator did not choose it, it is tried without a box; with none
    // listed nothing is opened until the operator names a port.
    const bool chosen = at >= 0;
    if (!chosen && m_pPorts->count() > 0) {
        at = 0;
        m_portName = m_pPorts->itemText(0).toStdString();
    }
    if (at >= 0)
        m_pPorts->setCurrentIndex(at);
    else
        m_pPorts->setEditText(stored);
    if (!m_bFromRadar && at >= 0)
        OpenPort(!chosen);
    // OpenPort does this as well, but it may not have been called.
    m_pos.ClearReference();
    m_pos.SetLogExtension("gps");
    ShowPortControls();
    if (m_bShow)
        showNormal();
    else
        showMinimized();
    return true;
}

void CGPSDlg::ShowPortControls() {
    m_pPorts->setVisible(m_bSerial);
    m_pSpeeds->setVisible(m_bSerial);
    m_pOptions->setVisible(m_bSerial);
}

// Closes the port before opening it with the current name and options. With quiet set, a failure
// shows no box and is told by the return value alone.
bool CGPSDlg::OpenPort(bool quiet) {
    ClosePort();
    const std::string path = GpsDevicePath(m_portName);
    // The callback gets its own copy of the options, so it does not depend on later changes to
    // m_opt.
    const ComPortOptions opt = m_opt;
    const int err = m_receiver.Open(
        path,
        [opt](termios *t) {
            // A speed without a counterpart keeps the line's speed.
            ApplyComPortOptions(opt, t);
            return true;
        },
        [this](const std::string &line, FileTime rxTime) {
            // Moves the line to the GUI thread, where the controls and m_pos are used. The text is
            // copied into the posted call.
            QMetaObject::invokeMethod(this, [this, line, rxTime] { OnLine(line, rxTime); }, Qt::QueuedConnection);
        });
    m_pos.ClearReference();
    if (err != 0 && !quiet)
        ShowMessage(SerialOpenErrorText(path, err), ErrorCaption(), MsgIcon::Information);
    return err == 0;
}

void CGPSDlg::ClosePort() { m_receiver.Close(); }

void CGPSDlg::OnLine(const std::string &line, FileTime rxTime) {
    // Lines posted before the serial port was closed can still arrive after the radar has taken
    // over; they are dropped here.
    if (m_bFromRadar && m_pScanDlg)
        return;
    GpsReadout r;
    // A line that yields no readout ends here and changes neither the display nor the logs.
    if (!m_pos.SerialLine(line, rxTime, r))
        return;
    SetClock(r);
    Show(r);
    WriteLogs(r);
    // While minimised the window goes on showing and logging positions, but the track gets no new
    // points.
    if (!isMinimized())
        AddTrackPoint();
}

// Counterpart of OnLine for fixes from the radar. The clock is not set on this path.
void CGPSDlg::OnGPSFix(const GPSFix &fix) {
    if (!m_pScanDlg || !m_bFromRadar)
        return;
    // The radar feeds the window from now on: the serial reader ends.
    m_receiver.Close();
    GpsReadout r;
    m_pos.RadarFix(fix, isMinimized(), r);
    Show(r);
    WriteLogs(r);
    if (!isMinimized())
        AddTrackPoint();
}

// The time and the stored position are updated for every readout, the other fields only when
// r.shown is set. AddTrackPoint reads the position kept here.
void CGPSDlg::Show(const GpsReadout &r) {
    m_pTime->setText(QString::fromStdString(r.timeText));
    m_posLat = r.posLat;
    m_posLon = r.posLon;
    m_bHasPos = true;
    double lat, lon;
    char ns, ew;
    // The four values are filled in by Position, so the callback must not run unless it returned
    // true.
    if (m_onPosition && m_pos.Position(lat, ns, lon, ew))
        m_onPosition(lat, ns, lon, ew);
    if (!r.shown)
        return;
    m_pLat->setText(QString::fromStdString(r.latText));
    m_pLon->setText(QString::fromStdString(r.lonText));
    m_pAlt->setText(QString::fromStdString(r.altText));
    m_pSats->setText(QString::fromStdString(r.satText));
}

void CGPSDlg::WriteLogs(const GpsReadout &r) {
    // The second log has its own flag and is written even when the main log is off.
    if (m_pos.m_bSecondLog)
        m_second.Write(r.secondLine);
    if (!m_pos.m_bLogging)
        return;
    m_log.Write(r.gpsLine);
    m_log.Write(r.logLine);
}

bool CGPSDlg::Position(double &lat, char &ns, double &lon, char &ew) const {
    return m_pos.Position(lat, ns, lon, ew);
}

// Sets the computer's clock from the readout if the profile allows it and there is a way to do it.
// When it is skipped, the reason goes to stderr and the status line.
void CGPSDlg::SetClock(const GpsReadout &r) {
    if (!r.setClock)
        return;
    const auto skipped = [this](unsigned id) {
        const std::string text = LoadString(id);
        std::fprintf(stderr, "Delvora32: %s\n", text.c_str());
        m_pStatus->setText(QString::fromStdString(text));
    };
    if (GetProfileInt(kCommSection, "SetClockFromGPS", 0) == 0)
        return skipped(65521);
    // Loaded once, so the test and the later call use the same setter. With a setter present, the
    // process itself needs no clock privilege.
    const auto setter = ReceiveState().SetClock.load();
    if (!setter && !HasClockPrivilege())
        return skipped(65522);
    // The date is the computer's own UTC date; the time of day alone comes from the readout. tm
    // counts years from 1900 and months from 0, hence the additions.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    const UtcDateTime utc{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, r.clockHour, r.clockMinute, r.clockSecond,
                          r.clockMs};
    const int err = setter ? setter(utc) : SetSystemClockUtc(utc);
    if (err != 0)
        ShowMessage(LoadString(65515) + ErrnoText(err), LoadString(65516), MsgIcon::Warning);
    else
        m_pStatus->setText(LoadQString(65524));
}

// ---- logs ----

void CGPSDlg::OnSaveToggled(bool on) {
    // If the log could not be opened the box is unticked with signals blocked, so this handler
    // does not run again for it.
    if (!on) {
        CloseLog();
        return;
    }
    if (!OpenLog()) {
        const QSignalBlocker b(m_pSave);
        m_pSave->setChecked(false);
    }
}

// Opens the main log and, if ticked, the second one. With a scan dialog and a path already known
// nobody is asked; otherwise a file dialog chooses it, and an empty answer changes neither path
// nor name.
bool CGPSDlg::OpenLog() {
    CloseLog();
    if (m_bDone) // closing: nothing is written any more
        return false;
    std::string path;
    if (m_pScanDlg && !m_logPath.empty()) {
        path = m_logPath;
    } else {
        FileAsk ask;
        ask.save = true;
        ask.defExt = "gps";
        ask.proposal = m_logName;
        ask.filter = LoadString(65514);
        path = AskFilePath(ask);
        if (path.empty())
            return false;
        m_logName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
        m_logPath = path;
    }
    m_pPlot->update();
    if (!m_log.Open(path))
        return false;
    m_pos.m_bLogging = true;
    // MoveLogTo later builds the new name with this extension.
    m_pos.SetLogExtension(LogExtensionOf(path));
    // A second log that fails to open does not undo the main one; the result is still true.
    if (m_pSecond->isChecked() && !OpenSecondLog()) {
        const QSignalBlocker b(m_pSecond);
        m_pSecond->setChecked(false);
    }
    return true;
}

bool CGPSDlg::OpenSecondLog() {
    m_second.Close();
    // A "2" is added to the main log's name, so "line.gps" goes with "line.gps2". Before any path
    // is known a fixed name in the current directory is used.
    const std::string path = m_logPath.empty() ? std::string("$GPS$.log2") : m_logPath + "2";
    m_pos.m_bSecondLog = m_second.Open(path);
    if (!m_pos.m_bSecondLog) {
        const QSignalBlocker b(m_pSecond);
        m_pSecond->setChecked(false);
    }
    return m_pos.m_bSecondLog;
}

void CGPSDlg::CloseLog() {
    // Stops WriteLogs from using m_log. The path is kept, since MoveLogTo and a later OpenLog need
    // it.
    m_pos.m_bLogging = false;
    m_log.Close();
    m_second.Close();
}

// Closes the logs and moves them to the target name, given without extension: "run1" with
// extension "gps" becomes "run1.gps", and the second log "run1.gps2". If the first move fails, the
// second is not tried. With no log path it returns false.
bool CGPSDlg::MoveLogTo(const std::string &target) {
    // Read before the flag is cleared below, to know whether there is a second file to move.
    const bool second = m_pos.m_bSecondLog;
    CloseLog();
    m_pos.m_bSecondLog = false;
    if (m_logPath.empty())
        return false;
    const std::string to = target + "." + m_pos.LogExtension();
    int err = MoveGpsFile(m_logPath, to);
    if (err == 0 && second)
        err = MoveGpsFile(m_logPath + "2", to + "2");
    if (err != 0)
        ShowMessage(StrFormat(LoadString(72831).c_str(), to.c_str(), ErrnoText(err).c_str()), ErrorCaption(),
                    MsgIcon::Information);
    return err == 0;
}

// A non-null m_raw means raw logging is on, so a click switches between the two states. The button
// is set by hand to agree with m_raw, whatever the click did to it.
void CGPSDlg::OnRawLog() {
    if (m_raw) {
        // The receiver has to let go of the file before it is closed, or it could write to a
        // closed one.
        m_receiver.SetRawLog(nullptr);
        std::fclose(m_raw);
        m_raw = nullptr;
        m_pRaw->setChecked(false);
        return;
    }
    const std::string path = UserDataDir() + "/GPS_raw_data.log";
    // Starting again empties the earlier file. The "e" keeps the descriptor from being inherited
    // by programs started with exec.
    m_raw = std::fopen(path.c_str(), "wbe");
    if (!m_raw) {
        ShowMessage(path + " " + ErrnoText(errno), ErrorCaption(), MsgIcon::Information);
        m_pRaw->setChecked(false);
        return;
    }
    m_receiver.SetRawLog(m_raw);
    ShowMessage(QString::fromStdString(LoadString(65517)).arg(QString::fromStdString(path)).toStdString(),
                LoadString(65518), MsgIcon::Warning);
    m_pRaw->setChecked(true);
}

// Does nothing while a log is being written, so an open log is not converted.
void CGPSDlg::OnToMetres() {
    if (m_pos.m_bLogging)
        return;
    FileAsk ask;
    ask.filter = LoadString(65520);
    ask.proposal = m_logName;
    const std::string path = AskFilePath(ask);
    if (!path.empty())
        GpsLogToMetres(path);
}

void CGPSDlg::OnOptions() {
    CCOMPortOptionsDlg d(this);
    // The dialog works on a copy, so cancelling it leaves m_opt as it was.
    d.m_opt = m_opt;
    if (d.exec() != QDialog::Accepted)
        return;
    m_opt = d.m_opt;
    const int speed = m_pSpeeds->findData(m_opt.baud);
    if (speed >= 0)
        m_pSpeeds->setCurrentIndex(speed);
    if (!m_bFromRadar)
        OpenPort(false);
}

// ---- the track plot ----

void CGPSDlg::OnScale() {
    // A combo box without a selection reports -1, which the clamp turns into the first entry, 10
    // m.
    m_scale = kScales[std::clamp(m_pScales->currentIndex(), 0, int(std::size(kScales)) - 1)];
    m_pPlot->update();
}

// Starts the track anew with the current position as its first point, which Place puts in the
// middle of the plot. m_track holds latitude and longitude in turn and m_trackPen one entry per
// point, so the former is twice as long.
void CGPSDlg::CentreTrack() {
    if (!m_bHasPos)
        return;
    try {
        m_track.assign({m_posLat, m_posLon});
        m_trackPen.assign({0});
    } catch (const std::bad_alloc &) {
        ShowMessage(LoadString(65519), "", MsgIcon::Error);
        return;
    }
    m_bTrackOn = true;
    m_pPlot->update();
}

void CGPSDlg::AddTrackPoint() {
    if (!m_bHasPos)
        return;
    if (m_track.empty()) {
        CentreTrack();
        return;
    }
    if (!m_bTrackOn)
        return;
    const size_t n = m_track.size();
    // The last two values are the last point; standing still adds nothing.
    if (m_track[n - 2] == m_posLat && m_track[n - 1] == m_posLon)
        return;
    try {
        m_track.push_back(m_posLat);
        m_track.push_back(m_posLon);
        // The pen is stored with the point, so the track keeps its colours after recording starts
        // or stops.
        m_trackPen.push_back(m_bRecording ? 1 : 0);
    } catch (const std::bad_alloc &) {
        ShowMessage(LoadString(65519), "", MsgIcon::Error);
        return;
    }
    m_pPlot->update();
}

// Ends the window for good, once. The placement is saved before hide, because a hidden window's
// geometry is not stored. Deletion is left to the event loop, as this may be running inside a
// signal of one of the window's own buttons.
void CGPSDlg::reject() {
    if (m_bDone)
        return;
    m_bDone = true;
    SavePlacement();
    if (g_instance == this)
        g_instance = nullptr;
    m_receiver.Close();
    CloseLog();
    hide();
    deleteLater();
}

// The event is ignored and the window minimised, so reception and logging go on. The placement is
// saved first, while the window still has its normal size.
void CGPSDlg::closeEvent(QCloseEvent *e) {
    SavePlacement();
    e->ignore();
    showMinimized();
}

CGpsPlot::CGpsPlot(CGPSDlg *owner) : QWidget(owner), m_owner(owner) {
    setMinimumSize(160, 160);
    // Tells Qt not to clear the background, so paintEvent must fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Turns a position in minutes into a pixel relative to the first track point. A minute of
// longitude shrinks with the cosine of the latitude: at 3600 minutes, which is 60 degrees, it
// counts half. With a scale of 100 and a width of 400, 25 m east lands at 200 + 0.25 * 400 = 300.
// North is subtracted because y grows downwards.
QPointF CGpsPlot::Place(double lat, double lon) const {
    const std::vector<double> &t = m_owner->m_track;
    const double lat0 = t.empty() ? lat : t[0], lon0 = t.empty() ? lon : t[1];
    const double north = (lat - lat0) * kMetresPerMinute;
    const double east = (lon - lon0) * kMetresPerMinute * std::cos(lat0 / 60 * M_PI / 180);
    const double s = m_owner->m_scale;
    return {width() / 2.0 + east / s * width(), height() / 2.0 - north / s * height()};
}

void CGpsPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    const int cx = w / 2, cy = h / 2;
    p.drawLine(0, cy, w, cy);
    p.drawLine(cx, 0, cx, h);
    // Five ticks on either side of the centre, a tenth of the plot apart. At a scale of 100 they
    // are 10 m from one another.
    for (int k = 1; k <= 5; ++k) {
        for (int side : {-1, 1}) {
            const int x = cx + side * k * w / 10, y = cy + side * k * h / 10;
            p.drawLine(x, cy - 8, x, cy + 8);
            p.drawLine(cx - 8, y, cx + 8, y);
        }
    }
    const double s = m_owner->m_scale;
    // The labels belong to the ticks next to the centre: a scale of 100 gives -10.0 and 10.0.
    p.drawText(QPointF(cx - w / 10 - 24, cy - 10), QString::asprintf("%5.1f", -0.1 * s));
    p.drawText(QPointF(cx + w / 10 - 12, cy - 10), QString::asprintf("%5.1f", 0.1 * s));
    p.drawText(QPointF(cx + 10, cy - h / 10 + 4), QString::asprintf("%5.1f", 0.1 * s));
    if (!m_owner->m_bTrackOn)
        return;
    const std::vector<double> &t = m_owner->m_track;
    const std::vector<int> &pen = m_owner->m_trackPen;
    const QPen blue(QColor(0, 0, 255)), red(QColor(255, 0, 0));
    // Segment i joins point i-1 to point i in the colour of its end point. For i = 1 that is t[0],
    // t[1] to t[2], t[3].
    for (size_t i = 1; i < pen.size(); ++i) {
        p.setPen(pen[i] ? red : blue);
        p.drawLine(Place(t[2 * i - 2], t[2 * i - 1]), Place(t[2 * i], t[2 * i + 1]));
    }
    // The position can be ahead of the last stored point, for instance after the window was
    // minimised. The final piece closes that gap in the colour of the present recording state.
    const QPointF now = Place(m_owner->m_posLat, m_owner->m_posLon);
    if (!t.empty()) {
        p.setPen(m_owner->m_bRecording ? red : blue);
        p.drawLine(Place(t[t.size() - 2], t[t.size() - 1]), now);
    }
    // A square of three by three pixels around the current position, drawn last so that it lies on
    // top of the track.
    p.fillRect(QRectF(std::floor(now.x()) - 1, std::floor(now.y()) - 1, 3, 3), QColor(255, 0, 0));
}

} // namespace dlv
