// The Ethernet transport kind of the port: the transport library bound by
// name from the program folder, its open, the paced sends, the request and
// answer exchange, and the radar's address message.
#include "SerPort.h"

#include "EthernetSetup.h"
#include "Ferrylib.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "PortChooser.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dlv {

namespace {

constexpr unsigned IDS_NO_TRANSPORT_LIBRARY = 51566;
constexpr unsigned IDS_NO_SOCKETS = 51567;
constexpr unsigned IDS_NO_TRANSPORT = 51568;
constexpr unsigned IDS_NO_CLIENT = 51569;
constexpr unsigned IDS_NO_IP_ADDRESS = 51571;
constexpr unsigned IDS_NO_PORT = 51572;

// SendEthernet cuts a longer request down to this size, while EthernetTransact refuses it
// outright.
constexpr int kMaxSend = PortReceiveState::kTraceLengthCap; // 1096
constexpr uint32_t kDefaultRadar = 0x0A0000C8;              // 10.0.0.200
constexpr int kMaxPaceChannels = 128;

// The transport library: its handle and its 33 entry points, process-wide.
struct Ferry {
    void *lib = nullptr;
// This one list produces both the members of Ferry and the lookups in LoadFerrylib. A name added
// here needs a matching Fn type and at once becomes required: a library without it no longer
// loads.
#define FERRY_ENTRIES(X)                                                                                           \
    X(InitWinSockets) X(DoneWinSockets) X(IsValidTransport) X(CreateTransport) X(DestroyTransport)                   \
    X(SetTransportParent) X(SetTransportBounds) X(ShowTransport) X(SetTransportRemoteAddr) X(GetTransportRemoteAddr) \
    X(SetTransportRemoteAddrStr) X(GetTransportRemoteAddrStr) X(SetTransportRemotePort) X(GetTransportRemotePort)    \
    X(SetTransportWaitMult) X(GetTransportWaitMult) X(GetClientCount) X(ConnectClient) X(RemoveClient)               \
    X(WaitAndSendMessage) X(SendAnswer) X(CancelTransport) X(Synchronize) X(ExtractMessageID) X(BuildMessageID)      \
    X(IncMessageIDDWORD) X(IncMessageID) X(RealDataLength_ferry) X(BuildDataLength) X(ClientServerBufLength)         \
    X(UDPBufLength_ferry) X(GetSockBufSize) X(SetSockBufSize)
#define FERRY_MEMBER(name) name##Fn name = nullptr;
    FERRY_ENTRIES(FERRY_MEMBER)
#undef FERRY_MEMBER
};
Ferry g_ferry;

// The default time source for the pacing in SendEthernet; SetPaceClock can put another in its
// place.
class SteadyClock final : public CSerPort::IPaceClock {
public:
    uint32_t NowMs() override {
        using namespace std::chrono;
        // The count is cut to 32 bits and wraps after about 49.7 days, so two readings may be
        // compared by their unsigned difference but not by size.
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
SteadyClock g_steady;
std::atomic<CSerPort::IPaceClock *> g_paceClock{&g_steady};

// These are the commands that SendEthernet spaces out in time. ReadEthernetBlock gives the same
// five a wait or a cell lookup of their own, so a change here should be checked against it.
bool IsPacedCommand(uint8_t c) {
    return c == 9 || c == 10 || c == 15 || c == 35 || c == 43;
}

// Splits a raw message into its parts: the 4-byte header starts at offset 8 and the data at offset
// 12. A null or shorter message gives an empty result. With a length of 20 and a declared length
// of 100, m.length becomes 8. The data is not copied, so the result is good only as long as the
// message buffer is.
TransportMessage ToMessage(const uint8_t *message, int length) {
    TransportMessage m;
    if (!message || length < 12)
        return m;
    const uint8_t *header = message + 8;
    m.flags = header[0];
    m.sequence = header[1];
    m.messageId = g_ferry.ExtractMessageID ? g_ferry.ExtractMessageID(header) : 0;
    const int declared = g_ferry.RealDataLength_ferry ? g_ferry.RealDataLength_ferry(header) : 0;
    // The library's length is believed only as far as the message reaches.
    m.length = std::size_t(std::clamp(declared, 0, length - 12));
    m.data = message + 12;
    return m;
}

void DataCallback(void *, int, const uint8_t *message, int length) {
    OnTransportData(ToMessage(message, length));
}
void AnswerCallback(void *, const uint8_t *message, int length) {
    OnTransportAnswer(ToMessage(message, length));
}
void AckCallback(void *, const uint8_t *, int) {
    OnTransportAck();
}
// ConnectClient is handed four callbacks; nothing here depends on this one.
void NotifyCallback(void *, int, int) {}

void SendTransportAnswer(void *transport, int client, uint32_t id, std::size_t length) {
    if (!g_ferry.SendAnswer)
        return;
    // The answer names the message and the length that arrived.
    const uint32_t len = uint32_t(length);
    // The length goes out low byte first whatever the byte order of the host: 1096 is 0x0448 and
    // becomes 48 04 00 00.
    uint8_t body[4] = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24)};
    int result = 0;
    g_ferry.SendAnswer(transport, client, id, sizeof body, body, &result);
}

// Sleeps in real time and not through g_paceClock, so a clock set with SetPaceClock does not
// shorten these waits.
void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Null brings back the steady clock. Only the pointer is kept, so the caller's clock must outlive
// every send that may still use it.
void CSerPort::SetPaceClock(IPaceClock *clock) {
    g_paceClock = clock ? clock : &g_steady;
}

// All 33 names or none: a library that lacks one is unloaded again.
bool LoadFerrylib() {
    // Loads are not counted: a second load changes nothing, and a single UnloadFerrylib takes the
    // library away from every user in the process.
    if (g_ferry.lib)
        return true;
    const std::string path = JoinPath(ProgramDir(), "libFerrylib.so");
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    // The names are resolved into a local copy, so g_ferry is never left half filled when one is
    // missing.
    Ferry f;
    f.lib = lib;
    bool all = true;
#define FERRY_RESOLVE(name)                                                                                        \
    f.name = reinterpret_cast<name##Fn>(::dlsym(lib, #name));                                                      \
    all = all && f.name;
    FERRY_ENTRIES(FERRY_RESOLVE)
#undef FERRY_RESOLVE
    if (!all) {
        ::dlclose(lib);
        return false;
    }
    g_ferry = f;
    return true;
}

void UnloadFerrylib() {
    if (g_ferry.lib)
        ::dlclose(g_ferry.lib);
    // Clearing the pointers along with the handle lets the null checks in ToMessage and
    // SendTransportAnswer see that the library is gone.
    g_ferry = Ferry{};
}

// Binding a TCP socket to the address proves that it belongs to this machine.
bool CheckLocalAddress(const std::string &address, uint16_t portNet) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ShowMessage(StrFormat("socket function failed with error: %u\n", unsigned(errno)), "Connection error",
                    MsgIcon::Error);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = portNet;
    const bool parsed = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1;
    const bool bound = parsed && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    // inet_pton does not set errno for malformed text, so EINVAL stands in for it. The value is
    // taken before close, which may overwrite errno.
    const int err = parsed ? errno : EINVAL;
    ::close(fd);
    if (!bound)
        ShowMessage(StrFormat(LoadString(72830).c_str(), address.c_str(), ErrnoText(err).c_str()), ErrorCaption(),
                    MsgIcon::Error);
    return bound;
}

