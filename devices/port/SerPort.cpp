/*
 * Holds one radar link at a time and moves bytes over it, with simulation as the fallback. Open
 * closes the old link, tries the stored choice, then whatever the chooser gives. On COM1 and COM2,
 * Read and Write go straight to the descriptor through RawRead and RawWrite. On the buffered kinds
 * they only move bytes in m_InBuf and m_OutBuf, so Write comes before the kind's send and the
 * kind's receive before Read. The first failure on a serial line stays in m_nLineError, and
 * transfers fail at once until the line is opened again or closed.
 */
#include "SerPort.h"

#include "FileUtil.h"
#include "MessageSink.h"
#include "NumText.h"
#include "Paths.h"
#include "PortChooser.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dlv {

namespace {

// The names of no port and of simulation, from the string table.
const unsigned kNameNotOpen = 72276;
const unsigned kNameSimulation = 72277;
const char *const kNameLibrary = "USB:";

// Unlisted kinds get the library's name, which agrees with the default branch in Open that starts
// the library link for them.
const char *KindName(int kind) {
    switch (kind) {
    case kLinkCom1:
        return "COM1:";
    case kLinkCom2:
        return "COM2:";
    case kLinkEthernet:
        return "EtherNet:";
    case kLinkCom3:
        return "COM3:";
    case kLinkD2xx:
        return "DirectDrv:";
    default:
        return kNameLibrary;
    }
}

bool IsSerialKind(int kind) {
    return kind == kLinkCom1 || kind == kLinkCom2 || kind == kLinkCom3;
}
// COM3 is in both groups: it needs the serial set-up, but its bytes pass through the in- and
// out-buffers like those of the network kinds.
bool IsBufferedKind(int kind) {
    return kind == kLinkLibrary || kind == kLinkEthernet || kind == kLinkCom3 || kind == kLinkD2xx;
}

// Serial time-outs: gap between two bytes, and per byte plus a constant for a whole transfer.
constexpr int kReadIntervalMs = 100;
// With 11 bits on the wire per byte (start, 8 data, 2 stop), 115200 baud carries about 10 bytes in
// a millisecond, so this leaves roughly ten times the pure transfer time.
constexpr int kPerByteMs = 1;
constexpr int kTotalConstantMs = 10;
std::atomic<int> g_answerSlackMs{0};
// Used by Read alone; RawWrite and ReadCom3 keep the fixed constant whatever is set here.
std::atomic<int> g_silentReadMs{kTotalConstantMs};

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as "wait for ever". Part milliseconds are
// cut off, so 0.7 ms left counts as 0.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The exports of the radar link library that the port binds.
using DlvInit2Fn = int32_t (*)(void (*)(void *));
using DlvUnInitFn = void (*)();
using PlbGetParamFn = bool (*)(int32_t, int32_t, int32_t *);
using PlbSetParamFn = bool (*)(int32_t, int32_t, int32_t);
using PlbStopFn = void (*)();
using PlbStartFn = int32_t (*)();

} // namespace

std::string ProtocolLogPath() {
    return JoinPath(PrivateTempDir(), "SerPortProtocol.log");
}

// Besides loading the adapter settings, this hands the receive path pointers to the port's own
// clock flags and window. A port built later replaces them, which is why the destructor checks
// whose they are.
CSerPort::CSerPort() : m_pszPortName(LoadString(kNameNotOpen)) {
    m_bAdapterAutoconfig = GetProfileInt(kCommSection, "AdapterAutoconfig", 0) != 0;
    m_nCurAdapterNum = GetProfileInt(kCommSection, "CurAdapterNum", 0);
    m_nAdapterIndex = static_cast<uint32_t>(GetProfileInt(kCommSection, "AdapterIndex", 0));
    auto &rs = ReceiveState();
    std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
    rs.ClockSyncTried = &m_bClockSyncTried;
    rs.ClockSet = &m_bClockSet;
    rs.GpsWnd = &m_hGpsWnd;
}

