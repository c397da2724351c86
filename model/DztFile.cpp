/*
 * Converts between radar scans and a file of headers followed by channel-interleaved samples, with
 * every header field going through little-endian byte accessors that need no alignment. Open
 * checks headers with ReadChannelHeader and caches the geometry, from which ReadScan and ReadScans
 * compute file offsets. Writing must go Prepare, header edits, Create, WriteScan, Commit, because
 * Create takes the geometry from the prepared headers. Both directions share the geometry members,
 * and m_bWriting keeps reads out while a new file is being written.
 */
#include "DztFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace dlv {

namespace {
// 32-bit files whose data-offset field says 128 keep their data from here.
constexpr int64_t kWideDataOffset = 0x20000;
} // namespace

uint16_t DztU16(const uint8_t* h, int offset) { return uint16_t(h[offset] | (h[offset + 1] << 8)); }
// Each byte is widened to uint32_t before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
uint32_t DztU32(const uint8_t* h, int offset) {
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}
float DztF32(const uint8_t* h, int offset) {
    const uint32_t u = DztU32(h, offset);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void DztSetU16(uint8_t* h, int offset, uint16_t v) {
    h[offset] = uint8_t(v);
    h[offset + 1] = uint8_t(v >> 8);
}
void DztSetU32(uint8_t* h, int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        h[offset + i] = uint8_t(v >> (8 * i));
}
void DztSetF32(uint8_t* h, int offset, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    DztSetU32(h, offset, u);
}

int DztChecksum(const uint16_t* words, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += words[i];
    return sum;
}

uint16_t DztHeaderChecksum(const uint8_t* header) {
    uint16_t words[512];
    for (int i = 0; i < 512; ++i)
        words[i] = DztU16(header, 2 * i);
    // The stored checksum (word 63) is blanked in the local copy only, so the result is the same
    // whether or not the header already carries one.
    words[dzt::kChecksum / 2] = 0;
    return uint16_t(DztChecksum(words, 512));
}

// FileTime counts 100 ns steps, hence the division by 10000000. Example: 2024-03-05 14:30:20 gives
// the fields 10, 30, 14, 5, 3 and 44, packed as 1483043786. An odd second loses one. Times up to
// the Unix epoch, and years outside 1980 to 2107, which the 7-bit year cannot hold, give 0.
uint32_t DztPackDate(FileTime ft) {
    if (ft <= kFileTimeUnixEpoch)
        return 0;
    const std::time_t t = std::time_t((ft - kFileTimeUnixEpoch) / 10000000);
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127)
        return 0;
    return uint32_t(tm.tm_sec / 2) | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_hour) << 11 |
           uint32_t(tm.tm_mday) << 16 | uint32_t(tm.tm_mon + 1) << 21 | uint32_t(tm.tm_year - 80) << 25;
}

// A day of 0 or a month outside 1 to 12 gives 0. Other impossible values, such as 31 February, are
// not refused: timegm carries them over into the following month.
FileTime DztUnpackDate(uint32_t packed) {
    if (packed == 0)
        return 0;
    std::tm tm{};
    tm.tm_sec = int(packed & 0x1F) * 2;
    tm.tm_min = int(packed >> 5 & 0x3F);
    tm.tm_hour = int(packed >> 11 & 0x1F);
    tm.tm_mday = int(packed >> 16 & 0x1F);
    tm.tm_mon = int(packed >> 21 & 0x0F) - 1;
    tm.tm_year = int(packed >> 25) + 80;
    if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11)
        return 0;
    return kFileTimeUnixEpoch + int64_t(timegm(&tm)) * 10000000;
}

CDztFile::~CDztFile() { Close(); }

// The geometry, the headers and the open result stay as they were, so OpenResult still answers
// after a failed Open; m_bOpen alone makes the reads refuse the old geometry.
void CDztFile::Close() {
    m_file.Close();
    m_out.Abort();
    m_bWriting = false;
    m_bOpen = false;
}

