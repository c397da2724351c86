#pragma once
// CDztFile: the radar data files of SIR radars (".dzt"): one 1024-byte
// little-endian header per channel, then the scans of all channels
// interleaved, 8, 16 or 32 bits a sample. Reads an existing file scan by
// scan; writes a new one (16 bits) beside its target and renames it into
// place on Commit, so a failed export leaves no partial file.
#include "AtomicFile.h"
#include "File.h"
#include "FileTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

inline constexpr int kDztHeaderSize = 1024;

// Byte offsets of the header fields used here.
namespace dzt {
inline constexpr int kTag = 0, kDataOffset = 2, kSamples = 4, kBits = 6, kScansPerMetre = 14, kRange = 26,
                     kCreated = 32, kModified = 36, kTextOffset = 44, kTextLength = 46, kChannels = 52,
                     kPermittivity = 54, kByte97 = 97, kAntenna = 98, kChannelMask = 112, kFlags = 113,
                     kName = 114, kChecksum = 126, kTextStart = 608;
inline constexpr int kAntennaSize = 14, kNameSize = 12;
} // namespace dzt

// The sum of count unsigned 16-bit words (0 for a count of 0 or less).
int DztChecksum(const uint16_t* words, int count);
// The checksum of a 1024-byte header: its first 512 words summed with the
// checksum word taken as 0, low 16 bits.
uint16_t DztHeaderChecksum(const uint8_t* header);

// Packed dates: seconds / 2, minutes, hours, day, month, year - 1980 in
// 5, 6, 5, 5, 4, 7 bits; read and written as UTC. 0 packs a zero time.
uint32_t DztPackDate(FileTime ft);
FileTime DztUnpackDate(uint32_t packed);

uint16_t DztU16(const uint8_t* h, int offset);
uint32_t DztU32(const uint8_t* h, int offset);
float DztF32(const uint8_t* h, int offset);
void DztSetU16(uint8_t* h, int offset, uint16_t v);
void DztSetU32(uint8_t* h, int offset, uint32_t v);
void DztSetF32(uint8_t* h, int offset, float v);

class CDztFile {
public:
    // Results of ReadChannelHeader.
    enum : int {
        kValid = 0,
        kShortRead = 3,
        kBadChannel = 4,
        kBadBits = 5,
        kBadSamples = 6, // no samples, or no room for one scan of every channel
        kBadChannels = 7,
        kNoFile = 8,
    };

    CDztFile() = default;
    ~CDztFile();
    CDztFile(const CDztFile&) = delete;
    CDztFile& operator=(const CDztFile&) = delete;

    // Opens path for reading and checks every channel header.
    bool Open(const std::string& path);
    // Reads and checks the header of channel (0 first) of the open file;
    // gives the channel count and scans per channel.
    int ReadChannelHeader(int channel, int* channels = nullptr, int64_t* scans = nullptr);
    // The raw samples of one scan of one channel into buffer (zeroed first,
    // at most one scan's bytes); false outside the file or on a short read.
    bool ReadScan(int channel, int64_t scan, void* buffer, size_t bytes);
    // The raw samples of count whole scans of every channel from scan first
    // on, as they lie in the file, in one read; false outside the file or on
    // a short read.
    bool ReadScans(int64_t first, int64_t count, void* buffer);
    // Bytes of one scan of one channel.
    int64_t ScanBytes() const { return int64_t(m_nSamples) * (m_nBits / 8); }
    // Why the last Open failed: a result of ReadChannelHeader, or kNoFile
    // with OpenErrno() set.
    int OpenResult() const { return m_nOpenResult; }
    int OpenErrno() const { return m_nOpenErrno; }
    void Close();

    // Writing: Prepare zeroed headers, fill them, Create, WriteScan, Commit.
    void Prepare(int channels);
    uint8_t* Header(int channel) { return m_pHeaders.data() + size_t(channel) * kDztHeaderSize; }
    const uint8_t* Header(int channel) const { return m_pHeaders.data() + size_t(channel) * kDztHeaderSize; }
    // Starts the file beside path with the prepared headers; false (with
    // Error() set) when it cannot be written.
    bool Create(const std::string& path);
    // 16-bit files: values truncated, clamped and stored with zero at 32768;
    // the rest of the scan is 32768.
    bool WriteScan(int channel, int scan, const float* values, int count);
    // Renames the finished file into place (reported on failure).
    bool Commit();
    // errno of the last failed write, 0 when none.
    int Error() const { return m_nError; }

    bool m_bOpen = false;
    int m_nChannels = 0;
    int64_t m_nScans = 0;
    int m_nSamples = 0;
    int m_nBits = 0;
    int64_t m_nDataOffset = 0;
    // Bytes after the last whole scan of every channel: a file cut inside
    // its data keeps them.
    int64_t m_nTailBytes = 0;

private:
    int m_nOpenResult = kValid;
    int m_nOpenErrno = 0;

    std::vector<uint8_t> m_pHeaders;
    CFile m_file;
    CAtomicFile m_out;
    bool m_bWriting = false;
    int m_nError = 0;
};

} // namespace dlv
