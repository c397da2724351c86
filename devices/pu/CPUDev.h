#pragma once
// The processing unit: a recorder box with its own FAT disk, reached over
// the Ethernet transport. Every operation is one request with its answer;
// file names on the unit are 8.3 names in a 12-byte field.
//
// Everything the unit answers is outside input: lengths, listing entries
// and status words are checked before they are used.
// Threading: one caller at a time (the copy dialog's worker).
#include "SerPort.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sched.h>

namespace dlv {

class CPUDev : public CSerPort {
public:
    static constexpr int kBlock = 512;
    static constexpr uint32_t kClusterBytes = 130560;
    static constexpr int kEntryBytes = 32;

    // Pins the calling thread to the second processor while it lives (when
    // there is more than one) and restores the previous set afterwards.
    CPUDev();
    virtual ~CPUDev();

    bool GetInfo(uint32_t *freeClusters, uint32_t *diskSize);
    // The unit's directory entries, 32 bytes each; true when any came.
    bool ListFiles(std::vector<uint8_t> &listing);
    // name is a text name, or with raw a 12-byte field sent as it is; 0 on failure.
    uint32_t CreateFile(const char *name, bool raw);
    uint32_t OpenFile(const char *name, bool raw);
    // The data length, negated for the last block; 0 on failure.
    int ReadBlock(uint32_t handle, uint32_t block, uint8_t *buffer, int length);
    // The block the unit expects next, -1 on failure.
    int64_t WriteBlock(uint32_t handle, uint32_t block, const uint8_t *data, int length);
    bool CloseFile(uint32_t handle);
    bool Seek(uint32_t handle, uint32_t block);
    bool DeleteFile(const char *name, bool raw);

    static bool MakeShortName(uint8_t *field, const char *name);
    // "NAME.EXT" from an entry's first 11 bytes, blanks trimmed; the bytes
    // as they are, not yet fit for a path.
    static std::string EntryName(const uint8_t *entry);
    static uint32_t EntrySize(const uint8_t *entry);

    uint16_t m_nUnitInfo = 0;

protected:
    // One request and its answer over the Ethernet transport; every answer
    // the unit gives comes through here.
    virtual bool Transact(uint16_t command, int n, const void *data, int *answerLen, void *answer) {
        return EthernetTransact(command, n, data, answerLen, answer);
    }

private:
    bool Request(uint16_t command, const std::vector<uint8_t> &payload, std::vector<uint8_t> *answer,
                 int room);
    void NameField(uint8_t *field, const char *name, bool raw);
    cpu_set_t m_savedMask{};
    bool m_bMaskChanged = false;
};

} // namespace dlv