// Close still needs a whole object, so the pointers in the receive state are withdrawn last, under
// the same lock that published them.
CSerPort::~CSerPort() {
    m_bLogOn = false;
    Close();
    FreeD2xx();
    auto &rs = ReceiveState();
    std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
    // The receive path must not reach into a port that is gone.
    if (rs.GpsWnd == &m_hGpsWnd) {
        rs.ClockSyncTried = nullptr;
        rs.ClockSet = nullptr;
        rs.GpsWnd = nullptr;
    }
}

// Passing 0 means "take the current errno", which holds only if no other call has changed it since
// the failure.
void CSerPort::ShowSystemError(const std::string &prefix, int error) {
    if (error == 0)
        error = errno;
    ShowMessage(prefix + ErrnoText(error), ErrorCaption(), MsgIcon::Information);
}

// Starts an empty log each time, as "wb" truncates the old one. If the file can't be created,
// logging is switched off, so the user is told once and not at each transfer.
bool CSerPort::OpenProtocolLog() {
    if (m_pLog) {
        std::fclose(m_pLog);
        m_pLog = nullptr;
    }
    if (!m_bLogOn)
        return false;
    m_logPath = ProtocolLogPath();
    m_pLog = std::fopen(m_logPath.c_str(), "wb");
    if (!m_pLog) {
        // Kept aside before the string table is read, since that may change errno.
        const int err = errno;
        m_bLogOn = false;
        ShowSystemError(LoadString(72850), err);
        return false;
    }
    return true;
}

void CSerPort::Log(const char *tag, const void *data, int n) {
    if (!m_bLogOn || !m_pLog)
        return;
    std::fputs(tag, m_pLog);
    if (data && n > 0)
        std::fwrite(data, 1, std::size_t(n), m_pLog);
    // Flushed after each record, so that what was logged reaches the file even if the process dies
    // in the next exchange.
    std::fflush(m_pLog);
}

void CSerPort::LogRead(const void *data, int n) {
    if (!m_bLogOn || n <= 0)
        return;
    // Long reads are logged as a count in text: 63 bytes appear in full, 64 as "64 bytes read".
    if (n > 63) {
        const std::string t = StrFormat("%d bytes read", n);
        Log("RP>", t.data(), int(t.size()));
    } else {
        Log("RP>", data, n);
    }
}

