#pragma once
// Moving files between the processing unit and a folder of the computer:
// downloads, uploads and deletions in 512-byte blocks with retries, and the
// conversions between the unit's older profiles (.dat) and ours (.gpr).
// Runs on the copy dialog's worker; it reports through IPuProgress and the
// message sink, never through widgets.
#include "CPUDev.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

// The progress window as a transfer sees it; called on the worker thread.
class IPuProgress {
public:
    virtual ~IPuProgress() = default;
    virtual void SetTitle(const std::string &text) = 0;
    virtual void SetFile(const std::string &text) = 0;      // the current file
    virtual void SetRemaining(const std::string &text) = 0; // size left
    virtual void SetTime(const std::string &text) = 0;      // time left
    virtual void SetCounts(const std::string &text) = 0;    // files left / selected
    virtual void SetRange(int max) = 0;
    virtual void SetPos(int pos) = 0;
    virtual bool Cancelled() = 0;
    virtual void Cancel() = 0;
};

// Result codes of one upload beside the byte count of its last block.
enum PuUpload : int {
    kPuNoShortName = -100,
    kPuNoLocalFile = -101,
    kPuWriteError = -102,
    kPuReadError = -103,
    kPuFault = -104,
    kPuSkipped = -105,
};

class CPuTransfer {
public:
    explicit CPuTransfer(CPUDev &dev) : m_dev(dev) {}

    struct Outcome {
        int files = 0;
        uint64_t bytes = 0;
        bool cancelled = false;
    };
    // The workers; entries are 32-byte listing entries of the unit.
    Outcome Download(const std::vector<std::vector<uint8_t>> &entries, const std::string &folder,
                     uint64_t freeBytes, IPuProgress &p);
    Outcome Upload(const std::vector<std::string> &paths, const std::vector<std::string> &unitNames,
                   IPuProgress &p);
    Outcome Delete(const std::vector<std::vector<uint8_t>> &entries, IPuProgress &p);

    // One file each; the local path written, empty on failure or skip.
    std::string DownloadFile(const uint8_t *entry, const std::string &folder, IPuProgress &p);
    int UploadFile(const std::string &path, const std::vector<std::string> &unitNames, IPuProgress &p);
    bool DeleteUnitFile(const uint8_t *entry);
    // .dat to .gpr beside it (the .dat goes); false, and nothing written,
    // for a profile without traces.
    static bool ConvertDatToGpr(const std::string &path, IPuProgress &p);
    // The .gpr as an older profile in the private temporary folder; empty on failure.
    static std::string ConvertGprToDat(const std::string &path, IPuProgress &p);

    // The name a unit entry gets on this computer: one path component,
    // whatever bytes the unit sent.
    static std::string LocalName(const uint8_t *entry);
    // "%s %sбайт": M above 9437184 bytes, K from 9217 on, else bytes.
    static std::string SizeText(uint64_t bytes);

    // The unit's pauses before a file is opened again and before a deletion
    // (100 and 25 ms); off for a harness that plays the unit itself.
    static void SetPauses(bool on);

    bool m_bDeleteAfterCopy = false;
    bool m_bOverwriteAll = false;

private:
    void StartClock(uint64_t total);
    void AddDone(uint64_t n, IPuProgress &p);
    CPUDev &m_dev;
    uint64_t m_total = 0, m_done = 0;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_lastShownSec = -1;
};

} // namespace dlv