// The channel count comes from the first header, the sample count and width from the channel's
// own. Example: 2 channels of 512 samples at 16 bits in 10340 bytes leave 8292 after the headers,
// which is 4 scans per channel and a tail of 100 bytes. A CFileException passes to the caller, and
// a valid result also sets m_nTailBytes.
int CDztFile::ReadChannelHeader(int channel, int* channels, int64_t* scans) {
    uint8_t h[kDztHeaderSize];
    if (m_file.ReadAt(0, h, sizeof h) != sizeof h)
        return kShortRead;
    const int bits = DztU16(h, dzt::kBits);
    if (bits != 8 && bits != 16 && bits != 32)
        return kBadBits;
    const int n = DztU16(h, dzt::kChannels);
    if (n < 1 || n > 4)
        return kBadChannels;
    if (channel < 0 || channel >= n)
        return kBadChannel;
    if (channel > 0) {
        if (m_file.ReadAt(int64_t(channel) * kDztHeaderSize, h, sizeof h) != sizeof h)
            return kShortRead;
        const int b = DztU16(h, dzt::kBits);
        if (b != 8 && b != 16 && b != 32)
            return kBadBits;
    }
    const int samples = DztU16(h, dzt::kSamples);
    const int cbits = DztU16(h, dzt::kBits);
    const int64_t offset =
        cbits == 32 && DztU16(h, dzt::kDataOffset) == 128 ? kWideDataOffset : int64_t(n) * kDztHeaderSize;
    // This is negative for a file shorter than its headers, which the comparison below refuses.
    // The test for 0 samples also guards the divisions further down.
    const int64_t data = m_file.GetLength() - offset;
    // A scan of every channel must be there; no count comes from the header alone.
    if (samples == 0 || data < int64_t(samples) * (cbits / 8) * n)
        return kBadSamples;
    if (channels)
        *channels = n;
    if (scans)
        *scans = data / (int64_t(samples) * (cbits / 8)) / n;
    m_nTailBytes = data % (int64_t(samples) * (cbits / 8) * n);
    return kValid;
}

bool CDztFile::Open(const std::string& path) {
    Close();
    m_nOpenResult = kNoFile;
    m_nOpenErrno = 0;
    if (!m_file.Open(path, CFile::modeRead, &m_nOpenErrno))
        return false;
    int channels = 0;
    int64_t scans = 0;
    int code = kShortRead;
    try {
        code = ReadChannelHeader(0, &channels, &scans);
        if (code == kValid) {
            // Only the first header is kept after Open, so Header may be asked for channel 0 alone
            // then.
            m_pHeaders.assign(kDztHeaderSize, 0);
            m_file.ReadAt(0, m_pHeaders.data(), kDztHeaderSize);
            m_nChannels = channels;
            m_nScans = scans;
            m_nSamples = DztU16(m_pHeaders.data(), dzt::kSamples);
            m_nBits = DztU16(m_pHeaders.data(), dzt::kBits);
            const bool wide = m_nBits == 32 && DztU16(m_pHeaders.data(), dzt::kDataOffset) == 128;
            m_nDataOffset = wide ? kWideDataOffset : int64_t(channels) * kDztHeaderSize;
            if (!wide)
                for (int c = 1; c < channels && code == kValid; ++c)
                    code = ReadChannelHeader(c);
        }
    } catch (const CFileException&) {
        // A read error is reported the same way as a file that ends too early.
        code = kShortRead;
    }
    m_nOpenResult = code;
    if (code != kValid) {
        Close();
        return false;
    }
    m_bOpen = true;
    return true;
}