// Builds the link in a fixed order: adapter, library, sockets, transport, client, remote port,
// radar address. A step that fails before the port is marked open undoes the earlier ones, shows a
// message and returns false.
bool CSerPort::OpenEthernet() {
    auto &f = g_ferry;
    auto &rs = ReceiveState();
    if (m_bAdapterAutoconfig)
        ConfigureAdapter();
    // The library and its sockets; each failure is said.
    auto start = [&] {
        if (!LoadFerrylib()) {
            ShowMessageId(IDS_NO_TRANSPORT_LIBRARY, MsgIcon::Error);
            return false;
        }
        if (f.InitWinSockets() != 0) {
            ShowMessageId(IDS_NO_SOCKETS, MsgIcon::Error);
            // The sockets never started, so only the library is taken down; DoneWinSockets belongs
            // to a successful InitWinSockets.
            UnloadFerrylib();
            return false;
        }
        return true;
    };
    // A transport on the address and the program port; a failure takes the
    // library down again and is said.
    auto create = [&](const std::string &address) -> void * {
        uint8_t record[8] = {};
        in_addr ip{};
        ::inet_pton(AF_INET, address.c_str(), &ip);
        std::memcpy(record, &ip.s_addr, 4);
        const uint32_t port = m_nProgramPort;
        std::memcpy(record + 4, &port, 4);
        void *t = f.CreateTransport(nullptr, uint16_t(m_nProgramPort), 0, 0xFFFF, record, 8);
        if (!t) {
            // Because this undoes all that start did, a second attempt has to call start again
            // before it may use any entry point.
            f.DoneWinSockets();
            UnloadFerrylib();
            ShowMessageId(IDS_NO_TRANSPORT, MsgIcon::Error);
        }
        return t;
    };
    if (!start())
        return false;
    int a = 0, b = 0, c = 0;
    f.GetSockBufSize(&a, &b, &c);
    // Only the first of the three sizes is raised, to five times its value; the other two are
    // written back as they were read.
    f.SetSockBufSize(5 * a, b, c);

    std::string local = GetProfileString(kCommSection, "IPAdapterAddress", "");
    if (local.size() > 512)
        local.resize(512);
    // An empty setting goes straight to loopback without a message, while an address that cannot
    // be bound is first reported by CheckLocalAddress.
    if (local.empty() || !CheckLocalAddress(local, uint16_t(m_nProgramPort)))
        local = "127.0.0.1";
    void *transport = create(local);
    // The loopback transport is checked as the first one was: a port taken
    // on 127.0.0.1 too is a failed open, not a null transport.
    if (!transport && (!start() || !(transport = create("127.0.0.1"))))
        return false;
    // Undoes the open in reverse order. The library must go last, since the two calls before it
    // run through its pointers.
    auto fail = [&](unsigned id) {
        f.DestroyTransport(transport);
        f.DoneWinSockets();
        UnloadFerrylib();
        ShowMessageId(id, MsgIcon::Error);
        return false;
    };
    // The handle and the answer function are in place before ConnectClient hands over the
    // callbacks, so a message that arrives at once finds both.
    rs.TransportHandle = transport;
    rs.SendAnswer = &SendTransportAnswer;
    if (!f.ConnectClient(transport, 1, &DataCallback, &AnswerCallback, &AckCallback, &NotifyCallback, nullptr,
                         0xFFFF)) {
        // The shared handle is cleared before fail destroys the transport, so that no other user
        // picks up a dead one.
        rs.TransportHandle = nullptr;
        return fail(IDS_NO_CLIENT);
    }
    if (m_bShowTransport)
        f.ShowTransport(transport, 1);
    if (!f.SetTransportRemotePort(transport, 1, uint16_t(m_nRadarPort))) {
        // From here on client 1 is connected, so it is cancelled before the transport is
        // destroyed.
        f.CancelTransport(transport, 1);
        rs.TransportHandle = nullptr;
        return fail(IDS_NO_PORT);
    }
    int mult = 0;
    f.SetTransportWaitMult(transport, 1, 9);
    f.GetTransportWaitMult(transport, 1, &mult);
    // This must come before SetRadarAddress, which returns false at once while the port is not
    // marked open.
    m_bEthernetOpen = true;
    rs.AnswerEvent.Set();
    SetRadarAddress(0);
    rs.SendPending = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        std::memset(rs.SendBuffer, 0, sizeof rs.SendBuffer);
    }
    AllocChannelBuffers();
    rs.AnswerDataEvent.Set();
    rs.AnswerEvent.Set();
    // Zero marks that nothing has been sent yet; the first paced command in SendEthernet then sets
    // its own starting time.
    m_dwLastSend = 0;
    return true;
}