void CSerPort::LogCount(const char *tag, int count) {
    if (!m_bLogOn || !m_pLog)
        return;
    // Low byte first on every machine: a count of 300 (0x12C) is logged as 2C 01 00 00.
    const uint8_t le[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    Log(tag, le, 4);
}

int CSerPort::Open() {
    m_nBlockLength = GetProfileInt(kCommSection, "BlockLength", 1);
    PortChoice choice = LoadPortChoice();
    Close();
    m_strDevice.clear();
    OpenProtocolLog();

    std::lock_guard<std::recursive_mutex> lk(m_csPort);
    auto &rs = ReceiveState();
    rs.BlockCount = m_nBlockLength;

    bool first = true;
    int kind = kLinkNotOpen;
    while (kind == kLinkNotOpen) {
        // The stored choice gets one silent try. After a failure, or with no stored kind, the
        // chooser is asked on each round, and a missing or cancelled chooser is what ends the loop
        // in simulation.
        if (!first || choice.kind < 0) {
            IPortChooser *chooser = PortChooser();
            if (!chooser || !chooser->Choose(choice)) {
                kind = kLinkSimulation;
                break;
            }
        }
        first = false;
        m_nRadarIP = choice.radarIP;
        m_nRadarPort = htons(static_cast<uint16_t>(choice.radarUdpPort));
        m_nProgramPort = htons(static_cast<uint16_t>(choice.programUdpPort));
        m_bShowTransport = choice.showTransport;
        m_bAdapterAutoconfig = choice.adapterAutoconfig;
        m_nCurAdapterNum = choice.adapterNum;
        m_bReportDevice = false;
        // Set before the attempt; Close has left the "not open" name, and simulation overwrites
        // this one below.
        m_pszPortName = KindName(choice.kind);

        switch (choice.kind) {
        case kLinkCom1:
        case kLinkCom2:
        case kLinkCom3:
            if (OpenSerial(choice.kind))
                kind = choice.kind;
            break;
        case kLinkEthernet:
            // Any failure of the transport set-up ends in simulation.
            kind = kLinkSimulation;
            if (OpenEthernet()) {
                kind = kLinkEthernet;
                const uint32_t ip = m_nRadarIP;
                // The address is held with its first number in the high byte: 0x0A0000C8 gives
                // 10.0.0.200.
                m_strDevice = StrFormat("%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
            }
            break;
        case kLinkD2xx:
            if (OpenD2xx())
                kind = kLinkD2xx;
            break;
        default:
            if (OpenLibraryLink())
                kind = kLinkLibrary;
            break;
        }
    }

    if (kind != kLinkSimulation) {
        m_bSimulation = false;
        // A device that opens but refuses its settings leads straight to simulation; the chooser
        // comes back only when the open itself fails.
        if (IsSerialKind(kind) && !ConfigureSerial(kind)) {
            CloseSerialDevice(m_hPort);
            m_hPort = -1;
            kind = kLinkSimulation;
        }
    }
    if (kind == kLinkSimulation) {
        m_bSimulation = true;
        m_pszPortName = LoadString(kNameSimulation);
        CloseSerialDevice(m_hPort);
        m_hPort = -1;
    } else {
        // Close clears both flags again, so they are true only while a real link is up.
        m_bReady[0] = m_bReady[1] = true;
    }
    m_nKind = kind;
    return kind;
}

bool CSerPort::OpenSerial(int kind, bool quiet) {
    // The enum value of COM3 is 4, while the path is looked up by port number; for COM1 and COM2
    // the two are equal.
    const int com = kind == kLinkCom3 ? 3 : kind;
    const std::string path = SerialDevicePath(com);
    m_strDevice = path;
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
    // EAGAIN instead of blocking, on which RawRead and RawWrite rely. O_NOCTTY stops the line from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Said once per attempt; the chooser comes next.
        if (!quiet)
            ShowMessage(SerialOpenErrorText(path, errno), ErrorCaption(), MsgIcon::Error);
        return false;
    }
    // Exclusive, as the Windows port is: another holder of the lock makes the open fail.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (!quiet)
            ShowMessage(SerialOpenErrorText(path, EBUSY), ErrorCaption(), MsgIcon::Error);
        return false;
    }
    ::ioctl(fd, TIOCEXCL); // not every device takes it
    // Stored only once the lock is held, so a failed open leaves m_hPort as it was and the
    // descriptor already closed.
    m_hPort = fd;
    m_nLineError = 0;
    return true;
}

bool CSerPort::ConfigureSerial(int kind, bool quiet) {
    termios tio{};
    if (::tcgetattr(m_hPort, &tio) != 0) {
        if (!quiet)
            ShowSystemError(LoadString(72851), errno);
        return false;
    }
    // 115200 baud, byte-transparent, 8 data bits, no parity, 2 stop bits, no flow control.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    // With both at 0 a read returns at once with what is there; all waiting is done by poll, which
    // can keep the deadlines.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(m_hPort, TCSANOW, &tio) != 0) {
        if (!quiet)
            ShowSystemError(LoadString(72852), errno);
        return false;
    }
    // DTR on, RTS off; a pseudo-terminal refuses both, which is no reason to fail.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(m_hPort, TIOCMBIS, &dtr);
    ::ioctl(m_hPort, TIOCMBIC, &rts);
    // The time-outs are kept by Read and Write themselves (poll), so nothing can fail here.
    if (kind == kLinkCom1 || kind == kLinkCom2) {
        ::ioctl(m_hPort, TIOCCBRK);
        // Drops stale bytes from before the set-up. The flush stands first in the condition so
        // that it runs in quiet mode too, and its failure is reported without failing the set-up.
        if (::tcflush(m_hPort, TCIOFLUSH) != 0 && !quiet)
            ShowSystemError(LoadString(72853), errno);
    }
    return true;
}

// Keeps the first failure only: the exchange succeeds just while the field is 0, so follow-up
// errors don't hide the cause. An err of 0 becomes EIO, because 0 means that the line holds.
void CSerPort::LoseLine(int err) {
    int none = 0;
    m_nLineError.compare_exchange_strong(none, err ? err : EIO);
}

