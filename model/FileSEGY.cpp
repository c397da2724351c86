#include "FileSEGY.h"

#include "AtomicFile.h"

#include "Codepage.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "NumText.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <new>
#include <string_view>
#include <unistd.h>

namespace dlv {
namespace {

constexpr int kTextSize = 3200;
constexpr int kBinSize = 400;
constexpr int kTraceHeaderSize = 240;
constexpr int kHeadersSize = kTextSize + kBinSize;

// Widths of the trace-header fields in bytes 0..119: seven 4-byte, four 2-byte,
// eight 4-byte, two 2-byte, four 4-byte, sixteen 2-byte.
constexpr int kTraceFieldGroups[][2] = {{7, 4}, {4, 2}, {8, 4}, {2, 2}, {4, 4}, {16, 2}};
// The twelve binary-header fields that get swapped.
constexpr int kBinFields[][2] = {{0, 4},  {4, 4},  {8, 4},  {12, 2}, {14, 2}, {16, 2},
                                 {18, 2}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}};

void SwapField(uint8_t* p, int width) { std::reverse(p, p + width); }

int16_t Get16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put16(uint8_t* p, int v) {
    int16_t s = int16_t(v);
    std::memcpy(p, &s, 2);
}
void Put32(uint8_t* p, int v) {
    int32_t s = int32_t(v);
    std::memcpy(p, &s, 4);
}

bool ValidCode(int c) { return c == 1 || c == 2 || c == 3 || c == 5 || c == 8; }

constexpr unsigned IDS_SEGY_EXT_TRACE = 64102;
constexpr unsigned IDS_SEGY_OFFSET = 64103;
constexpr unsigned IDS_CUT_FILE = 64345;
constexpr unsigned IDS_SEGY_SHORT = 64347;
constexpr unsigned IDS_SEGY_FORMAT = 64348;
constexpr unsigned IDS_SEGY_NO_TRACE = 64349;
constexpr unsigned IDS_SEGY_DAMAGED = 64350;
constexpr unsigned IDS_SEGY_NO_END_TEXT = 64351;
constexpr unsigned IDS_SEGY_BAD_EXT_COUNT = 64352;
constexpr unsigned IDS_SEGY_NO_SAMPLES = 64358;
constexpr unsigned IDS_CUT_UNCOUNTED = 64621;
constexpr unsigned IDS_SEGY_SCALAR_DIVIDES = 64630;
constexpr unsigned IDS_SEGY_ABSURD_STEP = 64631;
// No profile has its traces a kilometre apart.
constexpr double kAbsurdStepM = 1000.0;
// Trace header extensions a trace may carry (revision 2 counts them).
constexpr int kMaxTraceHeaderExt = 64;

// Text of either coding (zeros pad short cards); a trace header has small
// binary numbers in it, bytes that no text holds.
bool LooksLikeText(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((p[i] >= 0x01 && p[i] < 0x20 && p[i] != '\n' && p[i] != '\r' && p[i] != '\t') || p[i] == 0xFF)
            return false;
    return true;
}

// EBCDIC (code page 037) letters, digits and the few signs a stanza header holds, as ASCII.
char FromEbcdic(uint8_t c) {
    static const char* const upper = "ABCDEFGHI", *const mid = "JKLMNOPQR", *const low = "STUVWXYZ";
    if (c >= 0xC1 && c <= 0xC9) return upper[c - 0xC1];
    if (c >= 0xD1 && c <= 0xD9) return mid[c - 0xD1];
    if (c >= 0xE2 && c <= 0xE9) return low[c - 0xE2];
    if (c >= 0x81 && c <= 0x89) return char('a' + (c - 0x81));
    if (c >= 0x91 && c <= 0x99) return char('j' + (c - 0x91));
    if (c >= 0xA2 && c <= 0xA9) return char('s' + (c - 0xA2));
    if (c >= 0xF0 && c <= 0xF9) return char('0' + (c - 0xF0));
    switch (c) {
    case 0x40: return ' ';
    case 0x4D: return '(';
    case 0x5D: return ')';
    case 0x7A: return ':';
    default: return '\x01';
    }
}

// The stanza name of "((name))" at p, case kept; false when there is none.
bool StanzaAt(const std::string& t, size_t at, std::string& name) {
    if (t.compare(at, 2, "((") != 0)
        return false;
    const size_t end = t.find("))", at + 2);
    if (end == std::string::npos || end - at > 200)
        return false;
    name = t.substr(at + 2, end - at - 2);
    return true;
}

// "((SEG: EndText))" as writers spell it: any case, blanks anywhere inside.
bool IsEndStanza(const std::string& name) {
    std::string bare;
    for (char c : name)
        if (c != ' ')
            bare.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return bare == "SEG:ENDTEXT";
}

// The block read in ASCII and as EBCDIC.
std::string AsEbcdic(const uint8_t* p, size_t n) {
    std::string t(n, ' ');
    for (size_t i = 0; i < n; ++i)
        t[i] = FromEbcdic(p[i]);
    return t;
}

bool HasEndText(const uint8_t* p, size_t n) {
    for (const std::string& t : {std::string(reinterpret_cast<const char*>(p), n), AsEbcdic(p, n)})
        for (size_t at = t.find("(("); at != std::string::npos; at = t.find("((", at + 1)) {
            std::string name;
            if (StanzaAt(t, at, name) && IsEndStanza(name))
                return true;
        }
    return false;
}

// A block that opens with a stanza header, in either coding: an extended
// textual header whatever the bytes of its content.
bool OpensStanza(const uint8_t* p, size_t n) {
    std::string name;
    return n >= 4 && (StanzaAt(std::string(reinterpret_cast<const char*>(p), std::min<size_t>(n, 256)), 0, name) ||
                      StanzaAt(AsEbcdic(p, std::min<size_t>(n, 256)), 0, name));
}

int BytesFor(int code) {
    switch (code) {
    case 1:
    case 2:
    case 5: return 4;
    case 3: return 2;
    case 8: return 1;
    default: return 0;
    }
}

template <class T> bool TryAssign(std::vector<T>& v, size_t n) {
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

float IbmToIeee(uint32_t ibm) {
    uint32_t fraction = ibm & 0x00FFFFFF;
    if (fraction == 0)
        return 0.0f;
    int exponent = int((ibm >> 24) & 0x7F) - 64;
    double v = std::ldexp(double(fraction) / double(1 << 24), 4 * exponent);
    return float((ibm & 0x80000000u) ? -v : v);
}

CFileSEGY::CFileSEGY() { ClearHeaders(); }

CFileSEGY::CFileSEGY(const std::string& path) {
    ClearHeaders();
    Read(path);
}

CFileSEGY::~CFileSEGY() { Free(); }

void CFileSEGY::ClearHeaders() {
    std::memset(m_textHeader, 0, sizeof m_textHeader);
    std::memset(m_binHeader, 0, sizeof m_binHeader);
    std::memset(m_traceHeader, 0, sizeof m_traceHeader);
}

int CFileSEGY::BinInt16(int offset) const { return Get16(m_binHeader + offset); }
int CFileSEGY::TemplInt16(int offset) const { return Get16(m_traceHeader + offset); }
int CFileSEGY::TemplInt32(int offset) const { return Get32(m_traceHeader + offset); }
void CFileSEGY::SetBinInt16(int offset, int v) { Put16(m_binHeader + offset, v); }
void CFileSEGY::SetBinInt32(int offset, int v) { Put32(m_binHeader + offset, v); }
void CFileSEGY::SetTemplInt16(int offset, int v) { Put16(m_traceHeader + offset, v); }
void CFileSEGY::SetTemplInt32(int offset, int v) { Put32(m_traceHeader + offset, v); }

bool CFileSEGY::SetBytesPerSample() {
    m_nBytesPerSample = BytesFor(FormatCode());
    return m_nBytesPerSample != 0;
}

bool CFileSEGY::Allocate(int traces, int samples) {
    if (traces <= 0 || samples <= 0)
        return false;
    if (!m_pInt16.empty() || !m_pInt32.empty() || !m_pFloat.empty())
        return false;
    const size_t n = size_t(traces) * size_t(samples);
    bool ok = false;
    switch (FormatCode()) {
    case 3:
    case 8: ok = TryAssign(m_pInt16, n); break; // 8-bit samples are held widened
    case 2: ok = TryAssign(m_pInt32, n); break;
    case 1:
    case 5: ok = TryAssign(m_pFloat, n); break;
    default: return false;
    }
    if (!ok)
        return false;
    m_nTraces = traces;
    m_nSamples = samples;
    m_nRowLength = samples;
    return true;
}

bool CFileSEGY::Free() {
    bool had = !m_pInt16.empty() || !m_pInt32.empty() || !m_pFloat.empty();
    m_pInt16 = {};
    m_pInt32 = {};
    m_pFloat = {};
    m_nTraces = m_nSamples = m_nRowLength = 0;
    m_strPath.clear();
    return had;
}

bool CFileSEGY::Create(int traces, int samples, int interval, int offsetMm, int traceStepMm, int format,
                       const std::string& text) {
    Free();
    m_bSwap = false;
    m_bIbmFloat = false;
    m_bEbcdic = false;
    m_nTraceStep = 0;
    ClearHeaders();
    // We write IEEE floats, so they carry the IEEE code, not the IBM one.
    if (format == IbmFloat)
        format = IeeeFloat;
    if (format == Int8)
        return false; // read only
    SetBinInt16(24, format);
    if (!SetBytesPerSample())
        return false;
    if (!Allocate(traces, samples))
        return false;
    m_nTraceStep = traceStepMm;
    SetBinInt16(16, interval);
    SetBinInt16(18, interval);
    SetBinInt16(20, samples);
    SetBinInt16(22, samples);
    SetBinInt32(0, 1);
    SetBinInt32(4, 1);
    SetBinInt32(8, 1);
    SetBinInt16(28, 1);
    SetBinInt16(12, traces);
    std::string ansi = Utf8ToAnsi(text);
    std::memcpy(m_textHeader, ansi.data(), std::min<size_t>(ansi.size(), kTextSize - 1));
    SetTemplInt32(12, 1);
    SetTemplInt16(28, 1);
    SetTemplInt16(114, samples);
    SetTemplInt16(116, interval);
    SetTemplInt32(36, offsetMm / 10);
    return true;
}

void CFileSEGY::SwapBinaryHeader(uint8_t* h) {
    for (const auto& f : kBinFields)
        SwapField(h + f[0], f[1]);
}

void CFileSEGY::SwapTraceHeader(uint8_t* h) {
    int off = 0;
    for (const auto& g : kTraceFieldGroups)
        for (int i = 0; i < g[0]; ++i, off += g[1])
            SwapField(h + off, g[1]);
}

void CFileSEGY::SwapSamples() {
    if (FormatCode() != Int8)
        for (int16_t& v : m_pInt16)
            SwapField(reinterpret_cast<uint8_t*>(&v), 2);
    for (int32_t& v : m_pInt32)
        SwapField(reinterpret_cast<uint8_t*>(&v), 4);
    for (float& v : m_pFloat)
        SwapField(reinterpret_cast<uint8_t*>(&v), 4);
}

bool CFileSEGY::ReadHeaders(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < kHeadersSize)
        return false;
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(m_textHeader, 1, kTextSize, f) != size_t(kTextSize))
        return false;
    return std::fread(m_binHeader, 1, kBinSize, f) == size_t(kBinSize);
}

