/*
 * Keeps one mutex-guarded map of units, which Answer fills from memory commands and the other
 * methods read or copy out. Commands are logged before a fault can silence them; only blocks and
 * reads too short to carry an offset go unlogged. Device 3 has a single unit whatever the channel,
 * while other devices on the same channel share one.
 */
#include "UnitMemory.h"

#include <algorithm>

namespace dlv::test {

std::optional<std::vector<uint8_t>> UnitMemory::Answer(const EmuRequest &r, int channel) {
    const uint8_t c = r.command;
    if (c != 21 && c != 22 && c != 23 && c != 24 && c != 32 && c != 34)
        return std::nullopt;
    std::lock_guard<std::mutex> lk(m_mutex);
    const auto &q = r.payload;
    // Indexing creates the unit on its first command, with erased code and no parameters.
    Unit &u = m_units[Key(r.device, channel)];
    Entry e{r.device, r.device == 3 ? 0 : channel, c, -1};
    std::vector<uint8_t> none;
    const auto ok = [&](std::vector<uint8_t> payload) {
        return EmuReply::Answer(r.device, 0xF0, payload).bytes;
    };
    switch (c) {
    case 21:
        m_log.push_back(e);
        return m_faults.silentStart ? none : ok({});
    case 22:
    case 24: {
        if (q.size() < 130)
            return none;
        // The offset follows the 128 data bytes, low byte first: 0x80, 0x01 gives 384.
        e.offset = q[128] | q[129] << 8;
        m_log.push_back(e);
        // A dropped block is neither stored nor counted, and uses up one of the drops, so a later
        // repeat gets through.
        if (e.offset == m_faults.dropBlockAt && m_faults.dropBlockTimes > 0) {
            --m_faults.dropBlockTimes;
            return none;
        }
        for (int i = 0; i < 128; ++i)
            u.code[std::size_t((e.offset + i) % kCodeBytes)] = q[std::size_t(i)];
        ++u.blocks;
        return ok({});
    }
    case 23: {
        if (q.size() < 3)
            return none;
        e.offset = q[1] | q[2] << 8;
        m_log.push_back(e);
        std::vector<uint8_t> p;
        for (int i = 0; i < 128; ++i) {
            // Reads wrap as writes do: from offset 65500, i = 36 reaches address 0.
            const int at = (e.offset + i) % kCodeBytes;
            unsigned v = u.code[std::size_t(at)];
            if (at == m_faults.changeReadAt)
                v ^= 0x01;
            p.push_back(uint8_t(v));
            p.push_back(0);
        }
        return ok(p);
    }
    default: // 32, 34
        m_log.push_back(e);
        if (m_faults.refuseParams || q.size() < kParamBytes)
            return none;
        u.params.assign(q.begin(), q.begin() + kParamBytes);
        return ok({});
    }
}

void UnitMemory::Overlay(uint8_t device, int channel, uint8_t *block) const {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_units.find(Key(device, channel));
    if (it == m_units.end() || it->second.params.empty())
        return;
    // params is either empty or exactly kParamBytes (130) long, so after the check above 87 bytes
    // can be read.
    std::copy(it->second.params.begin(), it->second.params.begin() + 87, block);
}

int UnitMemory::WrittenCode(int channel) const {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_units.find(Key(1, channel));
    return it == m_units.end() || it->second.params.empty() ? -1 : it->second.params[0];
}

UnitMemory::Unit UnitMemory::At(uint8_t device, int channel) const {
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_units.find(Key(device, channel));
    return it == m_units.end() ? Unit{} : it->second;
}

std::vector<UnitMemory::Entry> UnitMemory::Log() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_log;
}

void UnitMemory::ClearLog() {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_log.clear();
}

void UnitMemory::SetFaults(const Faults &f) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_faults = f;
}

} // namespace dlv::test