std::string CSerPort::LineErrorText() const {
    const int err = m_nLineError.load();
    if (!err)
        return {};
    // A hung-up line reads as an input/output error, which is no disk's.
    return StrFormat(LoadString(72278).c_str(), m_strDevice.c_str(),
                     (err == EIO ? LoadString(72828) : ErrnoText(err)).c_str());
}

// Works from m_nKind, so it needs a serial link that Open set up and Close has not ended. A failed
// try keeps the kind, and the owner can simply call it again.
bool CSerPort::ReopenLine() {
    std::lock_guard<std::recursive_mutex> lk(m_csPort);
    if (!IsSerialKind(m_nKind))
        return false;
    if (m_hPort >= 0) {
        CloseSerialDevice(m_hPort);
        m_hPort = -1;
    }
    m_nLineError = EIO; // until the device is open and set up again
    if (!OpenSerial(m_nKind, true))
        return false;
    if (!ConfigureSerial(m_nKind, true)) {
        CloseSerialDevice(m_hPort);
        m_hPort = -1;
        // OpenSerial cleared the error on success, so it has to be set again when the settings
        // fail.
        m_nLineError = EIO;
        return false;
    }
    m_nLineError = 0;
    return true;
}

bool CSerPort::OpenLibraryLink() {
    m_pszPortName = kNameLibrary;
    // RTLD_NOW resolves every symbol here, so an incomplete library fails at the load and not in
    // the middle of an exchange.
    void *lib = ::dlopen(JoinPath(ProgramDir(), "libPulsebridge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    const char *loadError = lib ? nullptr : ::dlerror();
    // Copied at once, because the text dlerror returns may be overwritten by a later dl call.
    const std::string why = loadError ? loadError : "";
    std::FILE *ini = std::fopen(ReadIniPath("DlvOptions.ini").c_str(), "rb");
    if (!ini) {
        if (lib)
            ::dlclose(lib);
        ShowMessage("No file DlvOptions.ini\r\nSetup Ethernet options");
        return false;
    }
    // The radar's address names the device in what the operator is told.
    char line[256];
    while (std::fgets(line, sizeof line, ini))
        if (std::strncmp(line, "Ip radar =", 10) == 0)
            m_strDevice = TrimBlanks(line + 10);
    std::fclose(ini);
    // Why the link cannot start is said: the chooser comes next.
    if (!lib) {
        ShowMessage(LoadString(72279) + JoinPath(ProgramDir(), "libPulsebridge.so") +
                        (why.empty() ? std::string() : ": " + why),
                    ErrorCaption(), MsgIcon::Error);
        return false;
    }
    auto init = reinterpret_cast<DlvInit2Fn>(::dlsym(lib, "DlvInit2"));
    auto uninit = reinterpret_cast<DlvUnInitFn>(::dlsym(lib, "DlvUnInit"));
    if (!init || !uninit) {
        ::dlclose(lib);
        ShowMessage(StrFormat(LoadString(72280).c_str(), JoinPath(ProgramDir(), "libPulsebridge.so").c_str()),
                    ErrorCaption(), MsgIcon::Error);
        return false;
    }
    auto &rs = ReceiveState();
    // Cells first: the library's thread may deliver a record before DlvInit2 returns.
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        std::memset(rs.SendBuffer, 0, sizeof rs.SendBuffer);
    }
    AllocChannelBuffers();
    // From here on Close unloads the library; the failure paths above had to do it themselves.
    m_hLibrary = lib;
    m_pfnUnInit = uninit;
    // The parameter calls are looked up, not required: without them the
    // radar commands fail as on a link that is not started.
    m_pfnGetParam = ::dlsym(lib, "PLBRGetParami");
    m_pfnSetParam = ::dlsym(lib, "PLBRSetParami");
    m_pfnStopStream = ::dlsym(lib, "StopDataReceivingTimeContinues");
    m_pfnStartStream = ::dlsym(lib, "StartDataReceivingTimeContinues");
    // A new link counts as running, so LibraryResumeStream does nothing until LibraryStopStream
    // has been called.
    m_bLibraryStreamStopped = false;
    init(&OnRadarData);
    rs.AnswerDataEvent.Set();
    rs.AnswerEvent.Set();
    return true;
}

bool CSerPort::LibraryGetParam(int param, int channel, int *value) {
    if (!m_hLibrary || !m_pfnGetParam || !value)
        return false;
    // Received in a local, so the caller's value stays untouched when the call fails.
    int32_t v = 0;
    if (!reinterpret_cast<PlbGetParamFn>(m_pfnGetParam)(param, channel, &v))
        return false;
    *value = v;
    return true;
}

bool CSerPort::LibrarySetParam(int param, int channel, int value) {
    if (!m_hLibrary || !m_pfnSetParam)
        return false;
    return reinterpret_cast<PlbSetParamFn>(m_pfnSetParam)(param, channel, value);
}

bool CSerPort::LibraryStopStream() {
    if (!m_hLibrary || !m_pfnStopStream)
        return false;
    reinterpret_cast<PlbStopFn>(m_pfnStopStream)();
    m_bLibraryStreamStopped = true;
    return true;
}

bool CSerPort::LibraryResumeStream() {
    // The exchange comes last, so the flag is not used up on a link without a start call, and of
    // two callers at once only one restarts the stream.
    if (!m_hLibrary || !m_pfnStartStream || !m_bLibraryStreamStopped.exchange(false))
        return false;
    reinterpret_cast<PlbStartFn>(m_pfnStartStream)();
    return true;
}

// Takes no lock itself. The branches exclude each other because one object holds one link; the log
// is closed whichever applies, even with no link open.
bool CSerPort::Close() {
    FreeChannelBuffers();
    bool closed = true;
    if (m_bEthernetOpen) {
        CloseEthernet();
    } else if (m_hLibrary) {
        if (m_pfnUnInit)
            m_pfnUnInit();
        ::dlclose(m_hLibrary);
        m_hLibrary = nullptr;
        m_pfnUnInit = nullptr;
        m_pfnGetParam = m_pfnSetParam = m_pfnStopStream = m_pfnStartStream = nullptr;
    } else if (m_bD2xxOpen) {
        CloseD2xx();
    } else if (m_hPort >= 0) {
        if (m_nKind == kLinkCom1 || m_nKind == kLinkCom2)
            ::tcflush(m_hPort, TCIOFLUSH);
        // The exclusive mode outlives this descriptor while anyone else holds the device.
        ::ioctl(m_hPort, TIOCNXCL);
        // EINTR counts as closed: Linux has released the descriptor by then, and a second close
        // could hit one that another thread has just been given.
        if (::close(m_hPort) != 0 && errno != EINTR) {
            ShowSystemError(LoadString(72854), errno);
            closed = false;
        }
    }
    if (closed) {
        m_hPort = -1;
        m_nLineError = 0;
        m_nKind = kLinkNotOpen;
        m_pszPortName = LoadString(kNameNotOpen);
        m_bReady[0] = m_bReady[1] = false;
    }
    if (m_pLog) {
        std::fclose(m_pLog);
        m_pLog = nullptr;
    }
    return m_hPort < 0;
}

// Returns the count, which may be short after a time-out, or -1 - got when the line is lost: -1
// with nothing read, -6 after 5 bytes. The offset keeps a loss negative even at 0 bytes.
int CSerPort::RawRead(uint8_t *buffer, int n, int totalMs) {
    if (m_hPort < 0 || n <= 0)
        return 0;
    if (m_nLineError)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    int got = 0;
    while (got < n) {
        // The first byte may use the whole time; after it, each gap is capped as well. With 500 ms
        // in all and a first byte at 30 ms, the next wait is 100 ms, not 470.
        int wait = MsLeft(deadline);
        if (got > 0)
            wait = std::min(wait, kReadIntervalMs);
        // Even when the time ran out (a thread kept from running past its
        // deadline), bytes already on the line are taken, as a serial
        // driver's read returns what its buffer holds.
        pollfd p{m_hPort, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            LoseLine(errno);
            return -1 - got;
        }
        if (r == 0) {
            if (got > 0 || wait <= 0)
                break; // the gap between two bytes, or the time, ran out
            continue;
        }
        // A hang-up with data still waiting is not yet a loss: the remaining bytes are read first
        // and the next round sees the hang-up.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
            LoseLine(EIO); // the other end of the line is gone
            return -1 - got;
        }
        const ssize_t k = ::read(m_hPort, buffer + got, std::size_t(n - got));
        if (k > 0) {
            got += int(k);
        } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
            LoseLine(errno);
            return -1 - got;
        } else if (k == 0) {
            // End of file with a hang-up: a terminal whose other end is gone.
            if (p.revents & (POLLHUP | POLLERR)) {
                LoseLine(EIO);
                return -1 - got;
            }
            break;
        }
    }
    return got;
}

