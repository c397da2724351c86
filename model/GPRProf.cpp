/*
 * Keeps a radar profile of 16-bit samples, one row of 256 or 512 words a trace, in memory or in a
 * temporary file, and moves it to and from disk together with a header of 256 words. Single
 * samples of a file-backed profile go through a one-trace cache; a changed sample stays there
 * until another trace is loaded or the cache is flushed, so whole-trace reads must look at the
 * cache first. Allocate sets the row layout on which the bounds checks and offsets depend. Reading
 * a file checks its length and header before any trace is stored, and Load swaps the result in
 * only after success. Saving writes the traces, then the header, then renames the new file over
 * the old one.
 */
#include "GPRProf.h"

#include "AtomicFile.h"

#include "AppOptions.h"
#include "Codepage.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dlv {

// Trace rows pass between disk and memory unchanged; only the header is put together byte by byte,
// through Word and PutWord.
static_assert(std::endian::native == std::endian::little, "traces are moved as raw little-endian words");

namespace {

constexpr const char* kDefaultColor = "DefaultColor";
// Operator name of new profiles when the settings give none.
constexpr const char* kDefaultOperator = "Оператор";

// Texts for the messages of ReadProfile and Save. IDS_DAT_SAMPLES and IDS_DAT_CHANNEL_TRACES are
// used as format strings, so their texts must keep placeholders for one and two integers.
constexpr unsigned IDS_DAT_SHORT = 62401;
constexpr unsigned IDS_DAT_TRUNCATED = 62402;
constexpr unsigned IDS_DAT_SAMPLES = 62403;
constexpr unsigned IDS_DAT_CHANNEL_TRACES = 62404;
constexpr unsigned IDS_DAT_READ = 62405;
constexpr unsigned IDS_DAT_MEMORY = 62406;
constexpr unsigned IDS_DAT_NO_TRACES = 62407;

// The result is signed, so the bytes FF FF give -1; a caller that wants the bare bits must cast to
// uint16_t.
int16_t Word(const uint8_t* b, int w) { return int16_t(uint16_t(b[2 * w] | b[2 * w + 1] << 8)); }

// Keeps the low 16 bits, so -1 and 65535 are stored alike and signed and unsigned fields can share
// it.
void PutWord(uint8_t* b, int w, int v) {
    b[2 * w] = uint8_t(v & 0xFF);
    b[2 * w + 1] = uint8_t((v >> 8) & 0xFF);
}

// DOS Cyrillic (866) letters to and from Windows Cyrillic (1251).
uint8_t FromDos(uint8_t c) {
    // The letters lie in two runs in code page 866 and in one in 1251: 0x80 becomes 0xC0 and 0xE0
    // becomes 0xF0. Bytes outside the two runs pass unchanged.
    if (c >= 0x80 && c <= 0xAF)
        return uint8_t(c + 0x40);
    if (c >= 0xE0 && c <= 0xEF)
        return uint8_t(c + 0x10);
    return c;
}

// The reverse of FromDos for the same letters: 0xC0 goes back to 0x80 and 0xF0 to 0xE0.
uint8_t ToDos(uint8_t c) {
    if (c >= 0xC0 && c <= 0xEF)
        return uint8_t(c - 0x40);
    if (c >= 0xF0)
        return uint8_t(c - 0x10);
    return c;
}

// Text is stored one character a word, in the low byte. out needs room for len + 1 characters. A
// zero among the words ends the text early, and the blanks EncodeText pads with are cut off again.
void DecodeText(const uint8_t* b, int first, int len, bool dos, char* out) {
    for (int i = 0; i < len; ++i) {
        uint8_t c = uint8_t(Word(b, first + i) & 0xFF);
        out[i] = char(dos ? FromDos(c) : c);
    }
    out[len] = 0;
    int n = int(std::strlen(out));
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = 0;
}

// text may fill all len places without a terminator, hence strnlen. With signExtend a letter such
// as 0xC0 is stored as the word FFC0 instead of 00C0; DecodeText looks at the low byte, so it
// reads both alike.
void EncodeText(uint8_t* b, int first, int len, bool dos, const char* text, bool signExtend) {
    const int n = int(strnlen(text, size_t(len)));
    for (int i = 0; i < len; ++i) {
        uint8_t c = i < n ? uint8_t(text[i]) : uint8_t(' ');
        if (dos)
            c = ToDos(c);
        PutWord(b, first + i, signExtend ? int(int8_t(c)) : int(c));
    }
}

// One read may return less than was asked or be interrupted by a signal, hence the loop. The end
// of the file before all bytes are there is a failure too, and errno says nothing about it then.
bool ReadAll(int fd, void* buf, size_t bytes) {
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        ssize_t n = ::read(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t bytes) {
    const char* p = static_cast<const char*>(buf);
    while (bytes > 0) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as a failure; otherwise the loop could run for ever.
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

// Does not move the descriptor's position, so ReadProfile can look at the front and the end of the
// file in any order.
bool PRead(int fd, void* buf, size_t bytes, int64_t offset) {
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, p, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += n;
        bytes -= size_t(n);
    }
    return true;
}

void ShowFileError(const std::string& path, int err) {
    ShowMessage(StrFormat("%s: %s", path.c_str(), ErrnoText(err).c_str()), {}, MsgIcon::Error);
}

// An output file written beside its target and renamed over it on Commit;
// dropped when not committed, so a failed save leaves the old file whole.
class OutFile {
public:
    explicit OutFile(const std::string& path) {
        // An Open that fails without giving a code is noted as EIO, so that the message shown
        // later has a reason.
        if (!m_file.Open(path, &m_err) && !m_err)
            m_err = EIO;
    }
    int fd() const { return m_file.Handle(); }
    bool Commit() { return m_file.Commit(&m_err); }
    int Error() const { return m_err ? m_err : EIO; }
    void NoteError() { m_err = errno ? errno : EIO; }

private:
    CAtomicFile m_file;
    int m_err = 0;
};

// Cuts off the fraction: 40 gives 6. Zero and negative values give 0.
int ISqrt(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }

} // namespace

// The version is read first because it decides whether the texts below are in DOS or Windows
// letters. Words without a field in h, such as word 19, are not kept and are written as zero by
// EncodeGprHeader.
void DecodeGprHeader(const uint8_t* b, GprProfHeader& h) {
    h.Version = Word(b, 252);
    const bool dos = h.Version < 5;
    h.Word0 = Word(b, 0);
    h.Word1 = Word(b, 1);
    // The start position is split, low half in word 2 and high half in word 18: 86A0 and 1 give
    // 100000. Without the casts to uint16_t a low half of 8000 or more would be sign-extended and
    // spoil the high half.
    h.StartPos = int32_t(uint32_t(uint16_t(Word(b, 2))) | uint32_t(uint16_t(Word(b, 18))) << 16);
    h.TimeRange = Word(b, 3);
    h.Word4 = Word(b, 4);
    h.NSample = Word(b, 5);
    h.Er10 = Word(b, 6);
    h.Word7 = Word(b, 7);
    h.Ddx = Word(b, 8);
    h.Word9 = Word(b, 9);
    h.La = Word(b, 10);
    h.FirstArrival = Word(b, 11);
    h.ZeroSample = Word(b, 12);
    h.FirstArrivalState = Word(b, 13);
    h.ShiftActive = Word(b, 14);
    h.Migrated = Word(b, 15);
    h.Shift = Word(b, 16);
    h.Kraz = Word(b, 17);
    h.Ddy = Word(b, 20);
    for (int i = 0; i < 30; ++i)
        h.Marks[i] = uint16_t(Word(b, 21 + i));
    // The date is taken as it stands in every version; the code page matters for the operator,
    // object and description texts.
    DecodeText(b, 101, 8, false, h.Date);
    DecodeText(b, 111, 20, dos, h.Operator);
    DecodeText(b, 131, 30, dos, h.Object);
    DecodeText(b, 161, 30, dos, h.Desc1);
    DecodeText(b, 191, 30, dos, h.Desc2);
    DecodeText(b, 221, 30, dos, h.Desc3);
    h.Word253 = Word(b, 253);
    h.ChannelTraces = Word(b, 254);
    h.EndMark = Word(b, 255);
}

void EncodeGprHeader(const GprProfHeader& h, int channelTraces, uint8_t* b) {
    std::memset(b, 0, kGprHeaderBytes);
    // Two versions are written: 7 stays 7 and everything else becomes 4. The letters follow the
    // version written, not the one read, so a header read as version 5 with Windows letters goes
    // out with DOS letters.
    const int version = h.Version == 7 ? 7 : 4;
    const bool dos = version < 5;
    PutWord(b, 0, h.Word0);
    PutWord(b, 1, h.Word1);
    PutWord(b, 2, int(uint32_t(h.StartPos) & 0xFFFF));
    PutWord(b, 3, h.TimeRange);
    PutWord(b, 4, h.Word4);
    PutWord(b, 5, h.NSample);
    PutWord(b, 6, h.Er10);
    PutWord(b, 7, h.Word7);
    PutWord(b, 8, h.Ddx);
    PutWord(b, 9, h.Word9);
    PutWord(b, 10, h.La);
    PutWord(b, 11, h.FirstArrival);
    PutWord(b, 12, h.ZeroSample);
    PutWord(b, 13, h.FirstArrivalState);
    PutWord(b, 14, h.ShiftActive);
    PutWord(b, 15, h.Migrated);
    PutWord(b, 16, h.Shift);
    PutWord(b, 17, h.Kraz);
    PutWord(b, 18, int(uint32_t(h.StartPos) >> 16));
    PutWord(b, 20, h.Ddy);
    for (int i = 0; i < 30; ++i)
        PutWord(b, 21 + i, h.Marks[i]);
    EncodeText(b, 101, 8, false, h.Date, true);
    EncodeText(b, 111, 20, dos, h.Operator, false);
    EncodeText(b, 131, 30, dos, h.Object, false);
    EncodeText(b, 161, 30, dos, h.Desc1, false);
    EncodeText(b, 191, 30, dos, h.Desc2, false);
    EncodeText(b, 221, 30, dos, h.Desc3, false);
    // Zero words left in the text area, among them the gaps between fields such as words 109 and
    // 110, become blanks.
    for (int w = 101; w <= 249; ++w)
        if (Word(b, w) == 0)
            PutWord(b, w, 0x20);
    PutWord(b, 252, version);
    PutWord(b, 253, h.Word253);
    // A count of 0 means the caller has none to give, and the header's own value is kept.
    PutWord(b, 254, channelTraces != 0 ? channelTraces : h.ChannelTraces);
    // Written whatever h.EndMark holds, since ReadProfile looks for this mark when it decides
    // whether a header stands at the front of the file.
    PutWord(b, 255, kGprEndMark);
}

// ---- construction and copying ----

CGPRProf::CGPRProf() { Construct(AppOptions::Instance().dataOnDisk.load()); }

CGPRProf::CGPRProf(bool inFile) { Construct(inFile); }

// Throws when the file cannot be opened. A file that opens but is refused by ReadProfile leaves an
// empty profile and no exception.
CGPRProf::CGPRProf(const std::string& path) {
    Construct(AppOptions::Instance().dataOnDisk.load());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    ReadProfile(fd);
    ::close(fd);
}

// Construct has to run first: the assignment looks at the temporary file, the cache state and the
// sample buffer of this object.
CGPRProf::CGPRProf(const CGPRProf& other) {
    Construct(other.m_bInFile);
    *this = other;
}

void CGPRProf::Construct(bool inFile) {
    // Reset's flat gain covers no samples yet; a profile sized later starts flat too.
    std::fill(std::begin(m_gain), std::end(m_gain), 1.0f);
    std::memset(m_cache, 0, sizeof m_cache);
    Reset();
    m_bInFile = inFile && OpenTempFile(); // without a temporary file the samples stay in memory
    // Reset does not touch these three, so they are set here once, and a later Reset keeps what
    // the user has chosen.
    m_nAmpWin = 25;
    m_nAmpWinHor = 1;
    m_bNormalize = true;
}

// Temporary profiles store their colour table and threshold here as well, and Reset reads both
// back, so the profile destroyed last decides what the next new one starts with.
CGPRProf::~CGPRProf() {
    WriteProfileString("ProfSection", "ColorTableFile", m_strColorTable);
    WriteProfileInt("ProfSection", "TzaThreshold", m_nThreshold);
    CloseTempFile();
    std::free(m_pSamples);
}

// Takes over what is neither header nor storage. The stride, the trace count, the cache and the
// kind of storage are left out on purpose, as they must match the buffer or file this object owns.
void CGPRProf::CopySettingsFrom(const CGPRProf& o) {
    std::memcpy(m_palette16, o.m_palette16, sizeof m_palette16);
    std::memcpy(m_palette, o.m_palette, sizeof m_palette);
    std::memcpy(m_depth, o.m_depth, sizeof m_depth);
    std::memcpy(m_gain, o.m_gain, sizeof m_gain);
    std::memcpy(m_twiddle, o.m_twiddle, sizeof m_twiddle);
    m_nMin = o.m_nMin;
    m_nMax = o.m_nMax;
    m_nWhite = o.m_nWhite;
    m_nBlack = o.m_nBlack;
    m_dPi = o.m_dPi;
    m_strColorTable = o.m_strColorTable;
    m_nInversion = o.m_nInversion;
    m_bNormalize = o.m_bNormalize;
    m_bSpectrum = o.m_bSpectrum;
    m_bSigned = o.m_bSigned;
    m_nThreshold = o.m_nThreshold;
    m_nAmpWinHor = o.m_nAmpWinHor;
    m_nAmpWin = o.m_nAmpWin;
    m_bSplitChannels = o.m_bSplitChannels;
    m_bPalette555 = o.m_bPalette555;
    m_bGainCurrent = o.m_bGainCurrent;
}

CGPRProf& CGPRProf::operator=(const CGPRProf& o) {
    if (this == &o)
        return *this;
    // Unsaved samples of the old contents are dropped first; otherwise the flush in Allocate would
    // write them into rows about to be replaced.
    m_bCacheDirty = false;
    m_nCachedTrace = -1;
    if (o.m_bInFile) {
        if (!m_tempFile.IsOpen() && !OpenTempFile()) {
            m_nTraces = 0;
            return *this;
        }
        std::free(m_pSamples);
        m_pSamples = nullptr;
        m_bInFile = true;
    } else {
        CloseTempFile();
        m_bInFile = false;
    }
    m_header = o.m_header;
    // An empty source held in memory ends up here as well, because Allocate refuses fewer than one
    // trace there. The header and the settings are still taken over, with a sample count of 0.
    if (!Allocate(o.m_nTraces, o.m_header.NSample)) {
        CopySettingsFrom(o);
        return *this;
    }
    m_header = o.m_header;
    m_nStride = o.m_nStride;
    const size_t row = size_t(m_nStride);
    if (!m_bInFile) {
        std::memcpy(m_pSamples, o.m_pSamples, row * m_nTraces * sizeof(short));
    } else {
        // The source's dirty cached trace is newer than its file.
        for (int t = 0; t < m_nTraces; ++t) {
            // m_cache serves as the row buffer for the copy. A row that cannot be read from the
            // source becomes zeros, so one bad row does not stop the others.
            if (o.m_bCacheDirty && o.m_nCachedTrace == t)
                std::memcpy(m_cache, o.m_cache, row * sizeof(short));
            else if (!o.m_tempFile.Transfer(m_cache, row * sizeof(short), int64_t(t) * int64_t(row * sizeof(short)), false))
                std::memset(m_cache, 0, row * sizeof(short));
            WriteTrace(m_cache, t);
        }
        // The buffer still holds the last row copied, so no trace may count as cached.
        m_nCachedTrace = -1;
    }
    CopySettingsFrom(o);
    return *this;
}

// Exchanges the storage, cache and settings without copying samples. A member added to the class
// has to be added here too, or Load would leave its new value behind in the profile it throws
// away.
void CGPRProf::Swap(CGPRProf& o) {
    std::swap(m_nInversion, o.m_nInversion);
    std::swap(m_bNormalize, o.m_bNormalize);
    std::swap(m_bSpectrum, o.m_bSpectrum);
    std::swap(m_bSigned, o.m_bSigned);
    std::swap(m_nThreshold, o.m_nThreshold);
    std::swap(m_nAmpWinHor, o.m_nAmpWinHor);
    std::swap(m_bSplitChannels, o.m_bSplitChannels);
    std::swap(m_bPalette555, o.m_bPalette555);
    std::swap(m_bInFile, o.m_bInFile);
    std::swap(m_nAmpWin, o.m_nAmpWin);
    std::swap(m_nWhite, o.m_nWhite);
    std::swap(m_nBlack, o.m_nBlack);
    std::swap(m_strColorTable, o.m_strColorTable);
    std::swap(m_dPi, o.m_dPi);
    std::swap(m_nStride, o.m_nStride);
    std::swap(m_gain, o.m_gain);
    std::swap(m_nMin, o.m_nMin);
    std::swap(m_nMax, o.m_nMax);
    std::swap(m_depth, o.m_depth);
    std::swap(m_palette16, o.m_palette16);
    std::swap(m_palette, o.m_palette);
    std::swap(m_header, o.m_header);
    std::swap(m_bGainCurrent, o.m_bGainCurrent);
    std::swap(m_cache, o.m_cache);
    std::swap(m_nCachedTrace, o.m_nCachedTrace);
    std::swap(m_twiddle, o.m_twiddle);
    std::swap(m_nTraces, o.m_nTraces);
    std::swap(m_bCacheDirty, o.m_bCacheDirty);
    m_tempFile.Swap(o.m_tempFile);
    std::swap(m_pSamples, o.m_pSamples);
}

// ---- storage ----

bool CGPRProf::Transfer(void* buf, size_t bytes, int64_t offset, bool write) {
    return m_tempFile.Transfer(buf, bytes, offset, write);
}

bool CGPRProf::Allocate(int traces, int samples) {
    // The word after the last sample holds the channel number, so 255 samples just fill a row of
    // 256 words and 256 samples already need 512.
    const int stride = samples > 255 ? 512 : 256;
    // The pending trace is written while the trace count and stride still describe the old layout,
    // since WriteTrace works out its place and its bounds from them.
    FlushCache();
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    // A sample count beyond 511 leaves no room for the channel word.
    bool ok = samples >= 0 && samples < kGprMaxStride;
    if (ok && m_bInFile) {
        // A profile in a file may have no traces at all; one in memory needs at least one, as the
        // branch below shows.
        ok = traces >= 0 && m_tempFile.Resize(int64_t(traces) * stride * int64_t(sizeof(short)));
    } else if (ok) {
        if (traces < 1) {
            std::free(m_pSamples);
            m_pSamples = nullptr;
            ok = false;
        } else {
            // Has to be worked out before the new count and stride are stored. Old contents
            // survive as one run of words and are not moved row by row, so they stay with their
            // traces only while the stride does not change.
            const size_t oldBytes = m_pSamples ? size_t(m_nTraces) * size_t(m_nStride) * sizeof(short) : 0;
            const size_t bytes = size_t(traces) * size_t(stride) * sizeof(short);
            void* p = std::realloc(m_pSamples, bytes);
            if (p) {
                m_pSamples = static_cast<short*>(p);
                // Grown words start at zero, as a grown temporary file does.
                if (bytes > oldBytes)
                    std::memset(reinterpret_cast<char*>(p) + oldBytes, 0, bytes - oldBytes);
            }
            ok = p != nullptr;
        }
    }
    // After a failure the profile counts as empty. When realloc fails the old block is still owned
    // through m_pSamples and is freed later.
    if (!ok) {
        m_nTraces = 0;
        m_header.NSample = 0;
        return false;
    }
    m_nStride = stride;
    m_nTraces = traces;
    m_header.NSample = int16_t(samples);
    return true;
}

// The layout and the header stay; the samples, the channel words and the amplitude range become
// zero.
void CGPRProf::ClearTraces() {
    m_nMin = m_nMax = 0;
    if (!m_bInFile) {
        if (m_pSamples)
            std::memset(m_pSamples, 0, size_t(m_nTraces) * size_t(m_nStride) * sizeof(short));
        return;
    }
    std::memset(m_cache, 0, sizeof m_cache);
    for (int t = 0; t < m_nTraces; ++t)
        WriteTrace(m_cache, t);
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
}

// With words given, trace counts pieces of that length and not rows: piece 3 of 256 words starts
// at word 768 whatever the stride is. The cache is not consulted, so a caller that may have
// unsaved samples should use GetTrace.
bool CGPRProf::ReadTrace(short* dst, int trace, int words) {
    if (words <= 0)
        words = m_nStride;
    const int64_t start = int64_t(trace) * words;
    if (trace < 0 || start + words > int64_t(m_nTraces) * m_nStride)
        return false;
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        std::memcpy(dst, m_pSamples + start, size_t(words) * sizeof(short));
        return true;
    }
    return Transfer(dst, size_t(words) * sizeof(short), start * int64_t(sizeof(short)), false);
}

