#pragma once
// The port over which every radar command and trace travels. One object
// holds one link of one kind; the device layer fills the out-buffer with
// Write and flushes it with the send of the kind, and drains the in-buffer
// that the receive of the kind filled with Read. The direct serial kinds
// (COM1, COM2) bypass both buffers.
//
// Threading: Open holds the port lock throughout; the device layer holds the
// same lock (PortLock) around each exchange. Read, Write and the kind's sends
// and receives run on the thread that drives the device; the network receive
// paths touch only the process-wide receive state.
#include "PortNotify.h"
#include "PortReceiveState.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

namespace dlv {

enum LinkKind : int {
    kLinkNotOpen = -1,
    kLinkLibrary = 0, // Ethernet radar link library
    kLinkCom1 = 1,
    kLinkCom2 = 2,
    kLinkEthernet = 3, // the transport library
    kLinkCom3 = 4,     // serial in buffered mode
    kLinkD2xx = 5,     // FTDI chip
    kLinkSimulation = 9,
};

class CSerPort {
public:
    static constexpr int kBufferSize = 4096;

    CSerPort();
    ~CSerPort();
    CSerPort(const CSerPort &) = delete;
    CSerPort &operator=(const CSerPort &) = delete;

    // Opens a link of the stored kind, or of the one the chooser gives;
    // returns the kind, 9 for simulation (no link).
    int Open();
    // True when no port handle is left.
    bool Close();

    int Read(void *buffer, int n);
    int Write(const void *buffer, int n);
    // The pieces of one frame, each logged as a write of its own; a serial
    // line gets them in one write, so that a sender held up between pieces
    // leaves no gap inside the frame for the far side to take as its end.
    // The sum of the pieces' counts, as Write for each would give.
    int WritePieces(std::initializer_list<std::pair<const void *, int>> pieces);

    // Buffered serial kind.
    bool WriteCom3(int n);
    bool ReadCom3(int n, int timeoutMs = -1);
    // The report-device writer; this layer never opens such a device.
    bool WriteHidReports(int offset, int length);

    // Receive paths of the network kinds.
    bool AllocChannelBuffers();
    void FreeChannelBuffers();
    void ClearChannelBuffers();
    bool WaitChannelBlock();
    bool ReadEthernetBlock(int timeoutMs);

    // Ethernet transport kind. SendEthernet flushes the out-buffer (trace
    // requests paced by the unit's channel count); EthernetTransact is one
    // request with its answer: false when none came, when n is above 1096,
    // or when the answer did not fit (*answerLen then holds its length).
    bool SendEthernet(int n);
    bool EthernetTransact(uint16_t command, int n, const void *data, int *answerLen, void *answer);
    // Gives the radar its address (word 0 keeps m_nIPSetupWord) and points
    // the transport at it.
    bool SetRadarAddress(uint16_t word = 0);
    // Adapter set-up for the radar's subnet (only with the right to change
    // the network); the subnet test on dotted texts.
    void ConfigureAdapter();
    bool IsRadarInAdapterSubnet(const std::string &address, const std::string &mask) const;
    static bool ParseIPAddress(const std::string &text, uint8_t *a, uint8_t *b, uint8_t *c, uint8_t *d);
    // The transport's answer of the last transaction came.
    bool LinkAlive() const { return m_bLinkAlive; }

    // FTDI kind, through "libFtd2xx.so" of the program folder. LoadD2xx
    // binds all 15 calls (the library stays loaded); a call whose name is
    // missing says so and gives status 1.
    bool WriteD2xx(int n);
    bool ReadD2xx(int n, int timeoutMs);
    bool LoadD2xx();
    uint32_t PurgeD2xx(uint32_t mask);
    uint32_t GetD2xxQueueStatus(uint32_t *count);

    // The clock of the transport's request pacing, process-wide; nullptr
    // restores the monotonic one. Not owned.
    struct IPaceClock {
        virtual ~IPaceClock() = default;
        virtual uint32_t NowMs() = 0;
        virtual void SleepMs(int ms) = 0;
    };
    static void SetPaceClock(IPaceClock *clock);

    bool OpenProtocolLog();
    void ShowSystemError(const std::string &prefix, int error);

    std::recursive_mutex &PortLock() { return m_csPort; }
    int Kind() const { return m_nKind; }
    const std::string &PortName() const { return m_pszPortName; }
    // Bytes received into the in-buffer by the last receive.
    int InLength() const { return m_nInLen; }
    const uint8_t *InBuffer() const { return m_InBuf; }
    int OutLength() const { return m_nOutLen; }
    void ResetOut() { m_nOutLen = 0; }
    // Drops whatever waits on a serial line, both directions.
    void PurgeSerial();
    // Drops what came in and was not read; what was written still goes out.
    void PurgeInput();
    // Reads straight from a serial line with the port's time-outs, whatever the kind.
    int ReadLine(void *buffer, int n, int totalMs);
    // Process-wide, 0 unless changed: how long the first byte of an answer
    // may take on the direct serial kinds before the line's own time-outs
    // start, and an answer block on the network transport kind. A radar
    // answers at once; a radar model on a pseudo-terminal or behind a peer
    // of a loaded machine may be late by any amount.
    static void SetAnswerSlack(int ms);
    static int AnswerSlack();
    // Process-wide, 10 unless changed: the constant part of each read's
    // time-out on the direct serial kinds, which is what every read of a
    // line that stays silent costs. Only a test of a unit that never answers
    // shortens it; an answering line needs the whole.
    static void SetSilentReadMs(int ms);

