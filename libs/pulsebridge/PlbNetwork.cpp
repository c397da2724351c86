/*
 * Runs the UDP link to a radar. StartNetwork resets the shared state in g_net, opens the socket
 * and starts the watchdog and connection threads; the connection thread then starts the receive,
 * request or simulator thread as the mode needs. The receive thread puts a datagram into a
 * one-slot mailbox while an answer is expected and otherwise parses it as trace data, then sets
 * rxFlag and wakes the waiters. The procedures send a request, wait on the mailbox or on rxFlag,
 * and resend when nothing comes. StopNetwork ends the receive thread last, because the power-off
 * request still needs its answer.
 */
#include "PlbNetwork.h"

#include "PlbLogFile.h"

#include "PlbLink.h"
#include "PlbLog.h"
#include "PlbMessages.h"
#include "PlbStrings.h"
#include "FileUtil.h"
#include "NumText.h"
#include "Paths.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace plb {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by all threads of the link. Single values are atomics; data that must change
// together has its own mutex. A run must be stopped before the next one starts, since StartNetwork
// resets these fields in place.
struct Net {
    std::atomic<uint32_t> pcAddress{0}, radarAddress{0}; // network byte order
    std::atomic<int32_t> pcPort{0}, radarPort{0};
    std::atomic<int> mode{0};
    // Not owned: the caller's array given to StartNetwork. ParameterProcedure writes to it, so it
    // must stay valid while the network runs. It may be null, and then that procedure does
    // nothing.
    PlbChannelRecord* records = nullptr;

    // Guards bindAddress, destination and peerPort.
    std::mutex addrMutex;
    sockaddr_in bindAddress{};
    sockaddr_in destination{};
    // The radar's port once it has answered: a second sender on the radar's
    // address is somebody else. 0 until the first answer.
    uint16_t peerPort = 0;

    std::atomic<int> fd{-1};
    // Set by the receive thread on a receive error or an empty datagram. From then on SendRaw
    // drops its data, until SetupSocket clears the flag.
    std::atomic<bool> socketDead{false};

    // Guards the bytes below. The slot holds one answer, a newer one overwrites it, and length 0
    // means empty.
    std::mutex mailboxMutex;
    uint8_t mailbox[kReceiveBuffer];
    std::atomic<int> mailboxLength{0};

    // Only zero or non-zero matters to the receive thread: non-zero sends datagrams to the
    // mailbox, zero lets them reach the trace parser once traceFlag is set.
    std::atomic<int> expectedAnswer{0};
    // rxFlag reports an accepted datagram to WaitRx. checkPending makes the next datagram count as
    // the answer to a check, whatever it contains. silenceCheck marks that the watchdog has found
    // silence, and linkAlive that a check was answered.
    std::atomic<bool> traceFlag{false}, rxFlag{false}, checkPending{false}, silenceCheck{false},
        linkAlive{false}, socketsReady{false}, networkStarted{false};
    // Counts parser calls since the last full watchdog tick, so a datagram holding three answers
    // adds 3. Mailbox and check answers do not count.
    std::atomic<int> datagramCount{0};

    std::atomic<bool> watchdogArmed{false};
    std::atomic<int64_t> nextTickMs{0};

    // stopThreads ends the procedures and worker loops; stopReceive the receive thread.
    std::atomic<bool> stopThreads{false}, stopReceive{false};
    std::mutex waitMutex;
    std::condition_variable wake;

    std::thread connection, receive, request, simulator, watchdog;
};

// Never destroyed: a host that exits without DlvUnInit must not meet a
// joinable thread in a static destructor.
Net& g_net = *new Net;
NetTimings g_timings;
std::mutex g_hookMutex;
SendHook g_hook;
std::atomic<NetworkDialog> g_networkDialog{nullptr};

// The flags are set before this lock is taken. A waiter therefore either sees the new value when
// it tests its condition or is already asleep when the notification comes; without the lock a wake
// could fall between the two.
void Notify() {
    std::lock_guard lock(g_net.waitMutex);
    g_net.wake.notify_all();
}

// Waits up to ms for done(); returns early when the threads are told to stop
// (unless the wait belongs to the stop itself).
template <class Pred> bool WaitFor(int ms, Pred done, bool interruptible = true) {
    std::unique_lock lock(g_net.waitMutex);
    // A stop also satisfies the inner condition, so done() is asked again: the result is true only
    // when the awaited event really happened.
    return g_net.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return done() || (interruptible && g_net.stopThreads.load());
    }) && done();
}