// Places its piece as ReadTrace does, and leaves the cache as it is; PutTrace is the one that
// keeps the two in step. memmove is used so that src may lie within the sample buffer itself.
bool CGPRProf::WriteTrace(const short* src, int trace, int words) {
    if (words <= 0)
        words = m_nStride;
    const int64_t start = int64_t(trace) * words;
    if (trace < 0 || start + words > int64_t(m_nTraces) * m_nStride)
        return false;
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        std::memmove(m_pSamples + start, src, size_t(words) * sizeof(short));
        return true;
    }
    return Transfer(const_cast<short*>(src), size_t(words) * sizeof(short), start * int64_t(sizeof(short)), true);
}

// True also when there is nothing to write. After a failed write the trace stays marked as
// changed, so its samples are not lost and a later call can try again.
bool CGPRProf::FlushCache() {
    if (!m_bInFile || !m_bCacheDirty || m_nCachedTrace < 0)
        return true;
    if (!WriteTrace(m_cache, m_nCachedTrace))
        return false;
    m_bCacheDirty = false;
    return true;
}

bool CGPRProf::LoadCache(int trace) {
    if (trace == m_nCachedTrace)
        return true;
    // The change to the cached trace must reach the file before the buffer is overwritten. If it
    // cannot, the old trace stays cached and the new one is not loaded.
    if (!FlushCache())
        return false;
    if (!ReadTrace(m_cache, trace)) {
        // A failed read may have overwritten part of the buffer, so it no longer stands for any
        // trace.
        m_nCachedTrace = -1;
        return false;
    }
    m_nCachedTrace = trace;
    return true;
}

