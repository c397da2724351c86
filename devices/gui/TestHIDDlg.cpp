/*
 * Runs blocking transfers over a USB link from a modal dialog and reports byte counts and rates.
 * Calling exec loads the driver library, resolves its functions and opens device 0 before the
 * window appears; the destructor undoes this in reverse. The buttons run their whole loop inside
 * the click handler: Packet builds the data, Read and Write move it, and Show and Finish fill the
 * result fields. Driver calls go through HID_CALL, so an unbound function gives a message and a
 * failure status instead of a jump through null.
 */
#include "TestHIDDlg.h"

#include "AccelSpinBox.h"
#include "MessageSink.h"
#include "PortChooser.h"
#include "Paths.h"
#include "QtStringTable.h"
#include "StrFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

#include <dlfcn.h>

namespace dlv {

namespace {

QLineEdit *Edit(QWidget *parent, const char *id) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(id);
    e->setReadOnly(true);
    return e;
}

// Returns void so that HID_CALL can join it by a comma to the failure status it yields.
void NotValid(const char *name) {
    ShowMessage(StrFormat("%s is not valid!", name), ErrorCaption(), MsgIcon::Error);
}

// A call through the dialog's own pointer, or its message and status 1.
#define HID_CALL(ptr, name, ...) ((ptr) ? (ptr)(__VA_ARGS__) : (NotValid(name), FT_STATUS(1)))

} // namespace

CTestHIDDlg::CTestHIDDlg(QWidget *parent) : QDialog(parent) {
    auto *grid = new QGridLayout(this);
    m_length = new QSpinBox(this);
    m_length->setObjectName("1229");
    m_length->setRange(0, 4096);
    m_length->setSingleStep(64);
    m_length->setValue(64);
    auto *repeats = new CAccelSpinBox(this);
    repeats->SetAccel({{0, 1}, {2, 10}, {5, 100}}); // while its arrow is held
    m_repeats = repeats;
    m_repeats->setObjectName("1231");
    m_repeats->setRange(0, 32767);
    m_repeats->setValue(10);
    grid->addWidget(new QLabel(LoadQString(72290), this), 0, 0);
    grid->addWidget(m_length, 0, 1);
    grid->addWidget(new QLabel(LoadQString(72291), this), 1, 0);
    grid->addWidget(m_repeats, 1, 1);
    m_check = new QCheckBox(LoadQString(72292), this);
    m_check->setObjectName("1258");
    grid->addWidget(m_check, 2, 0, 1, 2);
    const struct {
        const char *id, *text;
        void (CTestHIDDlg::*run)();
    } buttons[] = {{"1224", "Read", &CTestHIDDlg::OnRead},
                   {"1225", "Write", &CTestHIDDlg::OnWrite},
                   {"1230", "W/R", &CTestHIDDlg::OnWriteRead},
                   {"1238", "Reset", &CTestHIDDlg::OnReset}};
    int col = 0;
    for (const auto &b : buttons) {
        auto *w = new QPushButton(QString::fromLatin1(b.text), this);
        w->setObjectName(b.id);
        // Without this, Enter in a spin box could press one of these buttons and start a transfer,
        // since buttons in a QDialog are auto-default.
        w->setAutoDefault(false);
        // The method pointer is captured by value because the table is local and gone by the time
        // a button is clicked.
        connect(w, &QPushButton::clicked, this, [this, run = b.run] { (this->*run)(); });
        grid->addWidget(w, 3, col++);
    }
    m_rate = Edit(this, "1226");
    m_readCount = Edit(this, "1227");
    m_writeCount = Edit(this, "1228");
    m_dump = new QLineEdit(this);
    m_dump->setObjectName("1240");
    m_dump->setReadOnly(true);
    grid->addWidget(m_rate, 4, 0, 1, 4);
    grid->addWidget(m_readCount, 5, 0, 1, 2);
    grid->addWidget(m_writeCount, 5, 2, 1, 2);
    grid->addWidget(m_dump, 6, 0, 1, 4);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("1");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 7, 3);
}

CTestHIDDlg::~CTestHIDDlg() {
    // m_dev is set only after a successful FT_Open. These calls must come before dlclose, since
    // their pointers lead into the library.
    if (m_dev) {
        HID_CALL(m_purge, "FT_Purge", m_dev, FT_PURGE_RX);
        HID_CALL(m_reset, "FT_ResetDevice", m_dev);
        HID_CALL(m_close, "FT_Close", m_dev);
    }
    if (m_lib)
        ::dlclose(m_lib);
}

