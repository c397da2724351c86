#pragma once
// A processing unit behind a transport peer: a small disk of 8.3 files in
// memory answering the file commands as the unit does, with its faults
// (reads that fail, writes the unit wants again, no free handle) put in by
// the test. Frames are built here byte by byte.
#include "FerryPeer.h"
#include "PuTransfer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dlv::test {

// What the unit's profiles hold: sample s of trace t of profile seed.
inline float ProfileSample(int seed, int t, int s) {
    return float((seed * 131 + t * 17 + s * 5) % 2000 - 1000);
}
// The bytes of such a profile as a .gpr file, or as an older .dat.
std::vector<uint8_t> ProfileFile(int seed, int traces, int samples, bool dat);

// A progress window that shows nothing and is never cancelled by itself.
class NullProgress : public IPuProgress {
public:
    void SetTitle(const std::string &) override {}
    void SetFile(const std::string &) override {}
    void SetRemaining(const std::string &) override {}
    void SetTime(const std::string &) override {}
    void SetCounts(const std::string &) override {}
    void SetRange(int) override {}
    void SetPos(int) override {}
    bool Cancelled() override { return cancelled; }
    void Cancel() override { cancelled = true; }
    std::atomic<bool> cancelled{false};
};

class PuEmulator {
public:
    explicit PuEmulator(FerryPeer &peer);
    ~PuEmulator();

    // A 12-byte name field from "NAME.EXT" (upper case, blank-padded).
    static std::string Field(const std::string &name);
    void Put(const std::string &field, std::vector<uint8_t> data);
    std::map<std::string, std::vector<uint8_t>> Files();
    std::vector<uint32_t> Closed();

    std::atomic<int> failReads{0};  // the next reads answer status 1
    std::atomic<int> failWrites{0}; // the next writes ask for the same block again
    std::atomic<int> askBeyond{0};  // the next writes ask for a block far past the file's end
    std::atomic<int> noHandle{0};   // the next opens answer status 1
    std::atomic<uint16_t> unitInfo{2};
    std::atomic<uint32_t> diskSize{512u << 20};
    std::atomic<uint32_t> freeClusters{1000};
    // Called before a read of a block is answered (on the peer's thread).
    std::function<void(uint32_t block)> onRead;

private:
    void Handle(const ferry::Datagram &d);
    std::vector<uint8_t> Listing(int part, bool &more);
    FerryPeer &m_peer;
    std::mutex m_mutex;
    std::map<std::string, std::vector<uint8_t>> m_files; // by name field
    struct Open {
        std::string field;
        bool writing = false;
        std::vector<uint8_t> data;
    };
    std::map<uint32_t, Open> m_open;
    uint32_t m_nextHandle = 1;
    int m_listPart = 0;
    std::vector<uint32_t> m_closed;
};

} // namespace dlv::test