// The limit is the stride and not the sample count, so index NSample gives the trace's channel
// number, as Save uses it. Indexes outside the row and failed reads give 0, which looks the same
// as a real zero sample.
short CGPRProf::GetSample(int trace, int sample) {
    if (trace < 0 || trace >= m_nTraces || sample < 0 || sample >= m_nStride)
        return 0;
    if (!m_bInFile)
        return m_pSamples ? m_pSamples[int64_t(trace) * m_nStride + sample] : short(0);
    return LoadCache(trace) ? m_cache[sample] : short(0);
}

bool CGPRProf::SetSample(int trace, int sample, short v) {
    if (trace < 0 || trace >= m_nTraces || sample < 0 || sample >= m_nStride)
        return false;
    if (!m_bInFile) {
        if (!m_pSamples)
            return false;
        m_pSamples[int64_t(trace) * m_nStride + sample] = v;
        return true;
    }
    if (!LoadCache(trace))
        return false;
    m_cache[sample] = v;
    // The file still has the old value; FlushCache, called directly or by the next LoadCache,
    // brings it up to date.
    m_bCacheDirty = true;
    return true;
}

// A changed cached trace is newer than its row in the file, so it is taken from the cache without
// being flushed. buf needs room for a full row of m_nStride words.
bool CGPRProf::GetTrace(int trace, short* buf) {
    if (m_bInFile && m_bCacheDirty && m_nCachedTrace == trace) {
        std::memcpy(buf, m_cache, size_t(m_nStride) * sizeof(short));
        return true;
    }
    return ReadTrace(buf, trace);
}

