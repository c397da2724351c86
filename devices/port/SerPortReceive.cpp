// The port's side of the network receive paths: the per-channel cells and
// the two reads that move one stored block into the in-buffer.
#include "SerPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace dlv {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void ResetSlots(PortReceiveState &rs, int readSlot) {
    std::memset(rs.CellLengths, 0, sizeof rs.CellLengths);
    std::fill(std::begin(rs.ChannelWriteSlot), std::end(rs.ChannelWriteSlot), 0);
    std::fill(std::begin(rs.ChannelReadSlot), std::end(rs.ChannelReadSlot), readSlot);
}

// Moves the cell's content into the in-buffer and empties the cell.
int TakeCell(PortReceiveState &rs, int slot, int index, uint8_t *in) {
    Lock lk(rs.ReceiveLock);
    if (!rs.HasCells() || index < 0 || index >= PortReceiveState::kChannels)
        return 0;
    const int len = std::clamp(rs.CellLengths[slot][index], 0, PortReceiveState::kCellBytes);
    rs.CellLengths[slot][index] = 0;
    if (len)
        std::memcpy(in, rs.Cell(slot, index), std::size_t(len));
    return len;
}

} // namespace

bool CSerPort::AllocChannelBuffers() {
    auto &rs = ReceiveState();
    {
        Lock lk(rs.ReceiveLock);
        rs.ChannelCells.fill(nullptr);
        rs.CellBlock.reset();
    }
    // Allocated outside the lock (a large block), put in place under it.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                         uint8_t[PortReceiveState::kChannels * PortReceiveState::kRingBytes]);
    if (!block)
        return false;
    Lock lk(rs.ReceiveLock);
    for (int c = 0; c < PortReceiveState::kChannels; ++c)
        rs.ChannelCells[c] = block.get() + std::size_t(c) * PortReceiveState::kRingBytes;
    rs.CellBlock = std::move(block);
    ResetSlots(rs, 255);
    return true;
}

void CSerPort::FreeChannelBuffers() {
    auto &rs = ReceiveState();
    Lock lk(rs.ReceiveLock);
    rs.ChannelCells.fill(nullptr);
    rs.CellBlock.reset();
    ResetSlots(rs, 0);
    rs.CurrentChannel = 0;
    rs.CurrentCommand = 0;
    m_nBlockIndex = 0;
}

void CSerPort::ClearChannelBuffers() {
    auto &rs = ReceiveState();
    Lock lk(rs.ReceiveLock);
    ResetSlots(rs, 255);
}

bool CSerPort::WaitChannelBlock() {
    m_nInPos = 0;
    m_nInLen = 0;
    if (m_bSuspended)
        return false;
    std::memset(m_InBuf, 0, sizeof m_InBuf);
    auto &rs = ReceiveState();
    const uint8_t waitCmd = rs.CurrentCommand;
    const int current = rs.CurrentChannel;
    const bool pipelined = waitCmd == 9 || waitCmd == 10 || waitCmd == 15 || waitCmd == 35;
    rs.BlockReadyEvent.Wait(pipelined && m_nBlockIndex >= current && current < rs.BlockCount ? 50 : 90);

    // The block is looked for where the command stands after the wait.
    const uint8_t cmd = rs.CurrentCommand;
    if (m_nBlockIndex < 0)
        m_nBlockIndex = 0;
    int index = 0;
    if (cmd == 10 || cmd == 15 || cmd == 35)
        index = std::max(0, int(rs.ExpectedChannel) - 1);
    else if (cmd == 9)
        index = m_nBlockIndex;
    // A block index past the rings reads nothing.
    m_nInLen = TakeCell(rs, 0, index, m_InBuf);
    return m_nInLen != 0;
}

bool CSerPort::ReadEthernetBlock(int timeoutMs) {
    m_nInPos = 0;
    m_nInLen = 0;
    auto &rs = ReceiveState();
    if ((m_bSuspended && rs.CurrentCommand != 4) || !m_bEthernetOpen)
        return false;
    Log("ED>", nullptr, 0);
    std::memset(m_InBuf, 0, sizeof m_InBuf);
    if (rs.ChannelGroup > 31)
        rs.ChannelGroup = 31;
    if (rs.ExpectedChannel > 9)
        rs.ExpectedChannel = 9;
    const int ringIndex = rs.ExpectedChannel + 10 * rs.ChannelGroup;
    const uint8_t waitCmd = rs.CurrentCommand;

    if (waitCmd == 35) {
        bool ready = false;
        {
            Lock lk(rs.ReceiveLock);
            const int r = rs.ChannelReadSlot[ringIndex];
            const int w = rs.ChannelWriteSlot[ringIndex];
            if (r != w) {
                const int next = (r + 1) & 0xFF;
                // The newest cell is read only once a later one has arrived.
                if (next != w) {
                    rs.ChannelReadSlot[ringIndex] = next;
                    ready = true;
                }
            }
        }
        if (ready)
            std::this_thread::yield();
        else
            rs.BlockReadyEvent.Wait(timeoutMs + 20);
    } else {
        const int current = rs.CurrentChannel;
        const bool pipelined = waitCmd == 9 || waitCmd == 10 || waitCmd == 15 || waitCmd == 43;
        rs.BlockReadyEvent.Wait(
            pipelined && m_nBlockIndex >= current && current < rs.BlockCount ? 50 : timeoutMs + 20);
    }

    // The device thread may have moved on to another command during the
    // wait: the block is looked for where that command keeps it.
    const uint8_t cmd = rs.CurrentCommand;
    if (m_nBlockIndex < 0)
        m_nBlockIndex = 0;
    if (cmd == 35) {
        int slot;
        {
            Lock lk(rs.ReceiveLock);
            slot = rs.ChannelReadSlot[ringIndex];
        }
        m_nInLen = TakeCell(rs, slot, ringIndex, m_InBuf);
        if (m_nInLen == 0)
            std::this_thread::yield();
        return m_nInLen != 0;
    }
    const auto take = [&] {
        const uint8_t c = rs.CurrentCommand;
        int index = 0;
        if (c == 9 || c == 10 || c == 43)
            index = m_nBlockIndex;
        else if (c == 15)
            index = std::max(0, int(rs.ExpectedChannel) - 1);
        return TakeCell(rs, 0, index, m_InBuf);
    };
    m_nInLen = take();
    // An answer the slack allows for, when one is set (0 in the program).
    const auto slackEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerSlack());
    while (!m_nInLen && !m_bSuspended && m_bEthernetOpen && AnswerSlack() > 0 &&
           std::chrono::steady_clock::now() < slackEnd) {
        rs.BlockReadyEvent.Wait(20);
        m_nInLen = take();
    }
    return m_nInLen != 0;
}

} // namespace dlv
