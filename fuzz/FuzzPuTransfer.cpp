// The processing unit's answers to the copy dialog's transfers: its disk
// information, the listing, open and create handles, the blocks of a file
// read and the block numbers a write is answered with. The input is the
// unit: a byte of choices, then answers one after another, each a byte
// (bit 0: the transport got it), a 16-bit length and that many bytes. When
// the answers run out the user cancels, as one would with a silent unit.
#include "FuzzSupport.h"

#include "CPUDev.h"
#include "PuTransfer.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PlayedUnit final : public dlv::CPUDev {
public:
    PlayedUnit(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
    bool Exhausted() const { return m_p >= m_end; }

protected:
    bool Transact(uint16_t, int, const void *, int *answerLen, void *answer) override {
        if (size_t(m_end - m_p) < 3) {
            m_p = m_end;
            return false;
        }
        const bool ok = m_p[0] & 1;
        const int declared = m_p[1] | m_p[2] << 8;
        m_p += 3;
        const int have = int(std::min<size_t>(size_t(declared), size_t(m_end - m_p)));
        if (answer && answerLen && *answerLen > 0)
            std::memcpy(answer, m_p, size_t(std::min(have, *answerLen)));
        m_p += have;
        // As the transport does: the length the unit sent, whatever the room.
        if (answerLen)
            *answerLen = declared;
        return ok;
    }

private:
    const uint8_t *m_p, *m_end;
};

class Progress final : public dlv::IPuProgress {
public:
    explicit Progress(const PlayedUnit &unit) : m_unit(unit) {}
    void SetTitle(const std::string &) override {}
    void SetFile(const std::string &) override {}
    void SetRemaining(const std::string &) override {}
    void SetTime(const std::string &) override {}
    void SetCounts(const std::string &) override {}
    void SetRange(int) override {}
    void SetPos(int) override {}
    bool Cancelled() override { return m_cancelled || m_unit.Exhausted(); }
    void Cancel() override { m_cancelled = true; }

private:
    const PlayedUnit &m_unit;
    bool m_cancelled = false;
};

std::string Folder() {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/dlv-fuzz-pu-" + std::to_string(::getpid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CPuTransfer::SetPauses(false);
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    // The device pins its thread to one processor; a fuzz run keeps the ones it was given.
    cpu_set_t given;
    const bool haveMask = ::sched_getaffinity(0, sizeof given, &given) == 0;
    PlayedUnit unit(data + 1, size - 1);
    if (haveMask)
        ::sched_setaffinity(0, sizeof given, &given);
    Progress progress(unit);
    const std::string folder = Folder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);

    uint32_t freeClusters = 0, diskSize = 0;
    unit.GetInfo(&freeClusters, &diskSize);
    std::vector<uint8_t> listing;
    unit.ListFiles(listing);
    std::vector<std::vector<uint8_t>> entries;
    std::vector<std::string> names;
    for (size_t at = 0; at + dlv::CPUDev::kEntryBytes <= listing.size() && entries.size() < 8;
         at += dlv::CPUDev::kEntryBytes) {
        entries.emplace_back(listing.begin() + long(at), listing.begin() + long(at + dlv::CPUDev::kEntryBytes));
        names.push_back(dlv::CPUDev::EntryName(entries.back().data()));
    }
    dlv::CPuTransfer transfer(unit);
    transfer.m_bDeleteAfterCopy = pick & 1;
    transfer.m_bOverwriteAll = pick & 2;
    switch ((pick >> 2) % 3) {
    case 0:
        transfer.Download(entries, folder, UINT64_MAX, progress);
        break;
    case 1: {
        // A file of the computer sent to the unit: the block numbers it answers.
        const std::vector<uint8_t> local(size_t(pick) * 7 + 1, uint8_t(pick));
        const std::string path = folder + "/UP" + std::to_string(pick % 10) + ".DAT";
        if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(local.data(), 1, local.size(), f);
            std::fclose(f);
        }
        transfer.Upload({path}, names, progress);
        break;
    }
    default:
        transfer.Delete(entries, progress);
        break;
    }
    fs::remove_all(folder, ec);
    return 0;
}