bool CGPRProf::PutTrace(int trace, const short* buf) {
    if (!WriteTrace(buf, trace))
        return false;
    // The row just written replaces any unsaved samples of the same trace, so the cache takes it
    // over and is no longer dirty. Left alone, it would later flush the old samples over the new
    // row.
    if (m_bInFile && m_nCachedTrace == trace) {
        if (buf != m_cache)
            std::memcpy(m_cache, buf, size_t(m_nStride) * sizeof(short));
        m_bCacheDirty = false;
    }
    return true;
}

bool CGPRProf::OpenTempFile() {
    if (!m_tempFile.Open("Dlv"))
        return false;
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    return true;
}

// Unsaved samples are dropped and not flushed, so call it only when the contents are no longer
// wanted.
bool CGPRProf::CloseTempFile() {
    if (!m_tempFile.Close())
        return false;
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    return true;
}

// ---- reset, file and settings ----

void CGPRProf::Reset() {
    // Empties the profile without freeing its memory or closing its temporary file; the count of 0
    // makes the samples unreachable until Allocate runs.
    m_bGainCurrent = false;
    m_nTraces = 0;
    m_header = GprProfHeader{};
    m_nStride = 256;
    m_nThreshold = GetProfileInt("ProfSection", "TzaThreshold", 2000);
    m_strColorTable = GetProfileString("ProfSection", "ColorTableFile", kDefaultColor);
    LoadColorTable();
    m_header.Version = 4;
    SetGain(1, 0);
    std::memset(m_depth, 0, sizeof m_depth);
    m_nMin = m_nMax = 0;
    m_dPi = 3.141592653589793;
    // Cosine and sine of pi divided by 2 to the power k: -1 and 0 for k = 0, and 0 and 1 for k =
    // 1, apart from rounding. m_dPi must already be set.
    for (int k = 0; k < 10; ++k) {
        const double c = double(1 << k);
        m_twiddle[k][0] = std::cos(m_dPi / c);
        m_twiddle[k][1] = std::sin(m_dPi / c);
    }
    m_nCachedTrace = -1;
    m_bCacheDirty = false;
    m_bSplitChannels = false;
    m_bSigned = false;
    m_bSpectrum = 0;
    m_nWhite = 300;
    m_nBlack = 300;
}