bool CDztFile::ReadScans(int64_t first, int64_t count, void* buffer) {
    // Comparing with m_nScans - first avoids the overflow that first + count could have. The
    // buffer must hold count scans of every channel.
    if (!m_bOpen || m_bWriting || first < 0 || count < 1 || count > m_nScans - first)
        return false;
    const size_t n = size_t(count * m_nChannels * ScanBytes());
    try {
        return m_file.ReadAt(m_nDataOffset + first * m_nChannels * ScanBytes(), buffer, n) == n;
    } catch (const CFileException&) {
        return false;
    }
}

bool CDztFile::ReadScan(int channel, int64_t scan, void* buffer, size_t bytes) {
    if (!m_bOpen || m_bWriting || channel < 0 || channel >= m_nChannels || scan < 0 || scan >= m_nScans ||
        bytes < size_t(m_nBits / 8))
        return false;
    std::memset(buffer, 0, bytes);
    const size_t n = std::min<size_t>(bytes, size_t(ScanBytes()));
    // Scans lie channel by channel within each scan number: with 2 channels of 1024 bytes, scan 3
    // of channel 1 starts (3 * 2 + 1) * 1024 = 7168 bytes into the data.
    const int64_t at = m_nDataOffset + (scan * m_nChannels + channel) * ScanBytes();
    try {
        return m_file.ReadAt(at, buffer, n) == n;
    } catch (const CFileException&) {
        return false;
    }
}

void CDztFile::Prepare(int channels) {
    Close();
    m_nChannels = channels;
    m_pHeaders.assign(size_t(channels) * kDztHeaderSize, 0);
}

bool CDztFile::Create(const std::string& path) {
    m_file.Close();
    m_nError = 0;
    if (m_nChannels < 1 || !m_out.Open(path, &m_nError))
        return false;
    try {
        m_out.Write(m_pHeaders.data(), m_pHeaders.size());
    } catch (const CFileException& e) {
        m_nError = e.Error();
        m_out.Abort();
        return false;
    }
    // The layout is read back from channel 0's header, so its sample count and bits must be filled
    // in before Create. Later header edits do not reach the file, which already has its copy.
    m_nSamples = DztU16(Header(0), dzt::kSamples);
    m_nBits = DztU16(Header(0), dzt::kBits);
    m_nDataOffset = int64_t(m_nChannels) * kDztHeaderSize;
    m_nScans = INT64_MAX;
    m_bOpen = m_bWriting = true;
    return true;
}

// Example: 12.7 becomes 12, then 32780, stored as 0x0C 0x80; 40000 is held to 32767 and stored as
// 65535. NaN and infinities count as 0. Values beyond m_nSamples are ignored.
bool CDztFile::WriteScan(int channel, int scan, const float* values, int count) {
    if (!m_bOpen || !m_bWriting || count <= 1 || channel < 0 || channel >= m_nChannels || scan < 0 ||
        m_nBits != 16)
        return false;
    std::vector<uint8_t> out(size_t(m_nSamples) * 2);
    for (int i = 0; i < m_nSamples; ++i) {
        int v = 32768;
        if (i < count) {
            const float f = values[i];
            const double t = std::isfinite(f) ? std::trunc(double(f)) : 0.0;
            // The clamp comes before the conversion to int, which is undefined for a double out of
            // range.
            v = int(std::clamp(t, -32768.0, 32767.0)) + 32768;
        }
        out[size_t(i) * 2] = uint8_t(v);
        out[size_t(i) * 2 + 1] = uint8_t(v >> 8);
    }
    try {
        // The position is absolute, so scans and channels may be written in any order.
        m_out.Seek(m_nDataOffset + (int64_t(scan) * m_nChannels + channel) * m_nSamples * 2, CFile::begin);
        m_out.Write(out.data(), out.size());
    } catch (const CFileException& e) {
        m_nError = e.Error();
        return false;
    }
    return true;
}

bool CDztFile::Commit() {
    if (!m_bWriting)
        return false;
    // The flags drop before the rename, so the object counts as closed even if that fails, and a
    // second Commit returns false.
    m_bWriting = m_bOpen = false;
    return m_out.Commit();
}

} // namespace dlv