void CSerPort::CloseEthernet() {
    auto &rs = ReceiveState();
    // The exchange takes the handle out in one step, so a second close finds null and skips the
    // library calls.
    void *transport = rs.TransportHandle.exchange(nullptr);
    m_bEthernetOpen = false;
    if (transport && g_ferry.lib) {
        // The transport stops calling back before anything it reaches goes.
        g_ferry.CancelTransport(transport, 1);
        g_ferry.DestroyTransport(transport);
        g_ferry.DoneWinSockets();
    }
    rs.SendAnswer = nullptr;
    UnloadFerrylib();
    rs.SendPending = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        rs.AnswerLength = 0;
        // The lengths in slot 0 are emptied, so a reader woken below finds no old block there.
        for (int &len : rs.CellLengths[0])
            len = 0;
    }
    // Readers that wait return.
    rs.AnswerDataEvent.Set();
    rs.BlockReadyEvent.Set();
}

bool CSerPort::SendEthernet(int n) {
    auto &rs = ReceiveState();
    void *transport = rs.TransportHandle;
    // Empties the out-buffer and returns false. The normal path calls it too, once the request has
    // been copied, and ignores the result.
    auto dropOut = [&] {
        std::memset(m_OutBuf, 0, sizeof m_OutBuf);
        m_nOutLen = 0;
        return false;
    };
    if (!m_bEthernetOpen || !transport || !g_ferry.IsValidTransport(transport))
        return dropOut();
    const uint8_t cmd = rs.CurrentCommand;
    if (IsPacedCommand(cmd)) {
        // A unit with many channels gets 25 ms for every further 8 between
        // trace requests. The wait ends on a stop and never outlasts the
        // longest gap however the clock behaves.
        IPaceClock &clock = *g_paceClock.load();
        // The first paced request after an open has no earlier send to measure from, so it takes
        // the present time and waits 10 ms.
        if (m_dwLastSend == 0) {
            m_dwLastSend = clock.NowMs();
            clock.SleepMs(10);
        }
        for (int spins = 0; !m_bSuspended; ++spins) {
            const uint32_t count =
                std::clamp<uint32_t>(rs.PacingChannelCount.load(), 1u, uint32_t(kMaxPaceChannels));
            rs.PacingChannelCount = count;
            // Up to 8 channels need no gap, 9 need 25 ms and 32 need 75 ms. At the cap of 128 the
            // gap is 25 * 15 = 375 ms, below the limit of 400 spins that ends the loop if the
            // clock stands still.
            const uint32_t gap = 25 * ((count - 1) / 8);
            if (clock.NowMs() - m_dwLastSend >= gap || spins > 25 * (kMaxPaceChannels / 8))
                break;
            clock.SleepMs(1);
        }
        m_dwLastSend = clock.NowMs();
    }
    // Command 4 is still sent while the port is suspended; every other command is dropped.
    if (m_bSuspended && cmd != 4)
        return dropOut();
    // Waits up to 500 ms for the event that marks the previous exchange as over; a timeout drops
    // this request.
    if (!rs.AnswerEvent.Wait(500))
        return dropOut();
    rs.SendPending = 1;
    const int len = std::clamp(n, 0, kMaxSend);
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        // The request is sent from this copy, so m_OutBuf can be wiped and filled again without
        // touching what is being sent.
        std::memcpy(rs.SendBuffer, m_OutBuf, std::size_t(len));
    }
    dropOut();
    rs.SendPending = len;
    LogCount("EW>", len);
    int result = 0;
    // Both the return value and the result must be nonzero for the send to count.
    const bool sent = g_ferry.WaitAndSendMessage(transport, 1, 25000, 0, 2, len, rs.SendBuffer, &result) && result;
    if (!sent) {
        // Nothing is in flight: the next request need not wait out the event.
        rs.SendPending = 0;
        rs.AnswerEvent.Set();
        return false;
    }
    // Old cells are dropped once the new request is out. The read slot becomes 255 and the write
    // slot 0, and since (255 + 1) & 0xFF is 0, ReadEthernetBlock treats the ring as having nothing
    // ready.
    if (cmd == 35)
        ClearChannelBuffers();
    // Success also requires SendPending to be back at zero, with 1 ms of grace. A false here
    // therefore does not mean that nothing was sent.
    if (rs.SendPending) {
        Pause(1);
        if (rs.SendPending)
            return false;
    }
    return true;
}