bool Stopping() { return g_net.stopThreads.load(); }
void Pause(int ms) { WaitFor(ms, [] { return false; }); }
// Does not clear rxFlag. A caller that needs the answer to its own request clears the flag before
// sending, or an earlier datagram ends the wait at once.
bool WaitRx(int ms, bool interruptible = true) {
    return WaitFor(ms, [] { return g_net.rxFlag.load(); }, interruptible);
}

void ClearMailbox() { g_net.mailboxLength = 0; }

// Takes the last answer out of the mailbox.
std::vector<uint8_t> TakeMailbox() {
    std::lock_guard lock(g_net.mailboxMutex);
    // Reading and zeroing the length in one step under the lock empties the slot. With no answer
    // the vector is empty, so the parsers that get it must accept length 0.
    int n = g_net.mailboxLength.exchange(0);
    return std::vector<uint8_t>(g_net.mailbox, g_net.mailbox + n);
}

bool WaitMailbox(int ms) {
    return WaitFor(ms, [] { return g_net.mailboxLength.load() > 0; });
}

// The destination is copied first, so addrMutex is not held during the hook or the send, and the
// receive thread can change the destination meanwhile.
void SendRaw(const uint8_t* data, int length) {
    sockaddr_in to;
    {
        std::lock_guard lock(g_net.addrMutex);
        to = g_net.destination;
    }
    {
        std::lock_guard lock(g_hookMutex);
        // The hook comes before the socket test, so it sees datagrams even when no socket is open.
        // It runs under g_hookMutex and must not call SetSendHook or send through this code
        // itself.
        if (g_hook && g_hook(to, data, length))
            return;
    }
    int fd = g_net.fd.load();
    if (fd < 0 || g_net.socketDead.load())
        return;
    // Send errors are ignored: the procedures resend on their own.
    (void)::sendto(fd, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

using Builder = int32_t (*)(unsigned char*, int32_t*);

// Builds a request, logs its line and sends it; false when the build failed.
bool SendRequest(Builder build, unsigned logId) {
    uint8_t buf[256];
    int32_t len = sizeof buf;
    if (build(buf, &len) != 0)
        return false;
    Log(logId);
    SendRaw(buf, len);
    return true;
}

bool SendChangeChannel(int j) {
    uint8_t buf[64];
    int32_t len = sizeof buf;
    // The channel index goes in zero-based here, while BuildTraceRequest10 is given j + 1.
    if (ChangeChannelMessage(buf, &len, j) != 0)
        return false;
    Log(str::kLogSentChannel11);
    SendRaw(buf, len);
    return true;
}

void ArmWatchdog() {
    if (g_net.watchdogArmed.load())
        return;
    // The tick time is stored before the flag, so the watchdog thread cannot see itself armed with
    // an old time and tick at once. If it is already armed, the running interval is kept.
    g_net.nextTickMs = SteadyMs() + g_timings.watchdogMs;
    g_net.watchdogArmed = true;
    Notify();
}

// Only disarms: the thread keeps running, and a tick already under way goes on.
void KillWatchdog() { g_net.watchdogArmed = false; }

void SetDestinationAddress(uint32_t addr) {
    std::lock_guard lock(g_net.addrMutex);
    g_net.destination.sin_addr.s_addr = addr;
}

int ChannelLoopCount() {
    // The result is used as an index limit for the records and the acknowledged flags, so a count
    // outside 0..kChannelRecords must not get through.
    return std::clamp<int>(Records()[0].channelCount, 0, kChannelRecords);
}

// ---- socket ----

bool ReadAddresses(int mode) {
    // Mode 2 takes its addresses from the binary file, the modes listed below from the ini file.
    // The others keep what is already in g_net.
    if (mode == 2)
        return ReadEthernetOptions();
    switch (mode) {
    case 4: case 5: case 7: case 12: case 13: case 15: case 18: case 20: case 21: case 25:
        return ReadDlvOptions();
    default:
        return true;
    }
}

void LogBindError(int err, const sockaddr_in& a) {
    const int port = g_net.pcPort.load();
    // The address is in network byte order, so b[0] to b[3] are the dotted parts from left to
    // right on any host.
    const auto* b = reinterpret_cast<const uint8_t*>(&a.sin_addr.s_addr);
    switch (err) {
    case EACCES:
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogBindAccess).c_str(), port, port, err));
        break;
    case EADDRINUSE:
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogBindInUse).c_str(), b[0], b[1], b[2], b[3], port, err));
        break;
    case EINVAL:
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogBindInvalid).c_str(), b[0], b[1], b[2], b[3], port, err));
        break;
    case EADDRNOTAVAIL:
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogBindNotAvail).c_str(), b[0], b[1], b[2], b[3], port, err));
        break;
    default:
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogBindOther).c_str(), port, err));
        break;
    }
}