int CTestHIDDlg::exec() {
    // The device is opened here and not in the constructor, so building the dialog touches no
    // hardware.
    OnInitDialog();
    return QDialog::exec();
}

void CTestHIDDlg::Bind() {
    // RTLD_NOW makes an unresolved dependency fail here rather than in the middle of a transfer;
    // RTLD_LOCAL keeps the library's symbols from those loaded later.
    m_lib = ::dlopen(JoinPath(ProgramDir(), "libFtd2xx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) {
        ShowMessage("Error: Can't Load Ftd2xx.dll", ErrorCaption(), MsgIcon::Error);
        return;
    }
    // The first missing name ends the binding; the dialog stays without a device.
    auto get = [&](auto &fn, const char *name) {
        // After one failure m_lib is null and the remaining lookups do nothing, so the user sees a
        // single message.
        if (!m_lib)
            return;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(m_lib, name));
        if (!fn) {
            ShowMessage(StrFormat("Error: Can't Find %s", name), ErrorCaption(), MsgIcon::Error);
            ::dlclose(m_lib);
            m_lib = nullptr;
        }
    };
    get(m_write, "FT_Write");
    get(m_read, "FT_Read");
    get(m_open, "FT_Open");
    get(m_openEx, "FT_OpenEx");
    get(m_list, "FT_ListDevices");
    get(m_close, "FT_Close");
    get(m_reset, "FT_ResetDevice");
    get(m_purge, "FT_Purge");
    get(m_timeouts, "FT_SetTimeouts");
    get(m_queue, "FT_GetQueueStatus");
    // Pointers found before the failing name lead into the unloaded library, so all ten are
    // cleared and HID_CALL then reports them as missing.
    if (!m_lib)
        m_write = nullptr, m_read = nullptr, m_open = nullptr, m_openEx = nullptr, m_list = nullptr,
        m_close = nullptr, m_reset = nullptr, m_purge = nullptr, m_timeouts = nullptr, m_queue = nullptr;
}

void CTestHIDDlg::OnInitDialog() {
    setWindowTitle(LoadQString(72293));
    m_nPacket = 0;
    Bind();
    uint32_t devices = 0;
    // Only the status decides here; the device count itself is not used.
    if (HID_CALL(m_list, "FT_ListDevices", &devices, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) {
        ShowMessage("FT_ListDevices failed", ErrorCaption(), MsgIcon::Error);
        return;
    }
    if (HID_CALL(m_open, "FT_Open", 0, &m_dev) != FT_OK) {
        // Null tells the destructor that there is nothing to close.
        m_dev = nullptr;
        ShowMessage("FT_Open failed", ErrorCaption(), MsgIcon::Error);
        return;
    }
    HID_CALL(m_reset, "FT_ResetDevice", m_dev);
    HID_CALL(m_timeouts, "FT_SetTimeouts", m_dev, 3000, 3000);
    HID_CALL(m_purge, "FT_Purge", m_dev, FT_PURGE_RX);
    // The set-up above ran with 3000 ms limits; the tests use 300 ms. A read with no data coming
    // back then gives up after 0.3 s, so ten silent repeats take about 3 s.
    HID_CALL(m_timeouts, "FT_SetTimeouts", m_dev, 300, 300);
}

// Fills the packet with 1 and puts the 16-bit packet number in front, low byte first: number 258
// gives bytes 2, 1. The size tests allow lengths 0 and 1. The number goes up even for an empty
// packet and wraps from 65535 to 0.
std::vector<uint8_t> CTestHIDDlg::Packet() {
    std::vector<uint8_t> p(std::size_t(m_length->value()), 1);
    if (p.size() > 0)
        p[0] = uint8_t(m_nPacket);
    if (p.size() > 1)
        p[1] = uint8_t(m_nPacket >> 8);
    ++m_nPacket;
    return p;
}

uint32_t CTestHIDDlg::Read(uint8_t *buf, uint32_t n) {
    // The driver status is dropped and the caller sees only the count, which stays 0 when FT_Read
    // is not bound.
    uint32_t got = 0;
    HID_CALL(m_read, "FT_Read", m_dev, buf, n, &got);
    return got;
}

uint32_t CTestHIDDlg::Write(const uint8_t *buf, uint32_t n) {
    uint32_t done = 0;
    HID_CALL(m_write, "FT_Write", m_dev, buf, n, &done);
    return done;
}

void CTestHIDDlg::Show(QLineEdit *e, int count, int64_t bytes) {
    // The narrowing to int holds for the largest run: 32767 packets of 4096 bytes are 134213632
    // bytes.
    e->setText(QString::fromStdString(StrFormat("N=%d - %d bytes", count, int(bytes))));
}

void CTestHIDDlg::Finish(int64_t start, double total, QLineEdit *count, int done, int64_t shown) {
    // The default clock counts whole seconds, so a short run can measure 0; it is taken as 1 to
    // avoid dividing by zero. With 6400 bytes from second 100 to second 103, the rate is 6400 / 3,
    // about 2133 bytes per second.
    int64_t seconds = m_now() - start;
    if (seconds <= 0)
        seconds = 1;
    m_rate->setText(QString::fromStdString(
        StrFormat(LoadString(72294).c_str(), double(seconds), total / double(seconds))));
    Show(count, done, shown);
}

void CTestHIDDlg::OnRead() {
    // Qt stacks override cursors, so every way out of the handler must pass the matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dump->clear();
    const int n = m_length->value(), repeats = m_repeats->value();
    const int64_t start = m_now();
    Show(m_readCount, 0, 0);
    int64_t total = 0;
    std::vector<uint8_t> buf(static_cast<std::size_t>(n));
    for (int i = 0; i < repeats; ++i) {
        std::fill(buf.begin(), buf.end(), 0);
        total += Read(buf.data(), uint32_t(n));
        // Runs on across tests, and OnReset leaves it alone; OnWriteRead shows it in its error
        // message.
        ++m_nReadNumber;
    }
    m_nReadTotal = total;
    Finish(start, double(total), m_readCount, repeats, total);
    QApplication::restoreOverrideCursor();
}

void CTestHIDDlg::OnWrite() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dump->clear();
    const int repeats = m_repeats->value();
    const int64_t start = m_now();
    Show(m_writeCount, 0, 0);
    int64_t total = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto p = Packet();
        total += Write(p.data(), uint32_t(p.size()));
    }
    m_nWriteTotal = total;
    Finish(start, double(total), m_writeCount, repeats, total);
    QApplication::restoreOverrideCursor();
}