bool CGPRProf::ReadHeader(int fd) {
    uint8_t b[kGprHeaderBytes];
    if (!ReadAll(fd, b, sizeof b))
        return false;
    DecodeGprHeader(b, m_header);
    return true;
}

// Writes at the descriptor's current position, which in a saved file is just after the traces.
// Afterwards m_header carries the version and end mark that were put in the file.
bool CGPRProf::WriteHeader(int fd, int channelTraces) {
    uint8_t b[kGprHeaderBytes];
    EncodeGprHeader(m_header, channelTraces, b);
    m_header.Version = m_header.Version == 7 ? 7 : 4;
    m_header.EndMark = kGprEndMark;
    return WriteAll(fd, b, sizeof b);
}

bool CGPRProf::ReadProfile(int fd, std::string* error) {
    // Every refusal goes through here and leaves an empty profile. The reason is built as the
    // argument, before Reset and Allocate can change errno.
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        Reset();
        Allocate(0, 0);
        return false;
    };
    Reset();
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(ErrnoText(errno));
    const int64_t len = st.st_size;
    if (len < kGprHeaderBytes)
        return fail(LoadString(IDS_DAT_SHORT));
    if (len % kGprHeaderBytes != 0)
        return fail(LoadString(IDS_DAT_TRUNCATED));
    if (len / kGprHeaderBytes - 1 > INT_MAX)
        return fail(LoadString(IDS_DAT_MEMORY));
    // The file is one header and blocks of the same size: 51712 bytes are 101 blocks, so 100
    // chunks of trace data.
    const int chunks = int(len / kGprHeaderBytes - 1);

    uint8_t b[kGprHeaderBytes];
    if (!PRead(fd, b, sizeof b, 0))
        return fail(LoadString(IDS_DAT_READ));
    DecodeGprHeader(b, m_header);
    // A header at the front is believed only with both version 7 and the end mark. Otherwise the
    // first block belongs to a trace and the header is the last block of the file.
    const bool headerFirst = m_header.Version == 7 && m_header.EndMark == kGprEndMark;
    if (!headerFirst) {
        if (!PRead(fd, b, sizeof b, len - kGprHeaderBytes))
            return fail(LoadString(IDS_DAT_READ));
        DecodeGprHeader(b, m_header);
    }
    const int nSample = m_header.NSample;
    if (nSample < 0 || nSample >= kGprMaxStride)
        return fail(StrFormat(LoadString(IDS_DAT_SAMPLES).c_str(), nSample));
    // Same rule as in Allocate. With 300 samples a trace takes two chunks, so an odd number of
    // chunks means that half a trace is missing.
    const int stride = nSample > 255 ? 512 : 256;
    if (stride == 512 && chunks % 2 != 0)
        return fail(LoadString(IDS_DAT_TRUNCATED));
    const int traces = stride == 512 ? chunks / 2 : chunks;
    if (m_header.ChannelTraces > traces)
        return fail(StrFormat(LoadString(IDS_DAT_CHANNEL_TRACES).c_str(), int(m_header.ChannelTraces), traces));

    // Allocate would refuse this case in memory anyway; testing it here gives the user the right
    // reason instead of a lack of memory.
    if (chunks == 0 && !m_bInFile)
        return fail(LoadString(IDS_DAT_NO_TRACES));
    // Space is taken as rows of 256 words, one a chunk, so that the chunks can be stored singly
    // whatever the real stride is. Allocate sets the sample count to 255 for that, hence the copy
    // of the header to put back.
    const GprProfHeader header = m_header;
    if (!Allocate(chunks, 255))
        return fail(LoadString(IDS_DAT_MEMORY));
    m_header = header;
    const int64_t first = headerFirst ? kGprHeaderBytes : 0;
    if (!m_bInFile) {
        if (!PRead(fd, m_pSamples, size_t(chunks) * 512, first))
            return fail(LoadString(IDS_DAT_READ));
    } else {
        for (int c = 0; c < chunks; ++c) {
            if (!PRead(fd, m_cache, 512, first + int64_t(c) * 512))
                return fail(LoadString(IDS_DAT_READ));
            if (!WriteTrace(m_cache, c, 256))
                return fail(ErrnoText(errno));
        }
    }
    // The chunks are now read as the real rows: 200 chunks with a stride of 512 become 100 traces.
    // The words stay where they are, as the total is the same.
    m_nStride = stride;
    m_nTraces = traces;

    if (!m_bInFile) {
        m_nCachedTrace = 0;
        if (m_header.Kraz == 0) {
            m_bGainCurrent = true;
            SetGain(0, 0);
        }
    }
    // Called for its effect: in a file-backed profile m_cache still holds the last chunk read, and
    // this loads trace 0 into it.
    GetSample(0, 0);
    SetGain(m_header.Kraz, 0);
    BuildDepthTable();
    UpdateAmplitudeRange();
    LoadColorTable();
    return true;
}