int SetupSocket() {
    // Read again on each attempt, so the retries of ConnectionThread pick up a file that was
    // corrected meanwhile.
    ReadAddresses(g_net.mode.load());
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogText(dlv::StrFormat(dlv::LoadString(str::kLogNoSocket).c_str(), errno));
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = g_net.pcAddress.load();
    // The configured number goes into the port field as it is: the radars
    // expect the two bytes swapped on the wire.
    uint16_t field = uint16_t(g_net.pcPort.load());
    // A configured 0 selects the default. On a little-endian host 0xB105 is stored as the bytes 05
    // B1, which the network reads as port 0x05B1, that is 1457.
    a.sin_port = field ? field : kDefaultPcPortField;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Saved before close, which may change errno.
        int err = errno;
        ::close(fd);
        LogBindError(err, a);
        return -1;
    }
    {
        std::lock_guard lock(g_net.addrMutex);
        g_net.bindAddress = a;
    }
    g_net.socketDead = false;
    g_net.fd = fd;
    g_net.socketsReady = true;
    return 1;
}

void CloseSocket() {
    int fd = g_net.fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    g_net.socketsReady = false;
}

// Sends to the current destination, which StartNetwork sets to the broadcast address. The system
// refuses a broadcast on a socket without SO_BROADCAST, so the option is set first.
void SendIpChange() {
    int fd = g_net.fd.load();
    int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    uint8_t d[kIpChangeSize];
    BuildIpChange(d);
    for (int i = 0; i < 5; ++i) {
        if (Flags().stopReconnect.load() || Stopping())
            break;
        SendRaw(d, sizeof d);
        Pause(50);
    }
    Log(str::kLogIpChangeSent);
    int size = 102400;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// ---- procedures ----

// 1 when the radar answered the check, 0 when stopped.
int IpChangeAndCheck() {
    Flags().stopReconnect = false;
    SetConnected(false);
    // ParameterProcedure arms it again once the radar has been set up.
    KillWatchdog();
    while (!Flags().stopReconnect.load() && !Stopping()) {
        SendIpChange();
        SetDestinationAddress(g_net.radarAddress.load());
        uint8_t buf[64];
        int32_t len = sizeof buf;
        if (TestMessage(buf, &len) != 0)
            return 0;
        Log(str::kLogSentCheck26);
        // Set before the send, so the receive thread takes the next datagram as the answer: it
        // drops the content and sets rxFlag, which ends the wait below.
        g_net.checkPending = true;
        SendRaw(buf, len);
        if (WaitRx(20))
            return 1;
    }
    return 0;
}

// The host (a parameter change) and the watchdog may both run the parameter
// procedure; two at once would answer each other's requests.
std::mutex g_procedureMutex;

// Sends the parameters of each channel in three passes, then asks for the continuous stream. Pass
// 2 derives autoOffset from the answer, and pass 3 sends again and marks the channel acknowledged.
// A silent channel costs 35 tries of 15 ms, about half a second, in each pass.
void ParameterProcedure() {
    std::lock_guard procedure(g_procedureMutex);
    if (!g_net.records)
        return;
    // Drops the offsets of an earlier run, so a channel without an answer in pass 2 ends with 0.
    for (int i = 0; i < kChannelRecords; ++i)
        g_net.records[i].autoOffset = 0;
    const int channels = ChannelLoopCount();
    for (int pass = 1; pass <= 3; ++pass) {
        for (int j = 0; j < channels; ++j) {
            bool acked = false;
            for (int tries = 0; tries < 35 && !Stopping(); ++tries) {
                // Keeps pass 2 from measuring an answer that was left over from pass 1.
                if (pass > 1)
                    ClearMailbox();
                g_net.expectedAnswer = 10;
                uint8_t buf[64];
                int32_t len = sizeof buf;
                if (BuildTraceRequest10(10, buf, &len, j + 1) != 0)
                    return;
                Log(str::kLogSentParams10);
                g_net.rxFlag = false;
                SendRaw(buf, len);
                if (WaitRx(15)) {
                    acked = true;
                    break;
                }
            }
            if (Stopping())
                return;
            if (!acked) {
                Log(str::kLogGaveUp);
                // One silent channel does not stop the others; it is tried again in the next pass.
                continue;
            }
            if (pass == 2) {
                std::vector<uint8_t> m = TakeMailbox();
                int r = FindFirstArrival(m.data(), int(m.size()));
                // With r = 205, 205 - 32 = 173 and 173 / 8 gives 21; a stepCode below 2 makes that
                // 168, so the remainder is lost. An r below 32, including a negative one, gives 0.
                int d = std::max(r - 32, 0) / 8;
                if (g_net.records[j].stepCode < 2)
                    d *= 8;
                g_net.records[j].autoOffset = d;
            } else if (pass == 3) {
                Flags().acknowledged[j] = true;
            }
        }
    }
    // Connected before the start is sent: the stream it begins brings traces
    // at once, and a change asked on seeing them must not be refused while
    // this thread waits for the start's answer.
    SetConnected(true);
    bool started = false;
    for (int tries = 0; tries < 35 && !Stopping(); ++tries) {
        // From here the stream belongs to the trace parser, no longer to the mailbox.
        g_net.expectedAnswer = 0;
        uint8_t buf[64];
        int32_t len = sizeof buf;
        if (TraceRequestMessage10(buf, &len) != 0)
            return;
        Log(str::kLogSentStart15);
        // A flag left from the last acknowledgement must not pass for this one.
        g_net.rxFlag = false;
        SendRaw(buf, len);
        if (WaitRx(30)) {
            // Ends the loop of ReconnectUntilStarted.
            Flags().started = true;
            started = true;
            break;
        }
    }
    if (!started && !Stopping())
        Log(str::kLogGaveUp);
    // Armed even if the start got no answer, so a later tick can check a silent radar.
    ArmWatchdog();
}

// The filter exchange of one channel: up to 35 identifications, each
// followed on success by up to 5 filter sends. True when a filter was taken.
bool IdentifyChannel() {
    for (int attempt = 0; attempt < 35 && !Stopping(); ++attempt) {
        g_net.expectedAnswer = 27;
        ClearMailbox();
        if (!SendRequest(InitMessage, str::kLogSentIdent27))
            return false;
        // The result is not needed: after a timeout the mailbox is empty and the parser decides on
        // length 0. The same holds for the filter answer below.
        WaitMailbox(50);
        std::vector<uint8_t> m = TakeMailbox();
        if (!InitAnswerMessage(m.data(), int(m.size())))
            continue;
        for (int k = 0; k < 5 && !Stopping(); ++k) {
            g_net.expectedAnswer = 2;
            ClearMailbox();
            if (!SendRequest(ParametersMessage, str::kLogSentFilter2))
                return false;
            WaitMailbox(50);
            std::vector<uint8_t> a = TakeMailbox();
            if (ParametersAnswerMessage(a.data(), int(a.size())) == 1)
                return true;
        }
    }
    if (!Stopping())
        Log(str::kLogGaveUp);
    return false;
}

void IdentificationProcedure() {
    bool answered = false;
    for (int request = 1; request <= 21 && !Stopping(); ++request) {
        g_net.expectedAnswer = 28;
        ClearMailbox();
        if (!SendRequest(ReInitMessage, str::kLogSentIdent28))
            return;
        // The last request is sent but not waited for. That leaves 20 waits of answerWaitMs, or
        // 200 s with the default of 10000.
        if (request == 21) {
            Log(str::kLogGaveUp);
            return;
        }
        WaitMailbox(g_timings.answerWaitMs);
        std::vector<uint8_t> m = TakeMailbox();
        if (ReInitAnswerMessage(m.data(), int(m.size()))) {
            answered = true;
            break;
        }
    }
    if (!answered)
        return;
    const int channels = ChannelLoopCount();
    int changeRequests = 0;
    for (int j = 0; j < channels && !Stopping(); ++j) {
        bool answeredChange = false;
        while (!answeredChange && !Stopping()) {
            g_net.expectedAnswer = 11;
            ClearMailbox();
            if (!SendChangeChannel(j))
                return;
            // The limit is shared by all channels, not counted per channel. The 41st request ends
            // the channel loop, but ParameterProcedure still runs.
            if (++changeRequests > 40) {
                Log(str::kLogGaveUp);
                j = channels;
                break;
            }
            // Any datagram that reaches the mailbox within 30 ms counts as the answer; its content
            // is not examined.
            answeredChange = WaitMailbox(30);
        }
        if (!answeredChange)
            break;
        ClearMailbox();
        IdentifyChannel();
    }
    ClearMailbox();
    ParameterProcedure();
}

// Runs on the connection thread at the start and on the watchdog thread after an unanswered check,
// and blocks that thread. A 0 from IpChangeAndCheck only begins another round; the loop ends when
// ParameterProcedure sets started or the threads are stopped.
void ReconnectUntilStarted() {
    Flags().started = false;
    while (!Flags().started.load() && !Stopping()) {
        if (IpChangeAndCheck())
            IdentificationProcedure();
    }
}

// ---- threads ----

void ReceiveThread() {
    static thread_local uint8_t buf[kReceiveBuffer];
    // Watches stopReceive, not stopThreads, because StopNetwork still waits for the power-off
    // answer after the other threads have ended.
    while (!g_net.stopReceive.load()) {
        int fd = g_net.fd.load();
        if (fd < 0 || g_net.socketDead.load()) {
            // Not interruptible: once stopThreads is set, an interruptible wait would return at
            // once and this loop would spin.
            WaitFor(20, [] { return g_net.stopReceive.load(); }, false);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 20 ms limit is also the longest time a stop goes unnoticed here.
        int pr = ::poll(&p, 1, 20);
        if (pr <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // With MSG_TRUNC the result is the full datagram length even if it exceeds buf, which lets
        // the size test below recognise a cut datagram.
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            g_net.socketDead = true;
            Log(str::kLogSocketError);
            return;
        }
        // Only the radar may talk to us: anything else is dropped unseen.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != g_net.radarAddress.load()) {
            if (PlbLink* link = Link())
                link->foreignDatagrams.fetch_add(1);
            continue;
        }
        {
            std::lock_guard lock(g_net.addrMutex);
            if (g_net.peerPort != 0 && from.sin_port != g_net.peerPort) {
                if (PlbLink* link = Link())
                    link->foreignDatagrams.fetch_add(1);
                continue;
            }
            g_net.peerPort = from.sin_port;
            // Later requests go to the address and port the radar really sent from, not to the
            // preset port.
            g_net.destination = from;
        }
        // The answer to a check only proves that the radar is there, so it is neither stored nor
        // parsed nor counted.
        if (g_net.checkPending.load()) {
            Log(str::kLogCheckAlive);
            g_net.linkAlive = true;
            g_net.checkPending = false;
            g_net.rxFlag = true;
            Notify();
            continue;
        }
        if (g_net.silenceCheck.exchange(false))
            Log(str::kLogDataAgain);
        g_net.checkPending = false;
        if (n == 0) {
            g_net.socketDead = true;
            Log(str::kLogEmptyDatagram);
            return;
        }
        // A datagram of exactly kReceiveBuffer bytes is dropped as well, so there is always at
        // least one spare byte after the data.
        if (n >= kReceiveBuffer)
            continue;
        const int len = int(n);
        if (g_net.expectedAnswer.load() != 0 || !g_net.traceFlag.load()) {
            std::lock_guard lock(g_net.mailboxMutex);
            std::memcpy(g_net.mailbox, buf, size_t(len));
            // Set under the lock after the copy, so TakeMailbox cannot pair the new length with
            // half-copied bytes.
            g_net.mailboxLength = len;
        } else if (!Flags().stopParsing.load()) {
            for (int pos = 0; pos < len;) {
                g_net.datagramCount.fetch_add(1);
                // One datagram may hold several answers, and each call returns the bytes it used.
                // With len 2000 and pos 1000, the call gets 1000 bytes of data and 9000 bytes of
                // room.
                int r = RecvRadarDataIn(buf + pos, len - pos, kReceiveBuffer - pos);
                // A result of 0 consumes nothing; stopping there keeps the loop finite.
                if (r <= 0)
                    break;
                pos += r;
            }
        }
        // Reached even when parsing is stopped or found nothing: for WaitRx any accepted datagram
        // is an answer.
        g_net.rxFlag = true;
        Notify();
    }
}

void SimulatorThread() {
    int kind = 0;
    auto last = Clock::now();
    while (!Stopping()) {
        Pause(10);
        auto now = Clock::now();
        int elapsed = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        // Moved on even without a link, so the time spent without one does not come back later as
        // a burst of traces.
        last = now;
        PlbLink* link = Link();
        if (!link)
            continue;
        // Makes about one trace per elapsed millisecond, less two: 10 ms give 8 traces, 2 ms or
        // less give none.
        for (int t = 0; t < elapsed - 2; ++t) {
            RadarTraceRecord rec{};
            // Gives 50, 100 or 150, so the three simulated channels show sines with periods of
            // about 314, 628 and 942 samples.
            const double d = 50.0 * (kind + 1);
            for (int i = 0; i < 512; ++i)
                rec.samples[i] = int16_t(std::trunc(16384.0 * std::sin(i / d)));
            rec.channelPosition = uint16_t(kind + 1);
            rec.rawChannel = uint16_t(kind);
            rec.sampleCount = 511;
            link->ring.AppendOrDrop(&rec);
            kind = (kind + 1) % 3;
        }
    }
}

void RequestThread() {
    const int mode = g_net.mode.load();
    int c = 0;
    while (!Stopping()) {
        g_net.expectedAnswer = 27;
        ClearMailbox();
        SendRequest(InitMessage, str::kLogSentIdent27);
        WaitMailbox(50);
        std::vector<uint8_t> m = TakeMailbox();
        // An unanswered identification does not raise c, so it is repeated until an answer comes
        // or the network stops.
        if (!InitAnswerMessage(m.data(), int(m.size())))
            continue;
        bool lastAccepted = false;
        const int channels = ChannelLoopCount();
        for (int j = 0; j < channels && !Stopping(); ++j) {
            g_net.expectedAnswer = 11;
            ClearMailbox();
            SendChangeChannel(j);
            if (++c > 40) {
                Log(str::kLogGaveUp);
                break;
            }
            // The answer to the change is thrown away before the identification, which needs the
            // mailbox for its own answers. lastAccepted tells about the last channel tried, not
            // about all of them.
            lastAccepted = WaitMailbox(30) && (ClearMailbox(), IdentifyChannel());
        }
        ++c;
        if (c >= 5 || lastAccepted)
            break;
    }
    if (Stopping())
        return;
    if (mode == 18) {
        SetChannelMask(255);
        SetConnected(true);
    }
    if (c == 5)
        return;
    SetConnected(true);
    // Together with expectedAnswer 0 this switches the receive thread from the mailbox to the
    // trace parser, so it comes before the first trace request.
    g_net.traceFlag = true;
    g_net.expectedAnswer = 0;
    ArmWatchdog();
    while (!Stopping()) {
        uint8_t buf[64];
        int32_t len = sizeof buf;
        int rc = mode == 18 ? BuildTraceRequest10(10, buf, &len, 0) : TraceRequestMessage(buf, &len);
        if (rc != 0) {
            Pause(5);
            continue;
        }
        g_net.rxFlag = false;
        SendRaw(buf, len);
        // The next request goes out as soon as something arrives, so the radar sets the pace; a
        // lost answer costs 500 ms.
        WaitRx(500);
    }
}

void ConnectionThread() {
    const int mode = g_net.mode.load();
    if (mode != 6) {
        // StartNetwork has already tried once. If that failed, for example because the address is
        // not up yet, the attempt is repeated here every socketRetryMs.
        while (!g_net.socketsReady.load() && !Stopping()) {
            if (SetupSocket() == 1)
                break;
            Pause(g_timings.socketRetryMs);
        }
        if (Stopping())
            return;
        if (mode >= 3)
            SendIpChange();
    }
    // After the address change has been broadcast, everything else goes to the radar alone.
    SetDestinationAddress(g_net.radarAddress.load());
    if (mode == 6) {
        g_net.simulator = std::thread(SimulatorThread);
    } else {
        // Started before the procedures below, which wait for answers that only this thread can
        // deliver.
        g_net.receive = std::thread(ReceiveThread);
        g_net.traceFlag = true;
    }
    if (mode == 3 || mode == 5 || mode == 18)
        g_net.request = std::thread(RequestThread);
    if (mode == 13 || mode == 20 || mode == 21 || mode == 25)
        ReconnectUntilStarted();
    if ((mode == 4 || mode == 12 || mode == 7) && !Stopping())
        StartDataReceivingTimeContinues();
    // In the modes that call ReconnectUntilStarted this is reached only after the radar has
    // started or the network is being stopped.
    g_net.networkStarted = true;
}

void WatchdogTick() {
    if (!g_net.watchdogArmed.load())
        return;
    // True one tick after a silence check that nobody answered, since any accepted datagram clears
    // checkPending. With the default period the reconnect therefore comes 12 s after the checks.
    if (g_net.checkPending.load() && g_net.silenceCheck.load() && !g_net.linkAlive.load()) {
        g_net.linkAlive = true;
        Log(str::kLogCheckNoAnswer);
        {
            // A radar that restarted may answer from another port.
            std::lock_guard lock(g_net.addrMutex);
            g_net.peerPort = 0;
        }
        ReconnectUntilStarted();
        return;
    }
    // First tick without traces: up to five checks go out. An answer means the radar is alive but
    // not streaming, so ParameterProcedure sets it up and starts it again.
    if (g_net.datagramCount.load() == 0 && !g_net.silenceCheck.load()) {
        Log(str::kLogSilence);
        g_net.silenceCheck = true;
        g_net.checkPending = true;
        g_net.linkAlive = false;
        g_net.rxFlag = false;
        for (int i = 0; i < 5 && !Stopping(); ++i) {
            uint8_t buf[64];
            int32_t len = sizeof buf;
            if (TestMessage(buf, &len) != 0)
                return;
            Log(str::kLogSentCheck26);
            g_net.checkPending = true;
            SendRaw(buf, len);
            if (WaitRx(20)) {
                g_net.checkPending = false;
                ParameterProcedure();
                break;
            }
        }
    }
    g_net.datagramCount = 0;
}

// The periodic timer: ticks on a steady clock while armed.
void WatchdogThread() {
    while (!Stopping()) {
        {
            std::unique_lock lock(g_net.waitMutex);
            g_net.wake.wait_for(lock, std::chrono::milliseconds(50), [] { return g_net.stopThreads.load(); });
        }
        if (Stopping())
            return;
        if (!g_net.watchdogArmed.load() || SteadyMs() < g_net.nextTickMs.load())
            continue;
        // Counted from now, not from the missed time, so a late thread does not tick several times
        // to catch up.
        g_net.nextTickMs = SteadyMs() + g_timings.watchdogMs;
        WatchdogTick();
    }
}

void Join(std::thread& t) {
    if (t.joinable())
        t.join();
}

// Leaves out untouched on failure; on success it holds the address in network byte order.
bool ParseAddress(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    out = a.s_addr;
    return true;
}


} // namespace

