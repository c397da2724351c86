/*
 * Reads measurement packets from a serial port, shows voltage and two levels, and can log the
 * levels to a text file. The constructor opens the port and starts a reader thread, which passes
 * each packet through CUnLinePacketReader::Read() and DecodeUnLinePacket(), leaves the values in
 * atomics and queues ShowReading() for the GUI thread. m_cs is held while a packet is read, the
 * port is opened or closed, or the log is written or switched. Shut() has to end the thread before
 * the log and the port are closed.
 */
#include "CUnLineDlg.h"
#include "DropBox.h"

#include "MessageSink.h"
#include "PortChooser.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace dlv {

namespace fs = std::filesystem;

namespace {

// A read waits for a byte as long as the port's time-outs would.
constexpr int kByteWaitMsUnLineDlg = 11;
constexpr int kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

// One pointer shared by ToggleStandalone() and Standalone(). QPointer turns null by itself once
// the window, which deletes itself in reject(), is gone.
QPointer<CUnLineDlg> &StandaloneWindow() {
    static QPointer<CUnLineDlg> w;
    return w;
}

// The logarithm of 0 is minus infinity, so level 0 gives -1, just below the 0 dB of level 1; level
// 1000 gives 60.
double Decibels(int level) { return level == 0 ? -1.0 : 20.0 * std::log10(double(level)); }

} // namespace

// Sums bytes 1 to 5, without the start byte, and keeps 7 bits, since a set top bit marks a start:
// 10 + 20 + 5 + 30 + 100 = 165 gives 37.
uint8_t UnLineCheck(const uint8_t *p) { return uint8_t((p[1] + p[2] + p[3] + p[4] + p[5]) & 0x7F); }

UnLineReading DecodeUnLinePacket(const uint8_t *p) {
    UnLineReading r;
    // In tenths: a byte of 85 gives 125, shown as 12.5. At 0 or less the levels are not decoded,
    // so callers must test r.levels before using them.
    r.voltage = int(int8_t(p[3])) + 40;
    if (r.voltage <= 0)
        return r;
    // A level has 12 bits, 5 high and 7 low: p[2] = 7 and p[1] = 104 give 7 * 128 + 104 = 1000.
    // The largest is 4095.
    r.level2 = (p[2] & 0x1F) * 128 + (p[1] & 0x7F);
    r.level3 = (p[5] & 0x1F) * 128 + (p[4] & 0x7F);
    r.db2 = Decibels(r.level2);
    r.db3 = Decibels(r.level3);
    r.levels = true;
    return r;
}

std::string UnLineLogLine(const UnLineReading &r) {
    char buf[64];
    // Level 3 minus level 2 comes first, then the two levels: 40 and 60 dB give 20, 40, 60.
    std::snprintf(buf, sizeof buf, "%4.0f\t%4.0f\t%4.0f\r\n", r.db3 - r.db2, r.db2, r.db3);
    return buf;
}

// A byte with the top bit set starts the packet anew at any point, so a lost byte does not shift
// the packets after it. Five failed reads in a row, a wrong check byte or running turned false end
// the loop. The buffer holds a complete packet only when the result is true.
bool CUnLinePacketReader::Read(const ReadFn &read, const std::atomic<bool> &running, uint8_t *packet) {
    int n = 0, errors = 0;
    std::memset(packet, 0, kUnLinePacket);
    while (n < kUnLinePacket && errors < 5 && running) {
        uint8_t b = 0;
        if (!read(b)) {
            ++errors;
            continue;
        }
        errors = 0;
        if (b & 0x80) {
            packet[0] = b;
            n = 1;
            continue;
        }
        if (n == 0)
            continue; // no start yet
        packet[n++] = b;
        // The packet is already full here, so a wrong check must raise errors to 5 for the return
        // test to refuse it.
        if (n == kUnLinePacket && packet[6] != UnLineCheck(packet))
            errors += 5;
    }
    return n == kUnLinePacket && errors < 5;
}