bool CGPRProf::Load(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ShowFileError(path, errno);
        return false;
    }
    // Read into a profile of the same kind and settings; ours stays as it is
    // when the file is refused.
    CGPRProf read(m_bInFile);
    // Reading a file does not set these four, so without the copies the swap would replace the
    // user's choices with those of a fresh profile.
    read.m_nInversion = m_nInversion;
    read.m_bNormalize = m_bNormalize;
    read.m_nAmpWin = m_nAmpWin;
    read.m_nAmpWinHor = m_nAmpWinHor;
    std::string why;
    const bool ok = read.ReadProfile(fd, &why);
    ::close(fd);
    if (!ok) {
        ShowMessage(StrFormat("%s: %s", path.c_str(), why.c_str()), {}, MsgIcon::Error);
        return false;
    }
    // The old samples and temporary file now belong to the local profile and go with it on return.
    Swap(read);
    return true;
}

bool CGPRProf::WriteTraces(int fd, int channel, int* written) {
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    *written = 0;
    for (int t = 0; t < m_nTraces; ++t) {
        if (!GetTrace(t, buf.data()))
            return false;
        // INT_MIN stands for all channels; it cannot clash with a channel number, which is a
        // 16-bit word. The channel is the word just after the last sample.
        if (channel != INT_MIN && buf[size_t(m_header.NSample)] != channel)
            continue;
        if (!WriteAll(fd, buf.data(), buf.size() * sizeof(short)))
            return false;
        ++*written;
    }
    return true;
}