int CSerPort::RawWrite(const uint8_t *buffer, int n) {
    if (m_hPort < 0 || n <= 0)
        return 0;
    if (m_nLineError)
        return -1;
    // 100 bytes get 100 * 1 + 10 = 110 ms. When that runs out the short count is returned, and the
    // line is not marked as lost.
    const auto deadline = Clock::now() + std::chrono::milliseconds(n * kPerByteMs + kTotalConstantMs);
    int done = 0;
    while (done < n) {
        const ssize_t k = ::write(m_hPort, buffer + done, std::size_t(n - done));
        if (k > 0) {
            done += int(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR) {
            LoseLine(errno);
            return -1 - done;
        }
        const int wait = MsLeft(deadline);
        if (wait <= 0)
            break;
        pollfd p{m_hPort, POLLOUT, 0};
        ::poll(&p, 1, wait);
    }
    return done;
}

int CSerPort::ReadLine(void *buffer, int n, int totalMs) {
    const int r = RawRead(static_cast<uint8_t *>(buffer), n, totalMs);
    // Undoes RawRead's offset, so bytes that came before a loss still count: -6 becomes 5. The
    // loss itself shows only in LineError.
    return r < 0 ? -1 - r : r;
}

void CSerPort::SetAnswerSlack(int ms) {
    g_answerSlackMs = std::max(ms, 0);
}

int CSerPort::AnswerSlack() {
    return g_answerSlackMs;
}

void CSerPort::SetSilentReadMs(int ms) {
    g_silentReadMs = std::max(ms, 0);
}

void CSerPort::WaitAnswerStart() {
    const int slack = g_answerSlackMs;
    if (slack <= 0 || m_hPort < 0 || (m_nKind != kLinkCom1 && m_nKind != kLinkCom2))
        return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(slack);
    // Waits in slices of at most 20 ms, so that a stop command or a slack set back to 0 takes
    // effect soon. No byte is consumed; the read that follows finds it.
    for (int wait; !m_bSuspended && g_answerSlackMs > 0 && (wait = MsLeft(deadline)) > 0;) {
        pollfd p{m_hPort, POLLIN, 0};
        const int r = ::poll(&p, 1, std::min(wait, 20));
        if (r > 0 || (r < 0 && errno != EINTR))
            return;
    }
}

void CSerPort::PurgeSerial() {
    if (m_hPort >= 0)
        ::tcflush(m_hPort, TCIOFLUSH);
}

void CSerPort::PurgeInput() {
    if (m_hPort >= 0)
        ::tcflush(m_hPort, TCIFLUSH);
}

int CSerPort::Read(void *buffer, int n) {
    if (n <= 0 || !buffer)
        return 0;
    if (m_nKind == kLinkCom1 || m_nKind == kLinkCom2) {
        // Asking for 64 bytes on a silent line costs 64 + 10 = 74 ms at the default setting.
        const int r = RawRead(static_cast<uint8_t *>(buffer), n, n * kPerByteMs + g_silentReadMs);
        if (r < 0) {
            // A lost line is a state the owner shows once, not a box per call.
            if (!m_nLineError)
                ShowSystemError(LoadString(72855), errno);
            // A loss after 5 bytes gives -5, but a loss with none gives 0, the same as a silent
            // line; LineError tells them apart.
            return r + 1; // the negated count
        }
        LogRead(buffer, r);
        return r;
    }
    // All or nothing: with 10 bytes received and 8 taken, a request for 4 returns 0 and leaves the
    // position at 8, so the last 2 can still be read.
    if (IsBufferedKind(m_nKind)) {
        // Only what the receive brought in; the rest of the buffer is no answer.
        if (m_nInPos + unsigned(n) > unsigned(m_nInLen))
            return 0;
        std::memcpy(buffer, m_InBuf + m_nInPos, std::size_t(n));
        m_nInPos += unsigned(n);
        LogRead(buffer, n);
        return n;
    }
    return 0;
}

int CSerPort::Write(const void *buffer, int n) {
    if (n <= 0 || !buffer)
        return 0;
    if (m_nKind == kLinkCom1 || m_nKind == kLinkCom2) {
        Log("WP>", buffer, n);
        const int r = RawWrite(static_cast<const uint8_t *>(buffer), n);
        if (r < 0) {
            if (!m_nLineError)
                ShowSystemError(LoadString(72856), errno);
            return r + 1;
        }
        return r;
    }
    if (IsBufferedKind(m_nKind)) {
        // A piece that doesn't fit drops the whole pending request, so no cut frame stays behind:
        // with 4000 bytes waiting, 100 more would make 4100, above 4096.
        if (m_nOutLen + n > kBufferSize) {
            m_nOutLen = 0;
            return 0;
        }
        Log("WP>", buffer, n);
        std::memcpy(m_OutBuf + m_nOutLen, buffer, std::size_t(n));
        m_nOutLen += n;
        return n;
    }
    return 0;
}

int CSerPort::WritePieces(std::initializer_list<std::pair<const void *, int>> pieces) {
    // The buffered kinds collect the pieces in m_OutBuf anyway, so separate writes leave no gap on
    // the line.
    if (m_nKind != kLinkCom1 && m_nKind != kLinkCom2) {
        int sent = 0;
        for (const auto &[data, n] : pieces)
            sent += Write(data, n);
        return sent;
    }
    std::vector<uint8_t> frame;
    for (const auto &[data, n] : pieces) {
        if (n <= 0 || !data)
            continue;
        Log("WP>", data, n);
        frame.insert(frame.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + n);
    }
    if (frame.empty())
        return 0;
    // The time allowed follows the joined length: pieces of 4 and 60 bytes share 74 ms.
    const int r = RawWrite(frame.data(), int(frame.size()));
    if (r < 0) {
        if (!m_nLineError)
            ShowSystemError(LoadString(72856), errno);
        return r + 1;
    }
    return r;
}

bool CSerPort::WriteCom3(int n) {
    if (m_hPort < 0)
        return false;
    // n is the length on the wire and may differ from what was written: with 10 bytes pending, 12
    // sends two zeros after them, while 8 leaves the last two unsent and they are dropped below.
    n = std::clamp(n, 0, kBufferSize);
    // Bytes past what the device layer wrote go out as zeros (the request's pad byte).
    if (n > m_nOutLen)
        std::memset(m_OutBuf + m_nOutLen, 0, std::size_t(n - m_nOutLen));
    const int r = RawWrite(m_OutBuf, n);
    LogCount("C3W>", r > 0 ? r : 0);
    // Clears the longer of the two lengths, so nothing of this request can show up in the next
    // one.
    std::memset(m_OutBuf, 0, std::size_t(std::max(n, m_nOutLen)));
    m_nOutLen = 0;
    return r > 0;
}

bool CSerPort::ReadCom3(int n, int timeoutMs) {
    // Emptied before anything can fail, so after a failed receive Read returns 0 and not bytes of
    // an earlier answer.
    std::memset(m_InBuf, 0, sizeof m_InBuf);
    m_nInPos = 0;
    m_nInLen = 0;
    if (m_hPort < 0)
        return false;
    n = std::clamp(n, 0, kBufferSize);
    // A negative time-out means the usual constant: 200 bytes get 210 ms by default, but exactly
    // 200 ms when 0 is passed.
    const int total = n * kPerByteMs + (timeoutMs < 0 ? kTotalConstantMs : timeoutMs);
    int r = RawRead(m_InBuf, n, total);
    if (r < 0)
        r = -1 - r;
    // Bytes that arrived before a lost line are kept and can be read; the result is false only
    // when none came.
    m_nInLen = r;
    LogCount("C3R>", r);
    return r > 0;
}

bool CSerPort::WriteHidReports(int, int) {
    return false;
}

} // namespace dlv