CUnLineDlg::CUnLineDlg(QWidget *owner, bool fromAcquisition)
    : QDialog(owner, Qt::Window), m_bFromAcquisition(fromAcquisition) {
    setObjectName("337");
    setWindowTitle(LoadQString(66400));
    const std::string section = LoadString(33093);
    m_strPortName = GetProfileString(section, LoadString(33094), "COM3:");
    m_nSpeed = GetProfileInt(section, LoadString(33095), 9600);

    // Either list dropping down closes the port; the choice opens it again.
    m_pPort = new DropBox(this, [this] { ClosePort(); });
    m_pPort->setObjectName("1323");
    // Any device path can be typed (a USB adapter by its by-id name, a pseudo-terminal).
    m_pPort->setEditable(true);
    m_pPort->setInsertPolicy(QComboBox::NoInsert);
    m_pSpeed = new DropBox(this, [this] { ClosePort(); });
    m_pSpeed->setObjectName("1331");
    const auto readout = [this](const char *id) {
        auto *l = new QLabel(this);
        l->setObjectName(id);
        l->setMinimumWidth(110);
        l->setFrameShape(QFrame::StyledPanel);
        return l;
    };
    m_pLevel2 = readout("1461");
    m_pLevel3 = readout("1462");
    m_pVoltage = readout("1463");
    m_pDifference = readout("1328");
    m_pSave = new QCheckBox(LoadQString(66410), this);
    m_pSave->setObjectName("1329");
    auto *form = new QFormLayout;
    form->addRow(LoadQString(66405), m_pPort);
    form->addRow(QString(), m_pSpeed);
    form->addRow(LoadQString(66406), m_pLevel2);
    form->addRow(LoadQString(66407), m_pLevel3);
    form->addRow(LoadQString(66408), m_pVoltage);
    form->addRow(LoadQString(66409), m_pDifference);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_pSave);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &CUnLineDlg::reject);
    // Enter in the port box names a port: it does not close the window.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    const std::string view = LoadString(51473);
    if (const int w = GetProfileInt(view, LoadString(33101), 0); w != 0)
        setGeometry(GetProfileInt(view, LoadString(33102), 0), GetProfileInt(view, LoadString(33103), 0), w,
                    GetProfileInt(view, LoadString(33100), 0));
    for (int s : kSpeeds) {
        m_pSpeed->addItem(QString::number(s), s);
        if (s == m_nSpeed)
            m_pSpeed->setCurrentIndex(m_pSpeed->count() - 1);
    }
    FillPorts();
    // The box's list and its line (a listed device by its readable name,
    // else the typed path as it stands) may both answer one Enter: the port
    // is opened once.
    const auto reopen = [this](const std::string &name) {
        m_strPortName = name;
        // The name is stored before this test, so the later of two answers counts. The timer opens
        // the port from the event loop, once the handlers have returned.
        if (std::exchange(m_bReopenPending, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_bReopenPending = false;
            OpenPort(false);
        });
    };
    connect(m_pPort, &QComboBox::activated, this,
            [this, reopen] { reopen(m_pPort->currentData().toString().toStdString()); });
    connect(m_pPort->lineEdit(), &QLineEdit::returnPressed, this, [this, reopen] {
        const QString text = m_pPort->currentText().trimmed();
        const int at = m_pPort->findText(text);
        reopen((at >= 0 ? m_pPort->itemData(at).toString() : text).toStdString());
    });
    connect(m_pSpeed, &QComboBox::activated, this, [this] {
        m_nSpeed = m_pSpeed->currentData().toInt();
        OpenPort(false);
    });
    connect(m_pSave, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            StartRecord();
        else
            StopRecord();
    });
    // Must be set before the thread starts, or ReaderThread() could find it false and end at once.
    m_bRunning = true;
    m_thread = std::thread([this] { ReaderThread(); });
}

CUnLineDlg::~CUnLineDlg() { Shut(); }

// The machine's serial devices and the stored port when it names one of its own.
void CUnLineDlg::FillPorts() {
    const std::string stored = CSerialLine::DevicePath(m_strPortName);
    std::error_code ec;
    bool storedListed = false;
    for (const SerialDevice &d : ListSerialDevices()) {
        m_pPort->addItem(QString::fromStdString(d.name), QString::fromStdString(d.path));
        storedListed |= d.path == stored;
    }
    // Inserted before the lookup below, so that the stored device is found at row 0. If it does
    // not exist, the lookup gives -1 and the first listed device is opened without an error
    // message.
    if (!storedListed && fs::exists(stored, ec))
        m_pPort->insertItem(0, QString::fromStdString(stored), QString::fromStdString(stored));
    const int at = m_pPort->findData(QString::fromStdString(stored));
    if (m_pPort->count() == 0) {
        m_pPort->setEditText(QString::fromStdString(stored));
        return; // no port: nothing is read until one is named
    }
    m_pPort->setCurrentIndex(at >= 0 ? at : 0);
    // From here on the name is a device path, no longer a form such as "COM3:", and Shut() stores
    // it that way.
    m_strPortName = m_pPort->currentData().toString().toStdString();
    // A first device the operator did not choose is tried without a box.
    OpenPort(at < 0);
}

