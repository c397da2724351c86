#pragma once
// The bar-code reader on a serial port, one object for the whole program:
// the scanner's line (BarCodeScanner.h) with the port of the settings, each
// line it reads handed to the target window as a BarCodeEvent, and the key M
// typed into the program's focused window.
//
// Threads: Open and Close come from the window's thread; Close stops the
// poller and joins it before the port goes.
#include "BarCodeScanner.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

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
    static constexpr int kMaxLine = CBarCodeScanner::kMaxLine;
    static constexpr int kRequestMs = CBarCodeScanner::kRequestMs;
    static constexpr uint8_t kRequest = CBarCodeScanner::kRequest;

    static CBarCodeReader &Instance();
    CBarCodeReader() = default;
    CBarCodeReader(const CBarCodeReader &) = delete;
    CBarCodeReader &operator=(const CBarCodeReader &) = delete;
    ~CBarCodeReader() { Close(); }

    // Reads the port settings ("SectBarCode") and starts polling; false when
    // the port does not open (told unless quiet; m_bEnabled is the caller's then).
    bool Open(bool quiet);
    void Close();
    bool IsOpen() const { return m_scanner.IsOpen(); }
    // The window that gets the lines (not owned; it may go at any time).
    void SetTarget(QObject *target);

    static int64_t ParseValue(const std::string &line) { return CBarCodeScanner::ParseValue(line); }

    std::string LastText() const { return m_scanner.LastText(); }
    int64_t Value() const { return m_scanner.Value(); }
    const std::string &PortName() const { return m_strPortName; }
    // Why the last Open failed (errno), 0 after one that succeeded.
    int LastError() const { return m_nLastError; }

    CBarCodeScanner m_scanner;
    std::atomic<bool> &m_bEnabled = m_scanner.m_bEnabled;

private:
    void Accept(const std::string &line, int64_t value);

    std::string m_strPortName;
    int m_nBaudRate = 9600;
    int m_nLastError = 0;
    std::mutex m_csTarget;
    QPointer<QObject> m_pTarget;
};

} // namespace dlv