bool ReadDlvOptions() {
    std::ifstream in(dlv::ReadIniPath("DlvOptions.ini"), std::ios::binary);
    if (!in)
        return false;
    // A key the file does not have counts as 0.
    g_net.pcAddress = 0;
    g_net.radarAddress = 0;
    g_net.pcPort = 0;
    g_net.radarPort = 0;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = dlv::TrimBlanks(line.substr(eq + 1));
        uint32_t addr = 0;
        // The key is everything before the equals sign, including the blank: "port pc = 5"
        // matches, "port pc=5" does not. An address that cannot be parsed becomes 0.
        if (key == "Ip pc ")
            g_net.pcAddress = ParseAddress(value, addr) ? addr : 0;
        else if (key == "Ip radar ")
            g_net.radarAddress = ParseAddress(value, addr) ? addr : 0;
        else if (key == "port pc ")
            g_net.pcPort = std::atoi(value.c_str());
        else if (key == "port radar ")
            g_net.radarPort = std::atoi(value.c_str());
    }
    return true;
}

std::string EthernetOptionsPath() { return dlv::ReadIniPath("EternetOptions.bin"); }

bool WriteEthernetOptions(uint32_t pcAddress, uint32_t radarAddress) {
    uint32_t a[2] = {pcAddress, radarAddress};
    return dlv::WriteFileAtomically(dlv::UserIniPath("EternetOptions.bin"),
                                    std::string(reinterpret_cast<const char*>(a), sizeof a));
}