bool CFileSEGY::ReadTraceHeader(std::FILE* f, uint8_t* out) {
    if (std::fread(out, 1, kTraceHeaderSize, f) != size_t(kTraceHeaderSize))
        return false;
    if (m_bSwap)
        SwapTraceHeader(out);
    return true;
}

bool CFileSEGY::Read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const int err = errno;
        Free();
        ClearHeaders();
        m_strWarning.clear();
        m_strError = ErrnoText(err);
        return false;
    }
    // Traces are read in order: a large buffer makes that about one read a megabyte.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    bool ok = ReadFrom(f, path);
    std::fclose(f);
    if (m_nBytesPerSample)
        m_strPath = path;
    return ok;
}

bool CFileSEGY::Read(std::FILE* f) { return ReadFrom(f, {}); }

bool CFileSEGY::ReadFrom(std::FILE* f, const std::string& name) {
    Free();
    ClearHeaders();
    m_bSwap = false;
    m_bIbmFloat = false;
    m_bEbcdic = false;
    m_nBytesPerSample = 0;
    m_nTraceStep = 0;
    m_nDataStart = kHeadersSize;
    m_nTraceHeaderExt = 0;
    m_nCountedTraces = 0;
    m_strError.clear();
    m_strWarning.clear();
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const uint64_t length = uint64_t(std::max<long>(std::ftell(f), 0));
    auto refuse = [&](std::string why) {
        m_strError = std::move(why);
        return false;
    };
    auto tooShort = [&] { return refuse(StrFormat(LoadString(IDS_SEGY_SHORT).c_str(), (long long)length)); };
    if (!ReadHeaders(f))
        return tooShort();
    if (!ValidCode(FormatCode())) {
        const int asRead = uint16_t(FormatCode());
        SwapBinaryHeader(m_binHeader);
        if (!ValidCode(FormatCode())) {
            const int swapped = uint16_t(FormatCode());
            SwapBinaryHeader(m_binHeader);
            return refuse(StrFormat(LoadString(IDS_SEGY_FORMAT).c_str(), swapped < asRead ? swapped : asRead));
        }
        m_bSwap = true;
    }
    if (!LayoutSupported(f, length))
        return false;
    // Code 1 means IBM floats in other tools' files (big-endian, or with the
    // standard EBCDIC card images); this system's own older little-endian
    // files used it for IEEE floats and carry an ANSI text header.
    // Card images start with an EBCDIC 'C' (0xC3) and are padded with EBCDIC
    // blanks (0x40); an ANSI text may start with the same byte (a Cyrillic
    // letter) but has its blanks at 0x20.
    m_bEbcdic = uint8_t(m_textHeader[0]) == 0xC3 &&
                std::count(m_textHeader, m_textHeader + sizeof m_textHeader, '\x40') >
                    std::count(m_textHeader, m_textHeader + sizeof m_textHeader, ' ');
    m_bIbmFloat = FormatCode() == IbmFloat && (m_bSwap || m_bEbcdic);
    SetBytesPerSample();
    std::fseek(f, long(m_nDataStart), SEEK_SET);
    if (!ReadTraceHeader(f, m_traceHeader))
        return tooShort();
    const uint64_t body = length - uint64_t(m_nDataStart);
    // Each trace's headers: the standard one and its extensions.
    const uint64_t headers = uint64_t(kTraceHeaderSize) * uint64_t(1 + m_nTraceHeaderExt);
    auto record = [&](int n) { return uint64_t(n) * uint64_t(m_nBytesPerSample) + headers; };
    // The count field of trace 1's header for a layout of n samples, when it is there.
    auto secondCount = [&](int n) -> int {
        uint8_t next[kTraceHeaderSize];
        if (record(n) + headers > body ||
            std::fseek(f, long(uint64_t(m_nDataStart) + record(n)), SEEK_SET) != 0 || !ReadTraceHeader(f, next))
            return -1;
        return uint16_t(Get16(next + 114));
    };
    // The first trace header's count holds; but some writers leave it at zero
    // or fill it with something else, and then the binary header's count is
    // the one that tiles the file. A file cut short tiles with neither: then
    // the count whose layout finds trace 1's header where it should be.
    auto tiles = [&](int n) { return n > 0 && body % record(n) == 0; };
    const int first = uint16_t(TemplInt16(114));
    const int binSamples = uint16_t(BinInt16(20));
    int samples = first;
    if (!tiles(samples) && (tiles(binSamples) || samples == 0))
        samples = binSamples;
    else if (!tiles(samples) && binSamples > 0 && binSamples != samples && secondCount(samples) != first &&
             secondCount(binSamples) == first)
        samples = binSamples;
    if (samples <= 0)
        return refuse(LoadString(IDS_SEGY_NO_SAMPLES));
    // Extensions the header counts but the traces do not carry: the plain
    // layout tiles the file, the one with extensions does not.
    if (m_nTraceHeaderExt > 0 && !tiles(samples) &&
        body % (uint64_t(samples) * uint64_t(m_nBytesPerSample) + kTraceHeaderSize) == 0)
        return refuse(StrFormat(LoadString(IDS_SEGY_EXT_TRACE).c_str(), m_nRevision >> 8, m_nRevision & 0xFF,
                                m_nTraceHeaderExt));
    uint64_t count = body / record(samples);
    // Not one whole trace: a truncated or foreign file.
    if (count == 0)
        return refuse(LoadString(IDS_SEGY_NO_TRACE));
    const bool cut = body % record(samples) != 0;
    if (count > uint64_t(m_nMaxTraces)) {
        ShowMessage(StrFormat(LoadString(70064).c_str(), int(std::min<uint64_t>(count, INT_MAX)),
                              m_nMaxTraces));
        count = uint64_t(m_nMaxTraces);
    }
    if (!Allocate(int(count), samples))
        return false;
    uint8_t first0[kTraceHeaderSize];
    std::memcpy(first0, m_traceHeader, sizeof first0);
    std::fseek(f, long(uint64_t(m_nDataStart) + headers), SEEK_SET);
    const std::string shownName = name.empty() ? std::string("SEG-Y") : name;
    std::string coordinateNote;
    int read = 0;
    bool all = true;
    for (int j = 0; j < m_nTraces; ++j) {
        if (j > 0) {
            uint8_t h[kTraceHeaderSize];
            if (!ReadTraceHeader(f, h) ||
                (m_nTraceHeaderExt > 0 && std::fseek(f, long(headers - kTraceHeaderSize), SEEK_CUR) != 0)) {
                all = false;
                break;
            }
            // A trace header that disagrees with the layout: the file is
            // damaged from here, and what follows would be garbage.
            const int own = uint16_t(Get16(h + 114));
            if (own != first) {
                m_strWarning = StrFormat(LoadString(IDS_SEGY_DAMAGED).c_str(), shownName.c_str(), j + 1, own,
                                         samples, j, int(count));
                all = false;
                break;
            }
            if (j == 1) {
                std::memcpy(m_traceHeader, h, sizeof h);
                m_nTraceStep = StepFromCoordinates(first0, h, shownName, coordinateNote);
            }
        }
        if (!ReadTraceSamples(f, j)) {
            all = false;
            break;
        }
        ++read;
    }
    m_nTraces = read;
    if (m_bSwap)
        SwapSamples();
    if (m_bIbmFloat)
        for (float& v : m_pFloat) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            v = IbmToIeee(bits);
        }
    if (cut && all && m_strWarning.empty()) {
        // How many traces the file had is known only when its header counts them (revision 2).
        if (m_nCountedTraces > uint64_t(read))
            m_strWarning = StrFormat(LoadString(IDS_CUT_FILE).c_str(), shownName.c_str(), read,
                                     int(std::min<uint64_t>(m_nCountedTraces, INT_MAX)));
        else
            m_strWarning = StrFormat(LoadString(IDS_CUT_UNCOUNTED).c_str(), shownName.c_str(), read + 1, read);
        all = false;
    }
    if (!coordinateNote.empty())
        m_strWarning = m_strWarning.empty() ? coordinateNote : m_strWarning + "\n" + coordinateNote;
    return all;
}

