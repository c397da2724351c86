/*
 * Answers file commands from a map of files in memory. The constructor hooks Handle into the peer;
 * Handle picks the action by command number, builds the reply low byte first under m_mutex, and
 * sends it after the lock is released. An open file is a copy kept under its handle: reads and
 * writes work on that copy, and a written one enters the map only when it is closed. Put, Files
 * and Closed take the same mutex, so a test can call them while the peer's thread is serving.
 */
#include "PuEmulator.h"

#include "F4Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace dlv::test {

namespace {

constexpr int kEntriesPerPart = 16;

// Gives 0 when fewer than four bytes are left. A request cut short thus reads as handle 0, which
// is not found, as handles start at 1.
uint32_t Le32(const std::vector<uint8_t> &d, std::size_t at) {
    return at + 4 <= d.size() ? uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24) : 0;
}
void Put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

} // namespace

// Saves a profile through CF4Profile and reads the file back, so the bytes are what the program
// itself writes; a failed allocation or save gives an empty vector. mkstemp only reserves a unique
// name: the profile goes to that name plus its extension, and both files are removed.
std::vector<uint8_t> ProfileFile(int seed, int traces, int samples, bool dat) {
    CF4Profile p(false);
    if (!p.AllocTraces(traces, samples, true))
        return {};
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, ProfileSample(seed, t, s));
    char name[] = "/tmp/pufixtureXXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return {};
    ::close(fd);
    const std::string path = std::string(name) + (dat ? ".dat" : ".gpr");
    const bool saved = dat ? p.ExportGprProf(path) : p.SaveFile(path);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    std::remove(path.c_str());
    std::remove(name);
    return saved ? b : std::vector<uint8_t>();
}

PuEmulator::PuEmulator(FerryPeer &peer) : m_peer(peer) {
    peer.SetHandler([this](const ferry::Datagram &d) { Handle(d); });
}

// The handler holds this, so it is taken off the peer before the members go.
PuEmulator::~PuEmulator() {
    m_peer.SetHandler({});
}

// Splits at the last dot: D0.DAT gives D0, six blanks, DAT and a final blank. A longer base is cut
// to 8 characters and a longer extension to 3; without a dot the extension stays blank.
std::string PuEmulator::Field(const std::string &name) {
    std::string f(12, ' ');
    const std::size_t dot = name.rfind('.');
    const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (std::size_t i = 0; i < base.size() && i < 8; ++i)
        f[i] = char(std::toupper(uint8_t(base[i])));
    for (std::size_t i = 0; i < ext.size() && i < 3; ++i)
        f[8 + i] = char(std::toupper(uint8_t(ext[i])));
    return f;
}

void PuEmulator::Put(const std::string &field, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_files[field] = std::move(data);
}

std::map<std::string, std::vector<uint8_t>> PuEmulator::Files() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_files;
}

std::vector<uint32_t> PuEmulator::Closed() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_closed;
}

// Runs with m_mutex already held by Handle, so it must not lock it again. With 20 files, part 0
// gives entries 0 to 15 and more is true since 20 > 16; part 1 gives the other 4, and 20 > 32 is
// false.
std::vector<uint8_t> PuEmulator::Listing(int part, bool &more) {
    std::vector<uint8_t> out;
    int i = 0;
    for (auto &[field, data] : m_files) {
        if (i++ / kEntriesPerPart != part)
            continue;
        std::vector<uint8_t> e(32, 0);
        std::copy(field.begin(), field.begin() + 11, e.begin());
        e[11] = 0x20; // archive
        const auto size = uint32_t(data.size());
        for (int b = 0; b < 4; ++b)
            e[std::size_t(28 + b)] = uint8_t(size >> (8 * b));
        out.insert(out.end(), e.begin(), e.end());
    }
    more = int(m_files.size()) > (part + 1) * kEntriesPerPart;
    return out;
}