bool CGPRProf::Save(const std::string& path) {
    FlushCache();
    const int nSample = m_header.NSample;
    // Channels are told apart by the first two traces: different channel words mean a file with
    // interleaved channels. A single trace counts as one channel.
    const int ch0 = GetSample(0, nSample);
    const int ch1 = m_nTraces > 1 ? GetSample(1, nSample) : ch0;
    const bool multichannel = ch0 != ch1;
    const bool findArrival = m_header.FirstArrivalState == 0 && !multichannel;

    OutFile out(path);
    if (out.fd() < 0) {
        ShowFileError(path, out.Error());
        return false;
    }
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    std::vector<int64_t> sums(size_t(m_nStride), 0);
    for (int t = 0; t < m_nTraces; ++t) {
        if (!GetTrace(t, buf.data())) {
            ShowMessage(StrFormat("%s: %s", m_tempFile.Path().c_str(), LoadString(IDS_DAT_READ).c_str()), {},
                        MsgIcon::Error);
            return false;
        }
        if (!WriteAll(out.fd(), buf.data(), buf.size() * sizeof(short))) {
            ShowFileError(path, errno);
            return false;
        }
        if (findArrival)
            for (int j = 0; j < m_nStride; ++j)
                sums[size_t(j)] += std::abs(int(buf[size_t(j)]));
    }
    // The time range is a divisor in the zero sample below, so it must not be 0. Both corrections
    // stay in the profile and go into the file.
    if (m_header.TimeRange == 0)
        m_header.TimeRange = 1;
    if (m_header.Er10 < 1)
        m_header.Er10 = 10;
    if (findArrival) {
        // The first arrival is the word position where the absolute values summed over all traces
        // are largest, the lowest such position when several are equal.
        const int fa = int(std::max_element(sums.begin(), sums.end()) - sums.begin());
        m_header.FirstArrival = int16_t(fa);
        // Integer arithmetic, cut off at each division from left to right. With fa 60, La 215,
        // Er10 40, a stride of 256 and a time range of 100 it runs 215 * 6 * 256 = 330240, then
        // 1100, then 11, and gives 60 - 11 + 1 = 50.
        m_header.ZeroSample =
            int16_t(fa - m_header.La * ISqrt(m_header.Er10) * m_nStride / 300 / m_header.TimeRange + 1);
        m_header.FirstArrivalState = 1;
    }
    // A count left from a per-channel file must not claim more traces than this file holds.
    if (m_header.ChannelTraces > m_nTraces)
        m_header.ChannelTraces = int16_t(m_nTraces);
    // The header goes last, after the traces, where ReadProfile looks for it. Until Commit
    // succeeds the file of that name is the old one.
    if (!WriteHeader(out.fd(), 0) || !out.Commit()) {
        ShowFileError(path, errno ? errno : out.Error());
        return false;
    }

    if (!m_bSplitChannels || !multichannel)
        return true;
    // The channels are counted up to the first trace that repeats channel ch0 or the channel
    // before it: the words 1, 2, 3, 1, 2, 3 give 3. If none repeats, each trace counts as a
    // channel of its own.
    int channels = m_nTraces;
    for (int i = 1; i < m_nTraces; ++i) {
        const int c = GetSample(i, nSample);
        if (c == ch0 || c == GetSample(i - 1, nSample)) {
            channels = i;
            break;
        }
    }
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? path.substr(0, dot) : path;
    const std::string ext = hasExt ? path.substr(dot) : std::string();
    bool ok = true;
    for (int i = 0; i < channels; ++i) {
        const int c = GetSample(i, nSample);
        // The channel number goes before the extension with at least two digits: channel 3 of
        // "line.dat" is written to "line_03.dat".
        const std::string name = StrFormat("%s_%2.2d%s", base.c_str(), c, ext.c_str());
        OutFile part(name);
        int written = 0;
        // The || chain fixes the order: the traces first, as they give the count the header needs,
        // then the header, then the rename. A failed part is reported and the remaining channels
        // are still written; the whole profile has been saved by then.
        if (part.fd() < 0 || !WriteTraces(part.fd(), c, &written) || !WriteHeader(part.fd(), written) ||
            !part.Commit()) {
            ShowFileError(name, part.fd() < 0 ? part.Error() : (errno ? errno : EIO));
            ok = false;
        }
    }
    return ok;
}