// Sends one command and waits for its answer. A call refused by the first check leaves *answerLen
// alone; every later return goes through finish, which stores the received length there, even if
// the caller wanted no answer.
bool CSerPort::EthernetTransact(uint16_t command, int n, const void *data, int *answerLen, void *answer) {
    auto &rs = ReceiveState();
    rs.AnswerEvent.Set();
    rs.BlockReadyEvent.Set();
    void *transport = rs.TransportHandle;
    if (!m_bEthernetOpen || !transport || !g_ferry.IsValidTransport(transport) || n < 0 || n > kMaxSend ||
        (n > 0 && !data))
        return false;
    auto finish = [&](bool ok) {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        if (answerLen)
            *answerLen = rs.AnswerLength;
        rs.AnswerLength = 0;
        return ok;
    };
    if (!rs.AnswerEvent.Wait(500)) {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        rs.AnswerLength = 0;
        return finish(false);
    }
    // An answer is asked for only if there is a buffer and a nonzero size for it; the same choice
    // is passed on to the library.
    const bool wantAnswer = answer && answerLen && *answerLen != 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        std::memset(rs.AnswerBuffer, 0, 4);
        rs.AnswerLength = 0;
    }
    int result = 0;
    const bool sent =
        g_ferry.WaitAndSendMessage(transport, 1, 25000, command, wantAnswer ? 1 : 0, n, data, &result) && result;
    LogCount("ET>", sent ? n : 0);
    if (!sent) {
        rs.AnswerEvent.Set();
        return finish(false);
    }
    if (!rs.AnswerEvent.Wait(2000)) {
        // Only this wait decides whether the link counts as alive; a failed send leaves the flag
        // as it was.
        m_bLinkAlive = false;
        return finish(false);
    }
    m_bLinkAlive = true;
    if (!wantAnswer)
        return finish(true);
    // The lock is held across the copy and the call to finish, which takes it again; this works
    // only because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
    const int have = std::clamp(rs.AnswerLength, 0, PortReceiveState::kAnswerBytes);
    std::memcpy(answer, rs.AnswerBuffer, std::size_t(std::min(*answerLen, have)));
    // This must be worked out before finish overwrites *answerLen. With room for 10 bytes and an
    // answer of 16, 10 are copied, *answerLen becomes 16 and the result is false.
    const bool fits = *answerLen >= have;
    return finish(fits);
}