int32_t PcPort() { return g_net.pcPort.load(); }
void SetPcPort(int32_t port) { g_net.pcPort = port; }
void SetNetworkDialog(NetworkDialog dialog) { g_networkDialog = dialog; }

bool ReadEthernetOptions() {
    std::ifstream in(EthernetOptionsPath(), std::ios::binary);
    uint32_t a[2];
    // Both addresses are read before either is stored, so a short file changes nothing. The file
    // holds no ports; those keep their values.
    if (!in || !in.read(reinterpret_cast<char*>(a), sizeof a))
        return false;
    g_net.pcAddress = a[0];
    g_net.radarAddress = a[1];
    return true;
}

void BuildIpChange(uint8_t out[12]) {
    static const uint8_t head[8] = {0x08, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0x01, 0x00};
    std::memcpy(out, head, sizeof head);
    uint32_t a = g_net.radarAddress.load();
    // The address is already in network byte order, so a plain copy puts its dotted parts in order
    // into out[8] to out[11].
    std::memcpy(out + 8, &a, 4);
}

// Returns 1 with the threads running, or 0 for modes 0 and 1, which only reset the state. An
// earlier run must have been ended by StopNetwork, because assigning to a std::thread that is
// still joinable terminates the program.
int StartNetwork(int mode, PlbChannelRecord* records) {
    LogFile(); // the log starts with the first network
    Log(str::kLogNetInit);
    g_net.mode = mode;
    {
        std::lock_guard lock(g_net.addrMutex);
        g_net.bindAddress = sockaddr_in{};
        g_net.destination = sockaddr_in{};
        g_net.destination.sin_family = AF_INET;
        g_net.destination.sin_addr.s_addr = INADDR_BROADCAST;
        g_net.destination.sin_port = kRadarPortField;
        g_net.peerPort = 0;
    }
    ClearMailbox();
    g_net.expectedAnswer = 0;
    for (auto* f : {&g_net.traceFlag, &g_net.rxFlag, &g_net.checkPending, &g_net.silenceCheck, &g_net.linkAlive,
                    &g_net.socketsReady, &g_net.networkStarted, &g_net.stopThreads, &g_net.stopReceive})
        *f = false;
    g_net.datagramCount = 0;
    g_net.watchdogArmed = false;
    for (auto& a : Flags().acknowledged)
        a = false;
    Flags().stopParsing = false;
    Flags().started = false;
    g_net.records = records;
    SetConnected(false);
    if (mode == 0 || mode == 1)
        return 0;
    if (mode == 2)
        if (NetworkDialog dialog = g_networkDialog.load())
            dialog();
    // A failure here is only logged, since ConnectionThread goes on trying.
    if (mode != 6 && SetupSocket() != 1)
        Log(str::kLogNoLink);
    Log(str::kLogLinkUp);
    g_net.watchdog = std::thread(WatchdogThread);
    g_net.connection = std::thread(ConnectionThread);
    return 1;
}

