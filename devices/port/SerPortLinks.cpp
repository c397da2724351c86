// The Ethernet transport and FTDI kinds of the port. Neither binding is in
// this build yet: their opens fail (the transport's into simulation, the
// FTDI one back to the chooser) and their transfers report failure.
#include "SerPort.h"

#include "MessageSink.h"

namespace dlv {

namespace {
constexpr unsigned IDS_NO_TRANSPORT_LIBRARY = 51566;
}

bool CSerPort::OpenEthernet() {
    // The transport library is not bound: its load fails, and the user is
    // told so rather than finding the stored kind silently simulated.
    ShowMessageId(IDS_NO_TRANSPORT_LIBRARY, MsgIcon::Error);
    return false;
}

void CSerPort::CloseEthernet() {
    auto &rs = ReceiveState();
    m_bEthernetOpen = false;
    rs.TransportHandle = nullptr;
    rs.SendPending = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rs.ReceiveLock);
        rs.AnswerLength = 0;
        for (int &len : rs.CellLengths[0])
            len = 0;
    }
    // Readers that wait return.
    rs.AnswerDataEvent.Set();
    rs.BlockReadyEvent.Set();
}

bool CSerPort::SendEthernet(int n) {
    LogCount("EW>", 0);
    m_nOutLen = 0;
    return false;
}

bool CSerPort::SetRadarAddress() {
    return false;
}

bool CSerPort::OpenD2xx() {
    return false;
}

void CSerPort::CloseD2xx() {
    m_bD2xxOpen = false;
}

bool CSerPort::WriteD2xx(int) {
    return false;
}

bool CSerPort::ReadD2xx(int, int) {
    m_nInPos = 0;
    m_nInLen = 0;
    return false;
}

} // namespace dlv