// Points the transport at the radar. For the default address that is all; for another one the
// address is first broadcast to the radar. A word of 0 keeps the setup word already stored.
bool CSerPort::SetRadarAddress(uint16_t word) {
    auto &rs = ReceiveState();
    void *transport = rs.TransportHandle;
    if (!m_bEthernetOpen || !transport || !g_ferry.lib)
        return false;
    Pause(10);
    if (word)
        m_nIPSetupWord = word;
    const uint32_t radarNet = htonl(m_nRadarIP);
    if (m_nRadarIP == kDefaultRadar) {
        if (g_ferry.SetTransportRemoteAddr(transport, 1, radarNet))
            return true;
        ShowMessageId(IDS_NO_IP_ADDRESS, MsgIcon::Error);
        return false;
    }
    if (!g_ferry.SetTransportRemoteAddr(transport, 1, 0xFFFFFFFFu)) {
        ShowMessageId(IDS_NO_IP_ADDRESS, MsgIcon::Error);
        return false;
    }
    rs.AnswerEvent.Set();
    rs.AnswerEvent.Wait(5000);
    // The setup word, then the address as it goes on the wire.
    uint8_t message[6] = {uint8_t(m_nIPSetupWord), uint8_t(m_nIPSetupWord >> 8)};
    std::memcpy(message + 2, &radarNet, 4);
    // The message goes out three times, 20 ms apart, and the result of each send is left out of
    // the return value.
    for (int i = 0; i < 3; ++i) {
        if (i)
            Pause(20);
        int result = 0;
        g_ferry.WaitAndSendMessage(transport, 1, i ? 250000 : 25000, 0xFFFF, 0, 6, message, &result);
        rs.SendPending = 0;
    }
    rs.AnswerEvent.Set();
    if (!g_ferry.SetTransportRemoteAddr(transport, 1, radarNet)) {
        ShowMessageId(IDS_NO_IP_ADDRESS, MsgIcon::Error);
        return false;
    }
    Pause(20);
    FlushNeighbours(int(m_nAdapterIndex));
    Pause(200);
    return true;
}

// Works from the last dot to the first, so missing parts are the leading ones and become 0: "5.7"
// gives d = 7, c = 5, b = 0, a = 0. An output that is null is skipped.
bool CSerPort::ParseIPAddress(const std::string &text, uint8_t *a, uint8_t *b, uint8_t *c, uint8_t *d) {
    uint8_t *out[4] = {d, c, b, a};
    std::string rest = text;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = rest.rfind('.');
        const std::string part = dot == std::string::npos ? rest : rest.substr(dot + 1);
        if (out[i])
            *out[i] = uint8_t(std::atoi(part.c_str()));
        rest = dot == std::string::npos ? std::string() : rest.substr(0, dot);
    }
    return true;
}

// An address or mask that parses to zero counts as outside the subnet.
bool CSerPort::IsRadarInAdapterSubnet(const std::string &address, const std::string &mask) const {
    const uint32_t a = ParseAddress(address), m = ParseAddress(mask);
    if (!a || !m)
        return false;
    return InAdapterSubnet(htonl(m_nRadarIP), a, m);
}

void CSerPort::ConfigureAdapter() {
    if (!CanAdministerNetwork())
        return;
    const std::vector<NetAdapter> list = ListAdapters();
    if (list.empty() || list.size() > 16)
        return;
    // A stored number that no longer matches an adapter falls back to the first one.
    if (m_nCurAdapterNum < 0 || std::size_t(m_nCurAdapterNum) >= list.size())
        m_nCurAdapterNum = 0;
    const NetAdapter &ad = list[std::size_t(m_nCurAdapterNum)];
    if (IsRadarInAdapterSubnet(DottedAddress(ad.address), DottedAddress(ad.mask)))
        return;
    const int prefix = __builtin_popcount(ad.mask);
    RemoveAdapterAddress(ad.index, ad.address, prefix);
    uint32_t added = 0;
    const int err = AddRadarSubnetAddress(ad.index, htonl(m_nRadarIP), &added);
    // EEXIST means that the address is already there, which is as good as having added it.
    if (err != 0 && err != EEXIST)
        ShowSystemError(LoadString(72857), err);
}

} // namespace dlv