// The step between the first two traces, in mm, from their group
// coordinates. This program's own files write centimetres along X with a
// scalar of 0 (or 1). Other writers follow the standard: a positive scalar
// multiplies, a negative one divides; X and Y are metres, or arc seconds or
// degrees of longitude and latitude. Some writers store millimetres with
// +1000 meaning "divide": a multiplier that puts the second trace a
// kilometre or more from the first is read as that divisor, and said.
int CFileSEGY::StepFromCoordinates(const uint8_t* h0, const uint8_t* h1, const std::string& name,
                                   std::string& note) const {
    const int scalar = Get16(h0 + 70);
    const double dx = double(Get32(h1 + 80)) - double(Get32(h0 + 80));
    if (scalar == 0 || scalar == 1)
        return SaturateToInt(dx * 10.0);
    const double dy = double(Get32(h1 + 84)) - double(Get32(h0 + 84));
    auto metres = [&](double factor) {
        const int units = Get16(h0 + 88);
        if (units != 2 && units != 3)
            return std::hypot(dx, dy) * factor;
        // Longitude and latitude: the distance on the sphere, near enough for two traces.
        const double toRad = (units == 2 ? 1.0 / 3600.0 : 1.0) * factor * M_PI / 180.0;
        const double lat = 0.5 * (double(Get32(h0 + 84)) + double(Get32(h1 + 84))) * toRad;
        return 6371000.0 * std::hypot(dx * toRad * std::cos(lat), dy * toRad);
    };
    const double standard = metres(scalar > 0 ? double(scalar) : 1.0 / -double(scalar));
    if (scalar > 1 && standard >= kAbsurdStepM) {
        const double divided = metres(1.0 / double(scalar));
        if (divided >= 0.001) {
            note = StrFormat(LoadString(IDS_SEGY_SCALAR_DIVIDES).c_str(), name.c_str(), scalar, standard, divided);
            return SaturateToInt(std::round(divided * 1000.0));
        }
    }
    if (standard >= kAbsurdStepM)
        note = StrFormat(LoadString(IDS_SEGY_ABSURD_STEP).c_str(), name.c_str(), scalar, standard);
    return SaturateToInt(std::round(standard * 1000.0));
}