void PuEmulator::Handle(const ferry::Datagram &d) {
    const auto &p = d.data;
    std::vector<uint8_t> a;
    // Called before the lock is taken, so the hook may call Files or wait for another thread, and
    // a failReads it sets already applies to this read.
    if (d.command == 72 && onRead)
        onRead(Le32(p, 4));
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        const std::string name = p.size() >= 12 ? std::string(p.begin(), p.begin() + 12) : std::string();
        switch (d.command) {
        case 65: {
            a.assign(64, 0);
            a[4] = uint8_t(unitInfo.load());
            a[5] = uint8_t(unitInfo.load() >> 8);
            for (int b = 0; b < 4; ++b) {
                a[std::size_t(8 + b)] = uint8_t(diskSize.load() >> (8 * b));
                a[std::size_t(12 + b)] = uint8_t(freeClusters.load() >> (8 * b));
            }
            break;
        }
        case 66:
        case 67: {
            m_listPart = d.command == 66 ? 0 : m_listPart + 1;
            bool more = false;
            const auto entries = Listing(m_listPart, more);
            a = {uint8_t(more ? 0xFF : 0), 0};
            a.insert(a.end(), entries.begin(), entries.end());
            break;
        }
        case 71:
            m_files.erase(name);
            break;
        case 74:
        case 75: {
            const bool create = d.command == 74;
            uint16_t status = 0;
            uint32_t handle = 0;
            if (!create && noHandle > 0) {
                --noHandle;
                status = 1;
            } else if (!create && !m_files.count(name)) {
                status = 2;
            } else {
                handle = m_nextHandle++;
                // A file opened for reading is copied, so a later delete or Put does not disturb
                // reads under way.
                m_open[handle] = Open{name, create, create ? std::vector<uint8_t>() : m_files[name]};
            }
            Put16(a, status);
            Put32(a, handle);
            if (!create)
                Put32(a, 0);
            break;
        }
        case 72: {
            const uint32_t h = Le32(p, 0), block = Le32(p, 4);
            auto it = m_open.find(h);
            if (it == m_open.end() || failReads > 0) {
                if (failReads > 0)
                    --failReads;
                Put16(a, 1);
                Put16(a, 0);
                break;
            }
            const auto &data = it->second.data;
            const std::size_t from = std::min<std::size_t>(data.size(), std::size_t(block) * 512);
            const std::size_t to = std::min<std::size_t>(data.size(), from + 512);
            // The last block carries 0xFFFF: in a 700-byte file block 0 gives 512 bytes and status
            // 0, block 1 the other 188 and 0xFFFF. A block past the end gives no data.
            Put16(a, std::size_t(block + 1) * 512 >= data.size() ? 0xFFFF : 0);
            Put16(a, 0);
            a.insert(a.end(), data.begin() + long(from), data.begin() + long(to));
            break;
        }
        case 73: {
            const uint32_t h = Le32(p, 0), block = Le32(p, 4);
            const std::size_t len = p.size() >= 10 ? std::size_t(p[8] | p[9] << 8) : 0;
            auto it = m_open.find(h);
            if (it == m_open.end() || !it->second.writing || p.size() < 10 + len) {
                Put16(a, 5);
                Put32(a, 0);
                break;
            }
            // This fault and the next answer status 0 and drop the data; the block number returned
            // tells the sender what to send next.
            if (askBeyond > 0) {
                --askBeyond;
                Put16(a, 0);
                Put32(a, block + 100000);
                break;
            }
            if (failWrites > 0) {
                --failWrites;
                Put16(a, 0);
                Put32(a, block);
                break;
            }
            auto &data = it->second.data;
            data.resize(std::max(data.size(), std::size_t(block) * 512 + len));
            std::copy(p.begin() + 10, p.begin() + 10 + long(len), data.begin() + long(block) * 512);
            Put16(a, 0);
            Put32(a, block + 1);
            break;
        }
        case 76: {
            const uint32_t h = Le32(p, 0);
            // Recorded even for an unknown handle, so a test sees every close that was asked for.
            m_closed.push_back(h);
            auto it = m_open.find(h);
            if (it != m_open.end()) {
                if (it->second.writing)
                    m_files[it->second.field] = it->second.data;
                m_open.erase(it);
            }
            break;
        }
        default:
            break;
        }
    }
    if (d.kind == ferry::kRequest)
        m_peer.Answer(d.id, a);
}

} // namespace dlv::test