void CGPRProf::LoadHeaderDefaults() {
    const char* s = "Header Init";
    m_nInversion = GetProfileInt(s, "Inversion", 1);
    m_nWhite = GetProfileInt(s, "WhiteProcent", 30);
    m_nBlack = GetProfileInt(s, "BlackProcent", 80);
    m_nAmpWin = GetProfileInt(s, "AmpWinSize", 25);
    m_nAmpWinHor = GetProfileInt(s, "AmpWinSizeHor", 1);
    // The stored width is used once: INT_MAX takes its place in the settings until
    // SaveHeaderDefaults writes a new one.
    WriteProfileInt(s, "AmpWinSizeHor", INT_MAX);
    m_header.La = int16_t(GetProfileInt(s, "La", 215));
    m_header.Er10 = int16_t(GetProfileInt(s, "Er10", 40));
    m_header.Ddx = int16_t(GetProfileInt(s, "Ddx", 5));
    m_header.Ddy = int16_t(GetProfileInt(s, "Ddy", 5));
    // The older traces hold at most 511 samples besides the channel word.
    const int samples = std::clamp(GetProfileInt(s, "NSample", 255), 0, kGprMaxStride - 1);
    // At most 100 traces are made, however many the last profile had. Allocate also sets the
    // sample count in the header, so it runs before the gain is set.
    Allocate(std::min(GetProfileInt(s, "NRel", 64), 100), samples);
    SetGain(GetProfileInt(s, "Kraz", 1), 0);
    // The settings hold UTF-8, the header one byte a letter in the Windows code page. A longer
    // name is cut so that the last byte of the cleared field stays zero.
    const std::string op = Utf8ToAnsi(GetProfileString(s, "Operator", kDefaultOperator));
    std::memset(m_header.Operator, 0, sizeof m_header.Operator);
    std::memcpy(m_header.Operator, op.data(), std::min(op.size(), sizeof m_header.Operator - 1));
    m_nStride = m_header.NSample < 256 ? 256 : 512;
}

void CGPRProf::SaveHeaderDefaults() {
    const char* s = "Header Init";
    WriteProfileInt(s, "Inversion", m_nInversion);
    // The limits in use while a spectrum is shown are not stored, so the ones saved for ordinary
    // profiles survive.
    if (m_bSpectrum == 0) {
        WriteProfileInt(s, "WhiteProcent", m_nWhite);
        WriteProfileInt(s, "BlackProcent", m_nBlack);
    }
    WriteProfileInt(s, "AmpWinSize", m_nAmpWin);
    // A window as wide as the whole profile is stored as INT_MAX, so that it does not turn into
    // this profile's trace count for the next one.
    if (m_nAmpWinHor == m_nTraces)
        m_nAmpWinHor = INT_MAX;
    WriteProfileInt(s, "AmpWinSizeHor", m_nAmpWinHor);
    WriteProfileInt(s, "NRel", m_nTraces);
    WriteProfileInt(s, "NSample", m_header.NSample);
    WriteProfileInt(s, "La", m_header.La);
    WriteProfileInt(s, "Kraz", m_header.Kraz);
    WriteProfileInt(s, "Er10", m_header.Er10);
    WriteProfileInt(s, "Ddx", m_header.Ddx);
    WriteProfileInt(s, "Ddy", m_header.Ddy);
    WriteProfileInt(s, "IDVersion", 4);
    // The limit of 21 stops the length search at the end of the field, 20 letters and the
    // terminator.
    WriteProfileString(s, "Operator", AnsiToUtf8(std::string_view(m_header.Operator, strnlen(m_header.Operator, 21))));
}

} // namespace dlv