// Closing, opening and zeroing the old readings happen under one lock, so the reader cannot use
// the line midway. The message comes after the lock is released and does not hold up the reader.
bool CUnLineDlg::OpenPort(bool silent) {
    int err;
    {
        std::lock_guard<std::mutex> lk(m_cs);
        m_line.Close();
        m_bPortOpen = false;
        err = m_line.Open(m_strPortName, m_nSpeed);
        m_bPortOpen = err == 0;
        m_fDb2 = m_fDb3 = 0;
        m_nVoltage = m_nLevel2 = m_nLevel3 = 0;
    }
    if (err && !silent)
        ShowMessage(SerialOpenErrorText(CSerialLine::DevicePath(m_strPortName), err), ErrorCaption(), MsgIcon::Error);
    return err == 0;
}

void CUnLineDlg::ClosePort() {
    std::lock_guard<std::mutex> lk(m_cs);
    m_line.Close();
    m_bPortOpen = false;
}

// The lock covers the reading of one packet and is free during decoding, which lets other calls
// reach the port and the log. On a silent line a read gives up after 5 waits of 11 ms, about 55
// ms.
void CUnLineDlg::ReaderThread() {
    uint8_t packet[kUnLinePacket];
    while (m_bRunning) {
        bool good = false;
        {
            std::lock_guard<std::mutex> lk(m_cs);
            if (m_line.IsOpen())
                good = CUnLinePacketReader::Read([this](uint8_t &b) { return m_line.ReadByte(b, kByteWaitMsUnLineDlg); },
                                                 m_bRunning, packet);
        }
        if (good) {
            const UnLineReading r = DecodeUnLinePacket(packet);
            m_nVoltage = r.voltage;
            if (r.levels) {
                m_nLevel2 = r.level2;
                m_nLevel3 = r.level3;
                m_fDb2 = float(r.db2);
                m_fDb3 = float(r.db3);
                ++m_nPackets;
                // The log is tested and written under the lock StopRecord() closes it with, so the
                // file cannot vanish in between. m_nLogged counts only lines fully written and
                // flushed.
                std::lock_guard<std::mutex> lk(m_cs);
                if (m_pLog && m_bRecording) {
                    const std::string line = UnLineLogLine(r);
                    if (std::fwrite(line.data(), 1, line.size(), m_pLog) == line.size() && std::fflush(m_pLog) == 0)
                        ++m_nLogged;
                }
            }
            // At most one ShowReading() waits in the queue, however fast packets arrive. The flag
            // is cleared before drawing, so a packet that comes during the drawing queues another.
            if (!m_bShowQueued.exchange(true))
                QMetaObject::invokeMethod(this, [this] {
                    m_bShowQueued = false;
                    ShowReading();
                }, Qt::QueuedConnection);
        }
        // Without the pause the loop would spin while the port is closed.
        if (!m_line.IsOpen() || !good)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void CUnLineDlg::ShowReading() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4.1f", m_nVoltage.load() * 0.1);
    m_pVoltage->setText(buf);
    // The level texts then keep their last values; only the voltage changes.
    if (m_nVoltage.load() <= 0)
        return;
    std::snprintf(buf, sizeof buf, "%4.0f   %d", double(m_fDb2.load()), m_nLevel2.load());
    m_pLevel2->setText(buf);
    std::snprintf(buf, sizeof buf, "%4.0f   %d", double(m_fDb3.load()), m_nLevel3.load());
    m_pLevel3->setText(buf);
    std::snprintf(buf, sizeof buf, "%4.0f", double(m_fDb2.load() - m_fDb3.load()));
    m_pDifference->setText(buf);
}

std::string CUnLineDlg::LogPath() const {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_strLogPath;
}

// The caller must hold m_cs. The error box is queued for the GUI thread, so the caller does not
// wait for it with the lock held. On failure m_strLogPath stays as it was.
bool CUnLineDlg::OpenLogLocked(const std::string &path) {
    m_pLog = std::fopen(path.c_str(), "wb");
    if (!m_pLog) {
        const std::string text = path + " " + ErrnoText(errno);
        QMetaObject::invokeMethod(this, [text] { ShowMessage(text, LoadString(33104), MsgIcon::Error); },
                                  Qt::QueuedConnection);
        return false;
    }
    m_strLogPath = path;
    m_nLogged = 0;
    m_bRecording = true;
    return true;
}

bool CUnLineDlg::StartRecord() {
    std::string path;
    if (m_bFromAcquisition) {
        std::lock_guard<std::mutex> lk(m_cs);
        path = m_strLogPath;
    } else {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString(), QString::fromStdString(m_strLogName), LoadQString(66411) + ";;" + LoadQString(66412));
        if (!chosen.isEmpty()) {
            path = chosen.toStdString();
            // A name without an extension gets one: "line5" becomes "line5.log".
            if (fs::path(path).extension().empty())
                path += ".log";
        }
    }
    // The acquisition's log is a text file beside the profile.
    if (m_bFromAcquisition && !path.empty() && (path.size() < 3 || path.compare(path.size() - 3, 3, "txt") != 0)) {
        const size_t dot = path.rfind('.');
        // "p1.log" becomes "p1_.txt"; a path already ending in "txt" is kept.
        path = (dot == std::string::npos ? path : path.substr(0, dot)) + "_.txt";
    }
    bool ok = false;
    if (!path.empty()) {
        std::lock_guard<std::mutex> lk(m_cs);
        // The old log is closed first, as the new path may be the same file, which opening
        // empties.
        if (m_pLog)
            std::fclose(m_pLog);
        m_pLog = nullptr;
        m_bRecording = false;
        m_strLogName = fs::path(path).filename().string();
        ok = OpenLogLocked(path);
    }
    // Queued so that the box is touched on the GUI thread. setChecked() does not emit clicked, so
    // no second recording starts.
    QMetaObject::invokeMethod(this, [this, ok] { m_pSave->setChecked(ok); }, Qt::QueuedConnection);
    return ok;
}