    // The serial device the last open of a serial kind used.
    const std::string &DevicePath() const { return m_strDevice; }
    // The line went away under an open serial port (EIO, hang-up, a failed
    // transfer): the errno of the failure, 0 while the line holds. Reads and
    // writes then fail at once and quietly; the owner shows the state once.
    int LineError() const { return m_nLineError.load(); }
    std::string LineErrorText() const;
    // Opens the serial device of the last open again, without the chooser
    // and without messages; true when the line is back.
    bool ReopenLine();

    uint32_t m_nRadarPort = 0;   // network byte order
    uint32_t m_nProgramPort = 0; // network byte order
    uint32_t m_nRadarIP = 0x0A0000C8;
    bool m_bEthernetOpen = false;
    bool m_bReady[2] = {false, false};
    bool m_bLogOn = false;
    bool m_bSimulation = false;
    bool m_bShowTransport = false;
    bool m_bReportDevice = false;
    int m_nBlockLength = 1;
    int m_nBlockIndex = 0; // the block the device layer reads
    bool m_bAdapterAutoconfig = false;
    int m_nCurAdapterNum = 0;
    uint16_t m_nIPSetupWord = 1;
    std::atomic<bool> m_bSuspended{false}; // set by stop commands from any thread
    bool m_bLinkAlive = false;
    uint32_t m_nAdapterIndex = 0;
    uint32_t m_dwLastSend = 0;
    int m_nClientId = 1;
    std::atomic<bool> m_bClockSyncTried{false};
    std::atomic<bool> m_bClockSet{false};
    std::atomic<IPortNotify *> m_hGpsWnd{nullptr}; // not owned

    // The link library's parameter calls (link kind 0); false when the
    // library link is not open or the call fails.
    bool LibraryGetParam(int param, int channel, int *value);
    bool LibrarySetParam(int param, int channel, int value);
    bool LibraryStopStream();
    // Starts the link's data stream again once LibraryStopStream stopped it;
    // false when it was not stopped or the link has no start.
    bool LibraryResumeStream();

protected:
    bool OpenSerial(int kind, bool quiet = false);
    bool ConfigureSerial(int kind, bool quiet = false);
    void LoseLine(int err);
    bool OpenLibraryLink();
    bool OpenEthernet();
    bool OpenD2xx();
    void CloseEthernet();
    void CloseD2xx();
    int RawRead(uint8_t *buffer, int n, int totalMs);
    int RawWrite(const uint8_t *buffer, int n);
    // Waits up to the answer slack for a byte on a direct serial line (a stop ends it).
    void WaitAnswerStart();
    void Log(const char *tag, const void *data, int n);
    void LogCount(const char *tag, int count);
    void LogRead(const void *data, int n);

    std::recursive_mutex m_csPort;
    std::string m_pszPortName;
    std::string m_strDevice;
    std::atomic<int> m_nLineError{0};
    int m_hPort = -1; // serial descriptor
    int m_nKind = kLinkNotOpen;
    unsigned m_nInPos = 0;
    int m_nInLen = 0;
    int m_nOutLen = 0;
    uint8_t m_InBuf[kBufferSize] = {};
    uint8_t m_OutBuf[kBufferSize] = {};
    std::FILE *m_pLog = nullptr;
    std::string m_logPath;
    bool m_bD2xxOpen = false;
    struct D2xxCalls;
    D2xxCalls *m_pD2xx = nullptr; // owned; freed by FreeD2xx
    void *m_hD2xxDevice = nullptr;
    void FreeD2xx();
    void *m_hLibrary = nullptr; // the radar link library
    void (*m_pfnUnInit)() = nullptr;
    void *m_pfnGetParam = nullptr;   // PLBRGetParami
    void *m_pfnSetParam = nullptr;   // PLBRSetParami
    void *m_pfnStopStream = nullptr; // StopDataReceivingTimeContinues
    void *m_pfnStartStream = nullptr; // StartDataReceivingTimeContinues
    std::atomic<bool> m_bLibraryStreamStopped{false};
};

// The transport library from the program folder: all of its entry points
// or none (unloaded again). Process-wide.
bool LoadFerrylib();
void UnloadFerrylib();
// The address belongs to this machine: a TCP socket binds to it and the
// port (network order). Says why not.
bool CheckLocalAddress(const std::string &address, uint16_t portNet);

// Where the protocol log goes when m_bLogOn is set before Open.
std::string ProtocolLogPath();

} // namespace dlv