void CTestHIDDlg::OnWriteRead() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dump->clear();
    const int n = m_length->value(), repeats = m_repeats->value();
    const int64_t start = m_now();
    Show(m_readCount, 0, 0);
    Show(m_writeCount, 0, 0);
    int64_t written = 0, read = 0;
    int done = 0;
    std::vector<uint8_t> buf(static_cast<std::size_t>(n));
    for (; done < repeats; ++done) {
        const auto p = Packet();
        written += Write(p.data(), uint32_t(p.size()));
        // Packet has already advanced m_nPacket, so this is the number of packets since the last
        // restart of the numbering, not the pass of this run.
        Show(m_writeCount, m_nPacket, written);
        std::fill(buf.begin(), buf.end(), 0);
        const uint32_t got = Read(buf.data(), uint32_t(n));
        read += got;
        // The length is compared first, so a short read fails without looking at the bytes. The
        // buffer and the packet have the same size, which keeps memcmp within both.
        if (m_check->isChecked() && (got != p.size() || std::memcmp(buf.data(), p.data(), p.size()) != 0)) {
            Show(m_readCount, done + 1, read);
            std::string dump;
            for (uint32_t i = 0; i < got; ++i) {
                if (i && i % 16 == 0)
                    dump += "\r\n";
                dump += StrFormat(" %2X", buf[i]);
            }
            m_dump->setText(QString::fromStdString(dump));
            const MsgAnswer a = ShowMessage(StrFormat("Read %d byte\nError read number %X", int(got), m_nReadNumber),
                                            ErrorCaption(), MsgIcon::Error, MsgButtons::OkCancel);
            if (a == MsgAnswer::Cancel) {
                // The break skips the loop's own increment, and the failed pass must still count:
                // Cancel on the third pass reports 3.
                ++done;
                break;
            }
        }
        ++m_nReadNumber;
    }
    // The rate covers both directions, while the count field shows only the bytes read.
    Finish(start, double(written + read), m_readCount, done, read);
    QApplication::restoreOverrideCursor();
}

void CTestHIDDlg::OnReset() {
    // Restarts the packet numbering and sends one packet of 0xFF bytes in the chosen length;
    // FT_ResetDevice is not called here.
    m_nPacket = 0;
    const std::vector<uint8_t> p(std::size_t(m_length->value()), 0xFF);
    m_nWriteTotal = Write(p.data(), uint32_t(p.size()));
    Show(m_writeCount, 1, m_nWriteTotal);
    m_rate->setText(QStringLiteral("Reset"));
}

} // namespace dlv