bool CUnLineDlg::StartRecordIn(const std::string &folder) {
    {
        // This lock must end before StartRecord(), which takes m_cs itself and would block for
        // good. The path set here is used only in a window made with fromAcquisition; another one
        // asks the user.
        std::lock_guard<std::mutex> lk(m_cs);
        m_strLogName = "$GPS$.txt";
        m_strLogPath = (fs::path(folder) / m_strLogName).string();
    }
    return StartRecord();
}

bool CUnLineDlg::StopRecord() {
    std::lock_guard<std::mutex> lk(m_cs);
    m_bRecording = false;
    if (!m_pLog)
        return false;
    std::fclose(m_pLog);
    m_pLog = nullptr;
    return true;
}

bool CUnLineDlg::FinishRecord(const std::string &name) {
    QMetaObject::invokeMethod(this, [this] { m_pSave->setChecked(false); }, Qt::QueuedConnection);
    const std::string from = LogPath();
    // Closes the file before it is moved; without an open log there is nothing to move. A name of
    // "run7" then gives "run7Uln.txt".
    if (!StopRecord())
        return false;
    const std::string to = name + "Uln.txt";
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        // Across file systems: a copy, then the log goes.
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::remove(from, ec);
    }
    if (ec) {
        const std::string text = to + " " + ErrnoText(ec.value());
        QMetaObject::invokeMethod(this, [text] { ShowMessage(text, ErrorCaption(), MsgIcon::Error); }, Qt::QueuedConnection);
        return false;
    }
    return true;
}

// Runs once, whether reject() or the destructor comes first. A minimized window keeps the place
// stored earlier.
void CUnLineDlg::Shut() {
    if (m_bShut)
        return;
    m_bShut = true;
    if (!isMinimized()) {
        const std::string view = LoadString(51473);
        const QRect g = geometry();
        WriteProfileInt(view, LoadString(33100), g.height());
        WriteProfileInt(view, LoadString(33101), g.width());
        WriteProfileInt(view, LoadString(33102), g.x());
        WriteProfileInt(view, LoadString(33103), g.y());
    }
    m_bRunning = false;
    // m_cs must not be held here, as the reader may be waiting for it. The reader's calls to the
    // GUI thread are queued, so joining from that thread does not deadlock.
    if (m_thread.joinable())
        m_thread.join();
    StopRecord();
    ClosePort();
    const std::string section = LoadString(33093);
    WriteProfileString(section, LoadString(33094), m_strPortName);
    WriteProfileInt(section, LoadString(33095), m_nSpeed);
    if (m_onGone) {
        // Moved out and cleared before the call, so the callback runs once and may set m_onGone
        // again.
        auto f = std::move(m_onGone);
        m_onGone = nullptr;
        f();
    }
}

// Ends with deleteLater(), so the window must be created with new and not used once control is
// back in the event loop.
void CUnLineDlg::reject() {
    Shut();
    QDialog::reject();
    deleteLater();
}

void CUnLineDlg::closeEvent(QCloseEvent *e) {
    // Closing the window by its frame takes the same way as Cancel, so the thread and the port are
    // shut down too.
    reject();
    e->accept();
}

void CUnLineDlg::ToggleStandalone() {
    QPointer<CUnLineDlg> &w = StandaloneWindow();
    if (w) {
        w->reject();
        // Cleared by hand because the deletion comes later; the next toggle can then open a new
        // window at once.
        w = nullptr;
        return;
    }
    w = new CUnLineDlg(nullptr, false);
    w->show();
}

CUnLineDlg *CUnLineDlg::Standalone() { return StandaloneWindow().data(); }

} // namespace dlv