// The revision-1 and -2 layout: the text and binary headers, any extended
// textual headers, then 240-byte trace headers each followed by its
// samples. Revision 2's trace header extensions and a first trace elsewhere
// move the traces; reading them as if they did not would give garbage
// reported as a success.
bool CFileSEGY::LayoutSupported(std::FILE* f, uint64_t length) {
    auto raw16 = [&](int off) {
        const uint8_t* p = m_binHeader + off;
        return m_bSwap ? int(p[0]) << 8 | p[1] : int(p[1]) << 8 | p[0];
    };
    auto raw32 = [&](int off) {
        const uint8_t* p = m_binHeader + off;
        return m_bSwap ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                       : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // Bytes 300.. are unassigned before revision 1: there an extended-header
    // count is taken only when the blocks it names hold text. The revision is
    // two bytes, major then minor, in either byte order of the file; a
    // writer that swapped it as one 16-bit word puts the major second.
    int major = m_binHeader[300], minor = m_binHeader[301];
    if (major == 0 && (minor == 1 || minor == 2)) {
        major = minor;
        minor = 0;
    }
    const bool revised = major == 1 || major == 2;
    const int extText = int16_t(raw16(304));
    if (extText != 0 && !SkipExtendedText(f, length, extText, revised))
        return false;
    m_nTraceHeaderExt = 0;
    m_nRevision = major << 8 | minor;
    if (major == 2) {
        uint32_t extTrace = raw32(306);
        // Written as a 16-bit word by some: its value stands in the first two bytes.
        if (extTrace > 0xFFFF && (extTrace & 0xFFFF) == 0)
            extTrace >>= 16;
        if (extTrace > uint32_t(kMaxTraceHeaderExt)) {
            m_strError = StrFormat(LoadString(IDS_SEGY_EXT_TRACE).c_str(), major, minor,
                                   int(std::min<uint32_t>(extTrace, INT_MAX)));
            return false;
        }
        m_nTraceHeaderExt = int(extTrace);
        for (int i = 0; i < 8; ++i)
            m_nCountedTraces = m_nCountedTraces << 8 | m_binHeader[m_bSwap ? 312 + i : 319 - i];
        // The byte offset of the first trace, when given, must be where we read it.
        uint64_t firstTrace = 0;
        for (int i = 0; i < 8; ++i)
            firstTrace = firstTrace << 8 | m_binHeader[m_bSwap ? 320 + i : 327 - i];
        if (firstTrace != 0 && firstTrace != uint64_t(m_nDataStart)) {
            m_strError = StrFormat(LoadString(IDS_SEGY_OFFSET).c_str(), major, minor, (unsigned long long)firstTrace);
            return false;
        }
    }
    return true;
}

// Moves the data start past count extended textual headers of 3200 bytes;
// -1: as many as there are up to the one holding "((SEG: EndText))".
bool CFileSEGY::SkipExtendedText(std::FILE* f, uint64_t length, int count, bool trusted) {
    if (count < -1) {
        if (trusted)
            m_strError = StrFormat(LoadString(IDS_SEGY_BAD_EXT_COUNT).c_str(), count);
        return !trusted;
    }
    std::vector<uint8_t> block(kTextSize);
    int64_t at = kHeadersSize;
    for (int i = 0; count < 0 || i < count; ++i) {
        if (uint64_t(at) + kTextSize > length || std::fseek(f, long(at), SEEK_SET) != 0 ||
            std::fread(block.data(), 1, block.size(), f) != block.size()) {
            if (!trusted && i == 0)
                return true;
            m_strError = count < 0 ? LoadString(IDS_SEGY_NO_END_TEXT)
                                   : StrFormat(LoadString(IDS_SEGY_SHORT).c_str(), (long long)length);
            return false;
        }
        // An untrusted count over what is no text: the old meaning of the bytes.
        // A stanza's content may be anything, once its header opens the first block.
        if (i == 0 && !trusted && OpensStanza(block.data(), block.size()))
            trusted = true;
        if (!trusted && !LooksLikeText(block.data(), block.size()))
            return true;
        at += kTextSize;
        if (count < 0 && HasEndText(block.data(), block.size()))
            break;
    }
    m_nDataStart = at;
    return true;
}

uint8_t* CFileSEGY::Row(int trace) {
    const size_t at = size_t(trace) * size_t(m_nRowLength);
    if (!m_pInt16.empty())
        return reinterpret_cast<uint8_t*>(m_pInt16.data() + at);
    if (!m_pInt32.empty())
        return reinterpret_cast<uint8_t*>(m_pInt32.data() + at);
    if (!m_pFloat.empty())
        return reinterpret_cast<uint8_t*>(m_pFloat.data() + at);
    return nullptr;
}

// The samples of trace at the file's position, just after its header.
bool CFileSEGY::ReadTraceSamples(std::FILE* f, int trace) {
    uint8_t* dst = Row(trace);
    if (!dst)
        return false;
    const size_t bytes = size_t(m_nSamples) * size_t(m_nBytesPerSample);
    if (std::fread(dst, 1, bytes, f) != bytes)
        return false;
    if (FormatCode() == Int8) {
        // Widened in place from the end, so no byte is overwritten before it is read.
        int16_t* row = reinterpret_cast<int16_t*>(dst);
        for (size_t i = bytes; i-- > 0;)
            row[i] = int16_t(int8_t(dst[i]));
    }
    return true;
}

bool CFileSEGY::WriteHeaders(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    uint8_t bin[kBinSize];
    std::memcpy(bin, m_binHeader, sizeof bin);
    if (m_bSwap)
        SwapBinaryHeader(bin);
    return std::fwrite(m_textHeader, 1, kTextSize, f) == size_t(kTextSize) &&
           std::fwrite(bin, 1, kBinSize, f) == size_t(kBinSize);
}

bool CFileSEGY::WriteTraceHeader(std::FILE* f, int trace) {
    uint8_t h[kTraceHeaderSize];
    std::memcpy(h, m_traceHeader, sizeof h);
    Put32(h + 0, trace + 1);
    Put32(h + 4, trace + 1);
    Put32(h + 8, trace + 1);
    const int x = int(int64_t(trace) * m_nTraceStep / 10);
    const int offset = Get32(h + 36);
    Put32(h + 72, x - offset / 2);
    Put32(h + 80, x + offset / 2);
    if (m_bSwap)
        SwapTraceHeader(h);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool CFileSEGY::WriteTrace(std::FILE* f, int trace) {
    if (!WriteTraceHeader(f, trace))
        return false;
    const size_t at = size_t(trace) * size_t(m_nRowLength);
    const void* src = !m_pInt16.empty() ? static_cast<const void*>(m_pInt16.data() + at)
                      : !m_pInt32.empty() ? static_cast<const void*>(m_pInt32.data() + at)
                                          : static_cast<const void*>(m_pFloat.data() + at);
    const size_t bytes = size_t(m_nSamples) * size_t(m_nBytesPerSample);
    return std::fwrite(src, 1, bytes, f) == bytes;
}

bool CFileSEGY::Write(std::FILE* f) {
    if (!m_nBytesPerSample || FormatCode() == Int8 || (m_nTraces > 0 && m_pInt16.empty() && m_pInt32.empty() && m_pFloat.empty()))
        return false;
    if (!WriteHeaders(f))
        return false;
    if (m_bSwap)
        SwapSamples();
    bool ok = true;
    for (int i = 0; i < m_nTraces && ok; ++i)
        ok = WriteTrace(f, i);
    if (m_bSwap)
        SwapSamples();
    return ok;
}

bool CFileSEGY::Write(const std::string& path) {
    // A temporary file beside the target, flushed and renamed into place: a
    // failed export never leaves half a file where the user's was.
    CAtomicFile out;
    int err = 0;
    if (!out.Open(path, &err)) {
        errno = err;
        return false;
    }
    const int fd = ::dup(out.Handle());
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        err = errno;
        if (fd >= 0)
            ::close(fd);
        errno = err;
        return false;
    }
    bool ok = Write(f);
    ok = (std::fflush(f) == 0) && ok;
    err = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && out.Commit(&err))
        return true;
    out.Abort();
    errno = err ? err : EIO;
    return false;
}

