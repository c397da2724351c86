#pragma once
// The bar-code reader on a serial port, one object for the whole program.
// Its polling thread asks the scanner for data at most every kRequestMs,
// takes each burst of characters as one line and hands every line of two or
// more characters to the target window as a BarCodeEvent; it also types the
// key M into the program's focused window.
//
// Threads: Open and Close come from the window's thread; Close stops the
// poller (it looks at the running flag between two byte reads, so it ends
// within one read even while a scanner sends without a pause) and joins it
// before the port goes.
#include "SerialLine.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace dlv {

// WM_BARCODE_VALUE: the accepted line and the low 32 bits of its number.
class BarCodeEvent : public QEvent {
public:
    static constexpr int kMessage = 1135;
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + kMessage);
    BarCodeEvent(QString text, int32_t value) : QEvent(kType), m_text(std::move(text)), m_value(value) {}
    const QString &Text() const { return m_text; }
    int32_t Value() const { return m_value; }

private:
    QString m_text;
    int32_t m_value;
};

class CBarCodeReader {
public:
    static constexpr int kMaxLine = 32767;
    static constexpr int kRequestMs = 200;
    static constexpr uint8_t kRequest = 0x12;

    static CBarCodeReader &Instance();
    CBarCodeReader() = default;
    CBarCodeReader(const CBarCodeReader &) = delete;
    CBarCodeReader &operator=(const CBarCodeReader &) = delete;
    ~CBarCodeReader() { Close(); }

    // Reads the port settings ("SectBarCode") and starts polling; false when
    // the port does not open (told unless quiet; m_bEnabled is the caller's then).
    bool Open(bool quiet);
    void Close();
    bool IsOpen() const { return m_line.IsOpen(); }
    // The window that gets the lines (not owned; it may go at any time).
    void SetTarget(QObject *target);

    // A line read as a decimal number: leading blanks and a sign, then the
    // digits up to the first other character; 0 without a number, held to
    // 64 bits.
    static int64_t ParseValue(const std::string &line);

    std::string LastText() const;
    int64_t Value() const { return m_nValue.load(); }
    const std::string &PortName() const { return m_strPortName; }
    // Why the last Open failed (errno), 0 after one that succeeded.
    int LastError() const { return m_nLastError; }

    std::atomic<bool> m_bEnabled{false};
    std::atomic<bool> m_bRunning{false};

private:
    void PollThread();
    // One burst: bytes up to two empty reads in a row or kMaxLine characters.
    std::string ReadLine();
    void Accept(const std::string &line);

    CSerialLine m_line;
    std::thread m_thread;
    std::string m_strPortName;
    int m_nBaudRate = 9600;
    int m_nLastError = 0;
    mutable std::mutex m_csState;
    std::string m_strLastText;
    QPointer<QObject> m_pTarget;
    std::atomic<int64_t> m_nValue{0};
};

} // namespace dlv