void StopNetwork() {
    Flags().stopParsing = true;
    KillWatchdog();
    Flags().stopReconnect = true;
    SleepMs(60);
    g_net.stopThreads = true;
    Notify();
    // The connection thread starts the others, so it ends first.
    const bool hadConnection = g_net.connection.joinable();
    Join(g_net.connection);
    if (g_net.request.joinable()) {
        Log(str::kLogStopMainLoop);
        g_net.request.join();
    }
    if (hadConnection)
        Log(str::kLogStopConnecting);
    Join(g_net.watchdog);
    Join(g_net.simulator);
    if (g_net.fd.load() >= 0) {
        g_net.rxFlag = false;
        for (int i = 0; i < 5; ++i) {
            if (!SendRequest(PowerOffMessage, str::kLogSentPowerOff4))
                break;
            // Not interruptible: stopThreads is already set, and an ordinary wait would return
            // before the radar could answer.
            if (WaitRx(20, false))
                break;
        }
    }
    Log(str::kLogDisconnect);
    g_net.stopReceive = true;
    Notify();
    Join(g_net.receive);
    // Closed only after the receive thread has ended, so that it cannot poll a closed descriptor.
    CloseSocket();
    g_net.networkStarted = false;
    Log(str::kLogNetworkDown);
}

void RunParameterProcedure() { ParameterProcedure(); }

