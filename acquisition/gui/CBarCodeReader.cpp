#include "CBarCodeReader.h"

#include "MessageSink.h"
#include "PortChooser.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <limits>

namespace dlv {

namespace {

// One read waits this long for a byte, as the port's time-outs would.
constexpr int kByteWaitMs = 11;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CBarCodeReader &CBarCodeReader::Instance() {
    static CBarCodeReader reader;
    return reader;
}

bool CBarCodeReader::Open(bool quiet) {
    if (IsOpen())
        Close();
    const std::string section = LoadString(40014);
    m_strPortName = GetProfileString(section, LoadString(40015), "COM12");
    m_nBaudRate = GetProfileInt(section, LoadString(40016), 9600);
    m_nLastError = m_line.Open(m_strPortName, m_nBaudRate);
    if (const int err = m_nLastError) {
        if (!quiet)
            ShowMessage(SerialOpenErrorText(CSerialLine::DevicePath(m_strPortName), err), ErrorCaption(),
                        MsgIcon::Information);
        return false;
    }
    m_nValue = 0;
    {
        std::lock_guard<std::mutex> lk(m_csState);
        m_strLastText.clear();
    }
    m_bEnabled = true;
    m_bRunning = true;
    m_thread = std::thread([this] { PollThread(); });
    return true;
}

void CBarCodeReader::Close() {
    if (IsOpen() || m_thread.joinable()) {
        m_bRunning = false;
        if (m_thread.joinable())
            m_thread.join();
        m_line.Purge();
        m_line.Close();
    }
    m_bEnabled = false;
}

void CBarCodeReader::SetTarget(QObject *target) {
    std::lock_guard<std::mutex> lk(m_csState);
    m_pTarget = target;
}

std::string CBarCodeReader::LastText() const {
    std::lock_guard<std::mutex> lk(m_csState);
    return m_strLastText;
}

int64_t CBarCodeReader::ParseValue(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    // A number past 64 bits stays at the limit instead of wrapping.
    uint64_t v = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const uint64_t d = uint64_t(line[i] - '0');
        v = v > (limit - d) / 10 ? limit : v * 10 + d;
    }
    if (negative)
        return v == limit ? std::numeric_limits<int64_t>::min() : -int64_t(v);
    return int64_t(v);
}

void CBarCodeReader::PollThread() {
    int64_t lastRequest = -kRequestMs;
    while (m_bRunning) {
        if (m_bEnabled) {
            const int64_t now = NowMs();
            if (now - lastRequest >= kRequestMs) {
                m_line.WriteByte(kRequest);
                lastRequest = now;
            }
            const std::string line = ReadLine();
            if (line.size() > 1 && m_bEnabled)
                Accept(line);
        }
        if (m_bRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string CBarCodeReader::ReadLine() {
    std::string line;
    if (!m_bEnabled)
        return line;
    int empty = 0;
    while (empty < 2 && line.size() < size_t(kMaxLine) && m_bRunning) {
        uint8_t b = 0;
        if (!m_line.ReadByte(b, kByteWaitMs)) {
            ++empty;
            continue;
        }
        empty = 0;
        if (b != 0)
            line.push_back(char(b));
    }
    return line;
}

void CBarCodeReader::Accept(const std::string &line) {
    const int64_t value = ParseValue(line);
    m_nValue = value;
    // Bytes are characters of the same code (U+0000 to U+00FF).
    const QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
    QPointer<QObject> target;
    {
        std::lock_guard<std::mutex> lk(m_csState);
        m_strLastText = line;
        target = m_pTarget;
    }
    QObject *app = QCoreApplication::instance();
    if (!app)
        return;
    // The key M goes only to this program's focused window; the line to the target.
    QMetaObject::invokeMethod(app, [] {
        QWidget *w = QApplication::focusWidget();
        if (!w)
            return;
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m"));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m"));
    }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(app, [target, text, value] {
        if (target)
            QCoreApplication::postEvent(target.data(), new BarCodeEvent(text, int32_t(uint64_t(value) & 0xFFFFFFFFu)));
    }, Qt::QueuedConnection);
}

} // namespace dlv