bool CFileSEGY::InImage(int trace, int sample) const {
    return trace >= 0 && trace < m_nTraces && sample >= 0 && sample < m_nSamples;
}

int16_t CFileSEGY::GetSampleInt16(int trace, int sample) const {
    if (!InImage(trace, sample))
        return 0;
    const size_t i = size_t(trace) * size_t(m_nRowLength) + size_t(sample);
    if (!m_pInt16.empty())
        return m_pInt16[i];
    if (!m_pInt32.empty())
        return int16_t(std::clamp<int32_t>(m_pInt32[i], -32768, 32767));
    if (!m_pFloat.empty()) {
        float v = m_pFloat[i];
        if (std::isnan(v))
            return 0;
        return int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
    return 0;
}

double CFileSEGY::GetSample(int trace, int sample) const {
    if (!InImage(trace, sample))
        return 0;
    const size_t i = size_t(trace) * size_t(m_nRowLength) + size_t(sample);
    if (!m_pInt16.empty())
        return m_pInt16[i];
    if (!m_pInt32.empty())
        return m_pInt32[i];
    if (!m_pFloat.empty())
        return m_pFloat[i];
    return 0;
}

bool CFileSEGY::SetSampleInt16(int trace, int sample, int16_t v) { return SetSample(trace, sample, float(v)); }

bool CFileSEGY::SetSample(int trace, int sample, float v) {
    if (!InImage(trace, sample))
        return false;
    const size_t i = size_t(trace) * size_t(m_nRowLength) + size_t(sample);
    if (!m_pInt16.empty())
        m_pInt16[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    else if (!m_pInt32.empty())
        m_pInt32[i] = int32_t(std::clamp(double(v), -2147483648.0, 2147483647.0));
    else if (!m_pFloat.empty())
        m_pFloat[i] = v;
    else
        return false;
    return true;
}

std::string CFileSEGY::GetTextHeader() const {
    const std::string_view raw(m_textHeader, strnlen(m_textHeader, sizeof m_textHeader));
    if (m_bEbcdic) {
        std::string text;
        iconv_t cd = iconv_open("UTF-8", "CP037");
        if (cd != (iconv_t)-1) {
            std::string out(raw.size() * 2 + 1, '\0');
            char* src = const_cast<char*>(raw.data());
            size_t srcLeft = raw.size(), dstLeft = out.size();
            char* dst = out.data();
            iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            iconv_close(cd);
            text.assign(out.data(), out.size() - dstLeft);
        }
        return text;
    }
    return AnsiToUtf8(raw);
}

} // namespace dlv