// The fields are plain integers that the threads read without a lock, so change them only while
// the network is stopped.
NetTimings& Timings() { return g_timings; }

void SetSendHook(SendHook hook) {
    // SendRaw calls the hook under the same lock, so once this returns the old hook is no longer
    // running.
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

sockaddr_in BoundAddress() {
    std::lock_guard lock(g_net.addrMutex);
    return g_net.bindAddress;
}

sockaddr_in Destination() {
    std::lock_guard lock(g_net.addrMutex);
    return g_net.destination;
}

bool NetworkStarted() { return g_net.networkStarted.load(); }
bool WatchdogArmed() { return g_net.watchdogArmed.load(); }

} // namespace plb

using namespace plb;

extern "C" {

int32_t PLB_CALL StartDataReceivingTimeContinues() {
    for (int i = 0; i < 10; ++i) {
        if (!SendRequest(TraceRequestMessage10, str::kLogSentContinuous15))
            break;
        if (WaitRx(20))
            break;
    }
    // The result is 0 whether or not the radar answered.
    return 0;
}

// Both stop calls send the same power-off request, up to five times; only the log line differs.
static void StopReceiving(unsigned logId) {
    g_net.rxFlag = false;
    for (int i = 0; i < 5; ++i) {
        if (!SendRequest(PowerOffMessage, logId))
            break;
        if (WaitRx(20))
            break;
    }
}

void PLB_CALL StopDataReceivingTimeContinues() { StopReceiving(str::kLogSentStop4); }

void PLB_CALL SendStopMessage() {
    // Disarmed first, or the silence that follows would lead to a check and ParameterProcedure
    // would start the stream again.
    KillWatchdog();
    StopReceiving(str::kLogSentPowerOff4);
}

void PLB_CALL SendReInitMessage() {
    for (int i = 0; i < 5; ++i) {
        if (!SendRequest(ReInitMessage, str::kLogSentReInit28))
            break;
        // Blocks the caller for up to answerWaitMs per try, so a silent radar takes 50 s with the
        // defaults.
        if (WaitRx(g_timings.answerWaitMs))
            break;
    }
}

} // extern "C"
