#pragma once
// The junction-detector reader "Нелинейник": a non-linear junction detector
// carried beside the radar sends, several times a second, the levels it
// receives at the second and third harmonic and its supply voltage. The
// window reads them on its own thread, shows them in decibels and, when
// asked, writes one line per reading to a log. Opened by the application
// (standalone) or by the acquisition window, which then starts the log
// with each recording and moves it beside the recorded profile.
//
// Threads: the reader thread reads the port and writes the log; the window's
// thread (and the acquisition worker, through the window) opens and closes
// both. One lock keeps them from overlapping; the read-outs are atomics.
#include "SerialLine.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;

namespace dlv {

// One decoded packet of the detector.
struct UnLineReading {
    int voltage = 0; // tenths of a volt
    int level2 = 0, level3 = 0;
    double db2 = 0, db3 = 0;
    bool levels = false; // false: only the voltage (none above 0)
};

inline constexpr int kUnLinePacket = 7;
// The check byte of a packet: bytes 1 to 5 summed, 7 bits.
uint8_t UnLineCheck(const uint8_t *packet);
UnLineReading DecodeUnLinePacket(const uint8_t *packet);
// The log line of a reading: dB 3 - dB 2, dB 2, dB 3.
std::string UnLineLogLine(const UnLineReading &r);

// Reads one packet a byte at a time: a byte with bit 7 set starts it again,
// bytes before a start are dropped; five empty reads in a row, or a wrong
// check byte, give up. stop is looked at between two reads.
class CUnLinePacketReader {
public:
    using ReadFn = std::function<bool(uint8_t &)>;
    static bool Read(const ReadFn &read, const std::atomic<bool> &running, uint8_t *packet);
};

class CUnLineDlg : public QDialog {
    Q_OBJECT
public:
    // owner: the acquisition window, or null for the application's own window.
    explicit CUnLineDlg(QWidget *owner = nullptr, bool fromAcquisition = false);
    ~CUnLineDlg() override;

    // Command 1620 of the application: opens its standalone window, or closes it.
    static void ToggleStandalone();
    static CUnLineDlg *Standalone();

    bool OpenPort(bool silent);
    void ClosePort();
    bool StartRecord();
    bool StopRecord();
    // No more lines; the log stays open until it is finished.
    void HoldRecord() { m_bRecording = false; }
    // Moves the log to name + "Uln.txt"; false without a log or when it cannot move.
    bool FinishRecord(const std::string &name);
    // The acquisition window's log: the folder's "$GPS$.txt", begun as the recording starts.
    bool StartRecordIn(const std::string &folder);

    bool PortOpen() const { return m_bPortOpen.load(); }
    bool Recording() const { return m_bRecording.load(); }
    float Db2() const { return m_fDb2.load(); }
    float Db3() const { return m_fDb3.load(); }
    int Voltage() const { return m_nVoltage.load(); }
    // Good packets decoded, and lines written to the log.
    int Packets() const { return m_nPackets.load(); }
    int LoggedLines() const { return m_nLogged.load(); }
    std::string LogPath() const;
    const std::string &PortName() const { return m_strPortName; }

    QComboBox *m_pPort = nullptr;  // 1323
    QComboBox *m_pSpeed = nullptr; // 1331
    QLabel *m_pLevel2 = nullptr, *m_pLevel3 = nullptr, *m_pVoltage = nullptr, *m_pDifference = nullptr; // 1461 1462 1463 1328
    QCheckBox *m_pSave = nullptr; // 1329: save

    // Called once as the window goes (the owner forgets it).
    std::function<void()> m_onGone;

    // Cancel, the close box or the opening command again: the reader stops and the window goes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void ReaderThread();
    void ShowReading();
    void FillPorts();
    void Shut();
    bool OpenLogLocked(const std::string &path);

    bool m_bFromAcquisition;
    std::string m_strPortName;
    int m_nSpeed = 9600;
    CSerialLine m_line;
    std::atomic<bool> m_bPortOpen{false};
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
    mutable std::mutex m_cs; // the port and the log
    std::FILE *m_pLog = nullptr;
    std::atomic<bool> m_bRecording{false};
    std::string m_strLogName = "UnLine.txt", m_strLogPath;
    std::atomic<float> m_fDb2{0}, m_fDb3{0};
    std::atomic<int> m_nVoltage{0}, m_nLevel2{0}, m_nLevel3{0};
    std::atomic<int> m_nPackets{0}, m_nLogged{0};
    std::atomic<bool> m_bShowQueued{false};
    bool m_bShut = false;
    bool m_bReopenPending = false;
};

} // namespace dlv
