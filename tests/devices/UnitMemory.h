#pragma once
// The memories of the units the radar model plays: the code memory and the
// parameter block of each antenna unit (by the channel selected) and of the
// control unit. They take memory writings as a unit does, answer read-backs
// from what was written, log every memory command and inject three faults:
// a refused parameter block, a dropped block answer, a byte changed on read-back.
#include "RadarEmulator.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace dlv::test {

class UnitMemory {
public:
    static constexpr int kCodeBytes = 65536;
    static constexpr int kParamBytes = 130;

    struct Unit {
        std::vector<uint8_t> code = std::vector<uint8_t>(kCodeBytes, 0xFF); // erased
        std::vector<uint8_t> params; // the last block written, empty before
        int blocks = 0;              // code blocks taken
    };
    // One memory command as it came: offset is the block's or the read's
    // offset, -1 for the start and the parameter block.
    struct Entry {
        uint8_t device = 0;
        int channel = 0;
        uint8_t command = 0;
        int offset = -1;
    };

    // The answer of a memory command (21..24, 32, 34) from the unit at
    // device and channel; nullopt for any other command. An empty answer is silence.
    std::optional<std::vector<uint8_t>> Answer(const EmuRequest &r, int channel);
    // The unit's block with the written parameter block laid over bytes 0..86
    // (the unit keeps its name and version); unchanged when none was written.
    void Overlay(uint8_t device, int channel, uint8_t *block128) const;
    // The antenna code of the written block, -1 when none was written.
    int WrittenCode(int channel) const;

    Unit At(uint8_t device, int channel) const;
    std::vector<Entry> Log() const;
    void ClearLog();

    // Faults, set before the writing.
    struct Faults {
        bool refuseParams = false;  // the parameter block goes unanswered
        int dropBlockAt = -1;       // the answer of the code block at this offset
        int dropBlockTimes = 0;     // goes unanswered this often
        int changeReadAt = -1;      // the read-back of this address differs
        bool silentStart = false;   // the start goes unanswered
    };
    void SetFaults(const Faults &f);

private:
    static int Key(uint8_t device, int channel) { return device == 3 ? -1 : channel; }

    mutable std::mutex m_mutex;
    std::map<int, Unit> m_units;
    std::vector<Entry> m_log;
    Faults m_faults;
};

} // namespace dlv::test
