// The native profile file (.gpr version 1, .gpr2 version 2): Save, Load,
// ReadHeader, WriteHeader.
//
// Layout: the 512-byte header, always plain; then the body: palette (1024
// bytes), gain curve (4 x nSamples), the traces (trace header of 36 or 44
// bytes and 4 x nSamples bytes of samples each), in version 2 the picture
// section, then the marks. With flag 0x800 the body is a chain of bzip2
// streams; a parallel save cuts the traces into one stream per thread.
#include "Bzip2Blocks.h"
#include "Bzip2Chain.h"
#include "Bzip2Places.h"
#include "Bzip2Stream.h"
#include "F4Profile.h"

#include "AppOptions.h"
#include "AtomicFile.h"
#include "MemFile.h"
#include "MessageSink.h"
#include "ParallelTeam.h"
#include "Paths.h"
#include "ProgressSink.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "Vec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <omp.h>
#include <optional>
#include <unistd.h>

namespace dlv {
namespace {

static_assert(std::endian::native == std::endian::little, "records are written as they are held in memory");

constexpr unsigned IDS_V1_NO_PICTURES = 33070;
constexpr unsigned IDS_TIME_RANGE_TOO_LONG = 33126;
constexpr unsigned IDS_UNKNOWN_FORMAT = 51763;
constexpr unsigned IDS_DAMAGED_FROM_TRACE = 52701;
constexpr unsigned IDS_CUT_FILE = 64345;
constexpr unsigned IDS_CUT_IN_HEADER = 64353;
constexpr unsigned IDS_CUT_AFTER_HEADER = 64354;

constexpr int kHeaderSize = int(sizeof(F4ProfileHeader));
constexpr int kParallelFrom = 1000; // traces
constexpr int kMaxTimeRange = 10000;
constexpr uint32_t kMaxPictures = 10000;
constexpr size_t kIoBuffer = 1 << 20;
// Bytes per read of a plain load: a batch of records that stays in the
// processor's second-level cache while its rows are stored out and their
// range taken.
constexpr size_t kReadBatch = 128 << 10;
// The most bytes one compressed byte can stand for in bzip2 (a block of
// runs of one value), and the longest block.
constexpr uint64_t kBzip2MaxRatio = 1500000;
constexpr uint64_t kBzip2MaxBlock = 46000000;
// Room for the picture section and marks behind the traces of a compressed
// body, whose sizes the header does not give: pictures are encoded images.
constexpr uint64_t kTailRoom = 16u << 20;
constexpr uint64_t kTailRoomPerByte = 16;
constexpr uint64_t kMaxMarksRoom = 1000000;
// Bodies are decoded into their places only when they back their trace count
// at a rate real surveys compress at (a crafted header cannot make the
// storage huge before anything is decoded).
constexpr uint64_t kInPlaceRatio = 64;

// The trace range [begin, end) of thread k of t: contiguous blocks of equal
// size, the earlier ones one larger when t does not divide n.
void Block(int n, int t, int k, int& begin, int& end) {
    const int base = n / t, rem = n % t;
    begin = k * base + std::min(k, rem);
    end = begin + base + (k < rem ? 1 : 0);
}

int ProgressStep(int traces) { return traces > 199 ? traces / 100 : 1; }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Where the extension of the file name part begins (npos when none).
size_t ExtensionAt(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

// Collects small pieces into one write through the stream.
class RecordWriter {
public:
    explicit RecordWriter(CBzip2Stream& stream, size_t buffer = kIoBuffer) : m_stream(&stream), m_buf(buffer) {}
    ~RecordWriter() = default;
    void SetStream(CBzip2Stream& stream) { m_stream = &stream; }
    void Put(const void* p, size_t n) {
        if (n == 0)
            return;
        if (n >= m_buf.size()) {
            Flush();
            m_ok = m_ok && m_stream->Write(p, n);
            return;
        }
        if (m_used + n > m_buf.size())
            Flush();
        std::memcpy(m_buf.data() + m_used, p, n);
        m_used += n;
    }
    bool Flush() {
        if (m_used > 0)
            m_ok = m_ok && m_stream->Write(m_buf.data(), m_used);
        m_used = 0;
        return m_ok;
    }
    bool Ok() const { return m_ok; }

private:
    CBzip2Stream* m_stream;
    std::vector<uint8_t> m_buf;
    size_t m_used = 0;
    bool m_ok = true;
};

// The bytes of a body, read by position; safe from several threads.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual uint64_t Size() const = 0;
    virtual size_t ReadAt(uint64_t pos, void* dst, size_t n) const = 0;
    // Reads of a file go through a cursor's buffer.
    virtual bool Buffered() const { return false; }
};

class FileSource final : public BodySource {
public:
    FileSource(const CFile& file, int64_t base, int64_t length)
        : m_file(file), m_base(base), m_size(uint64_t(std::max<int64_t>(0, length - base))) {}
    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t pos, void* dst, size_t n) const override {
        if (pos >= m_size)
            return 0;
        return m_file.ReadAt(m_base + int64_t(pos), dst, size_t(std::min<uint64_t>(n, m_size - pos)));
    }
    bool Buffered() const override { return true; }

private:
    const CFile& m_file;
    int64_t m_base;
    uint64_t m_size;
};

class MemorySource final : public BodySource {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t pos, void* dst, size_t n) const override {
        if (pos >= m_size)
            return 0;
        const size_t got = size_t(std::min<uint64_t>(n, m_size - pos));
        if (got > 0)
            std::memcpy(dst, m_data + pos, got);
        return got;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

class ChainSource final : public BodySource {
public:
    explicit ChainSource(const CBzip2Chain& chain) : m_chain(chain) {}
    uint64_t Size() const override { return m_chain.DecodedSize(); }
    size_t ReadAt(uint64_t pos, void* dst, size_t n) const override { return m_chain.CopyAt(pos, dst, n); }

private:
    const CBzip2Chain& m_chain;
};

// Sequential reading of a source; one per thread.
class Cursor {
public:
    explicit Cursor(const BodySource& src) : m_src(&src) {}
    void Seek(uint64_t pos) { m_pos = pos; }
    uint64_t Pos() const { return m_pos; }
    uint64_t Left() const { return m_src->Size() > m_pos ? m_src->Size() - m_pos : 0; }
    size_t Read(void* dst, size_t n) {
        size_t got;
        if (!m_src->Buffered() || n >= kIoBuffer / 2) {
            got = m_src->ReadAt(m_pos, dst, n);
        } else {
            if (m_pos < m_bufPos || m_pos + n > m_bufPos + m_bufLen) {
                m_buf.resize(kIoBuffer);
                m_bufPos = m_pos;
                m_bufLen = m_src->ReadAt(m_pos, m_buf.data(), kIoBuffer);
            }
            got = size_t(std::min<uint64_t>(n, m_bufPos + m_bufLen - m_pos));
            std::memcpy(dst, m_buf.data() + (m_pos - m_bufPos), got);
        }
        m_pos += got;
        return got;
    }

private:
    const BodySource* m_src;
    uint64_t m_pos = 0;
    std::vector<uint8_t> m_buf;
    uint64_t m_bufPos = 0;
    size_t m_bufLen = 0;
};

// The body as the loader reads it: the main source (the decoded bzip2 chain
// or the plain file after the header) and, behind a bzip2 chain, the plain
// bytes after its last stream. A read of the picture or mark section that
// gets nothing from the chain continues in those plain bytes.
class Body {
public:
    Body(const BodySource& main, const BodySource* tail) : m_main(main) {
        if (tail)
            m_tail.emplace(*tail);
    }
    Cursor& Main() { return m_main; }
    size_t Read(void* dst, size_t n) { return Current().Read(dst, n); }
    size_t ReadOrFallBack(void* dst, size_t n) {
        size_t got = Read(dst, n);
        if (got == 0 && !m_onTail && m_tail) {
            m_onTail = true;
            got = m_tail->Read(dst, n);
        }
        return got;
    }
    uint64_t Left() { return Current().Left(); }
    void SkipToEnd() { Current().Seek(Current().Pos() + Current().Left()); }

private:
    Cursor& Current() { return m_onTail ? *m_tail : m_main; }
    Cursor m_main;
    std::optional<Cursor> m_tail;
    bool m_onTail = false;
};

// Runs body on a team of threads, catching what a thread throws and
// throwing the first such exception again on the calling thread.
template <class F> void RunTeam(int threads, F body) {
    CTeamErrors errors;
#pragma omp parallel num_threads(threads)
    {
        CTeamAffinity affinity;
        errors.Run([&] { body(omp_get_thread_num(), omp_get_num_threads()); });
    }
    errors.Rethrow();
}

// Runs a save or load: file errors and exhausted memory are reported, and
// the application's stream ends closed, in the mode it had.
template <class F> bool WithAppStream(F body) {
    CBzip2Stream& stream = AppBzip2Stream();
    const int savedMode = stream.GetMode();
    bool ok = false;
    try {
        ok = body();
    } catch (const CFileException& e) {
        e.ReportError();
    } catch (const std::bad_alloc&) {
        ShowMessage(LoadString(70051));
    }
    if (stream.GetState() != CBzip2Stream::kClosed)
        stream.Abort();
    stream.SetCompressed(savedMode);
    return ok;
}

// Whether plain bytes after the last stream can be the picture section and
// marks that writers leave uncompressed (a stream whose signature was
// damaged cannot: its first bytes read as a huge picture count).
bool PlausibleTail(const uint8_t* p, size_t size, bool version1) {
    if (version1)
        return size % sizeof(F4MarkRecord) == 0;
    if (size < 4)
        return true;
    uint32_t pictures;
    std::memcpy(&pictures, p, 4);
    return pictures == 0 ? (size - 4) % sizeof(F4MarkRecord) == 0 : pictures <= kMaxPictures;
}

// A compressed body that failed to decode: its bzip2 diagnostic, and which
// trace the lost part starts at when traces were lost with it.
void ReportDamage(int code, const std::string& path, uint64_t intact, int count) {
    std::string text = CBzip2Stream::ErrorMessage(code, CBzip2Stream::kReading, path);
    if (intact < uint64_t(std::max(count, 0)))
        text += "\n\r" + StrFormat(LoadString(IDS_DAMAGED_FROM_TRACE).c_str(), path.c_str(), int(intact), int(intact),
                                    count);
    ShowMessage(text, {}, MsgIcon::None);
}

// How a body is laid out, for its bytes' places in a profile.
struct BodyLayout {
    uint8_t* palette;
    uint8_t* gain;
    F4TraceHeader* headers;
    float* samples;
    int64_t stride;
    int samplesPerTrace;
    size_t headerBytes;
    uint64_t record;
    uint64_t traceBase; // where the traces begin
    int traces;
    uint64_t TraceEnd() const { return traceBase + uint64_t(traces) * record; }
};

// Widens each sample row's extremes lo[s], hi[s] by count rows of n
// samples, rowBytes apart from rows on (NaN taken as zero). Down each
// column of 32 samples with the extremes held in registers: per row one load
// of each sample, no store (a store per sample and row held the pass to half
// that speed). The pass runs over rows still in the cache; it is a pass over
// every sample of a load.
typedef float Float8 __attribute__((vector_size(32)));

DLV_WIDE void WidenRowExtremes(const char* rows, int count, size_t rowBytes, int n, float* __restrict lo,
                               float* __restrict hi) {
    constexpr int kColumns = 32;
    const int wide = n / kColumns * kColumns;
    // Four named pairs, written out in this body: arrays of them, or helpers
    // taking them by reference, leave them on the stack.
    for (int s0 = 0; s0 < wide; s0 += kColumns) {
        Float8 a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, lo + s0, 32);
        std::memcpy(&a1, lo + s0 + 8, 32);
        std::memcpy(&a2, lo + s0 + 16, 32);
        std::memcpy(&a3, lo + s0 + 24, 32);
        std::memcpy(&b0, hi + s0, 32);
        std::memcpy(&b1, hi + s0 + 8, 32);
        std::memcpy(&b2, hi + s0 + 16, 32);
        std::memcpy(&b3, hi + s0 + 24, 32);
        const char* row = rows + size_t(s0) * sizeof(float);
        for (int i = 0; i < count; ++i, row += rowBytes) {
            Float8 x0, x1, x2, x3;
            std::memcpy(&x0, row, 32);
            std::memcpy(&x1, row + 32, 32);
            std::memcpy(&x2, row + 64, 32);
            std::memcpy(&x3, row + 96, 32);
            x0 = x0 == x0 ? x0 : Float8{};
            x1 = x1 == x1 ? x1 : Float8{};
            x2 = x2 == x2 ? x2 : Float8{};
            x3 = x3 == x3 ? x3 : Float8{};
            a0 = x0 < a0 ? x0 : a0;
            a1 = x1 < a1 ? x1 : a1;
            a2 = x2 < a2 ? x2 : a2;
            a3 = x3 < a3 ? x3 : a3;
            b0 = b0 < x0 ? x0 : b0;
            b1 = b1 < x1 ? x1 : b1;
            b2 = b2 < x2 ? x2 : b2;
            b3 = b3 < x3 ? x3 : b3;
        }
        std::memcpy(lo + s0, &a0, 32);
        std::memcpy(lo + s0 + 8, &a1, 32);
        std::memcpy(lo + s0 + 16, &a2, 32);
        std::memcpy(lo + s0 + 24, &a3, 32);
        std::memcpy(hi + s0, &b0, 32);
        std::memcpy(hi + s0 + 8, &b1, 32);
        std::memcpy(hi + s0 + 16, &b2, 32);
        std::memcpy(hi + s0 + 24, &b3, 32);
    }
    const char* row = rows;
    for (int i = 0; i < count; ++i, row += rowBytes)
        for (int s = wide; s < n; ++s) {
            float x;
            std::memcpy(&x, row + size_t(s) * sizeof(float), sizeof x);
            const float v = x == x ? x : 0.0f;
            lo[s] = v < lo[s] ? v : lo[s];
            hi[s] = hi[s] < v ? v : hi[s];
        }
}

// The places of one stream of a body: from its first byte at begin in the
// body up to end its bytes go to the profile, the rest to spill (or, when it
// may not spill, nowhere: the stream was not where it was expected). The
// sample rows' extremes are taken as traces are completed, while they are in
// the cache.
class StreamPlaces final : public IBzip2Places {
public:
    StreamPlaces(const BodyLayout& layout, uint64_t begin, uint64_t end, bool spill, std::atomic<int64_t>& budget)
        : m_l(layout), m_begin(begin), m_end(std::min(end, layout.TraceEnd())), m_bSpill(spill), m_budget(budget),
          m_lo(size_t(layout.samplesPerTrace), std::numeric_limits<float>::infinity()),
          m_hi(size_t(layout.samplesPerTrace), -std::numeric_limits<float>::infinity()) {
        m_nNext = begin <= layout.traceBase ? 0 : int((begin - layout.traceBase + layout.record - 1) / layout.record);
    }
    size_t Room(uint64_t pos, uint8_t** at) override {
        const uint64_t b = m_begin + pos;
        if (b >= m_end) {
            if (!m_bSpill)
                return 0;
            const size_t used = size_t(b - m_end);
            if (used == m_spill.size()) {
                const size_t more = std::max<size_t>(64 << 10, m_spill.size());
                if (m_budget.fetch_sub(int64_t(more)) < int64_t(more))
                    return 0; // more than any tail of this body can be
                m_spill.resize(m_spill.size() + more);
            }
            *at = m_spill.data() + used;
            return m_spill.size() - used;
        }
        size_t room;
        if (b < sizeof(uint32_t) * 256) {
            *at = m_l.palette + b;
            room = size_t(sizeof(uint32_t) * 256 - b);
        } else if (b < m_l.traceBase) {
            *at = m_l.gain + (b - sizeof(uint32_t) * 256);
            room = size_t(m_l.traceBase - b);
        } else {
            const uint64_t t = (b - m_l.traceBase) / m_l.record, off = (b - m_l.traceBase) % m_l.record;
            if (off < m_l.headerBytes) {
                F4TraceHeader* th = m_l.headers + t;
                if (off == 0)
                    *th = F4TraceHeader{}; // a version-1 header leaves its last fields zero
                *at = reinterpret_cast<uint8_t*>(th) + off;
                room = size_t(m_l.headerBytes - off);
            } else {
                *at = reinterpret_cast<uint8_t*>(m_l.samples + int64_t(t) * m_l.stride) + (off - m_l.headerBytes);
                room = size_t(m_l.record - off);
            }
        }
        return size_t(std::min<uint64_t>(room, m_end - b));
    }
    void Placed(uint64_t, uint64_t to) override {
        m_nPlaced = to;
        const uint64_t b = m_begin + to;
        const int n = m_l.samplesPerTrace;
        float* const a = m_lo.data();
        float* const c = m_hi.data();
        const int first = m_nNext;
        while (m_nNext < m_l.traces && m_l.traceBase + uint64_t(m_nNext + 1) * m_l.record <= b) {
            float* row = m_l.samples + int64_t(m_nNext) * m_l.stride;
            if (m_l.stride > n)
                std::fill(row + n, row + m_l.stride, 0.0f);
            ++m_nNext;
        }
        WidenRowExtremes(reinterpret_cast<const char*>(m_l.samples + int64_t(first) * m_l.stride), m_nNext - first,
                         size_t(m_l.stride) * sizeof(float), n, a, c);
    }
    // Traces completed from the start of the stream's first whole one.
    int NextTrace() const { return m_nNext; }
    uint64_t PlacedBytes() const { return m_nPlaced; }
    const std::vector<float>& Lo() const { return m_lo; }
    const std::vector<float>& Hi() const { return m_hi; }
    std::vector<uint8_t> TakeSpill(uint64_t bytes) {
        m_spill.resize(size_t(std::min<uint64_t>(bytes, m_spill.size())));
        return std::move(m_spill);
    }

private:
    const BodyLayout& m_l;
    uint64_t m_begin, m_end;
    bool m_bSpill;
    std::atomic<int64_t>& m_budget;
    std::vector<float> m_lo, m_hi;
    std::vector<uint8_t> m_spill;
    int m_nNext = 0;
    std::atomic<uint64_t> m_nPlaced{0};
};

// The display range of traces whose rows' extremes are lo and hi.
void RowRange(const float* gain, const std::vector<float>& lo, const std::vector<float>& hi, float* mn, float* mx) {
    float a = 100000.0f, b = -100000.0f;
    for (size_t s = 0; s < lo.size(); ++s) {
        const float x = gain[s] * lo[s], y = gain[s] * hi[s];
        a = std::min(std::min(a, x), y);
        b = std::max(std::max(b, x), y);
    }
    *mn = a;
    *mx = b;
}

} // namespace

// ---------------------------------------------------------------- header

bool CF4Profile::ReadHeader(CFile* file) {
    if (file) {
        file->Seek(0, CFile::begin);
        return file->Read(&m_header, kHeaderSize) == size_t(kHeaderSize);
    }
    return AppBzip2Stream().Read(&m_header, kHeaderSize) == size_t(kHeaderSize);
}

void CF4Profile::WriteHeader(CFile* file) {
    if (file)
        file->Write(&m_header, kHeaderSize);
    else
        AppBzip2Stream().Write(&m_header, kHeaderSize);
}

bool CF4Profile::HasPictures() const {
    return m_nPictures > 0 && m_nPictureBytes > 0 && m_nPictureBytes <= m_hPictures.size() && !m_pPictures.empty();
}

// ---------------------------------------------------------------- save

bool CF4Profile::Save(CFile* file) {
    return WithAppStream([&] { return SaveBody(*file); });
}

bool CF4Profile::SaveBody(CFile& file) {
    F4ProfileHeader& h = m_header;
    if (m_bLevelData && !(h.dwFlags & F4F_LEVEL_DATA))
        h.dwFlags |= F4F_LEVEL_TRACES;

    const bool pictures = HasPictures();
    const size_t ext = ExtensionAt(file.GetFilePath());
    const std::string extension = ext == std::string::npos ? std::string() : Lower(file.GetFilePath().substr(ext));
    if (extension == ".gpr") {
        h.nVersion = 1;
        if (pictures)
            ShowMessage(LoadString(IDS_V1_NO_PICTURES), {}, MsgIcon::Error);
    } else if (extension == ".gpr2") {
        h.nVersion = 2;
    }
    if (h.dwFlags & F4F_VERSION2_MASK)
        h.nVersion = 2;
    const bool version1 = h.nVersion == 1;

    if (h.nTraces <= 0)
        return true;
    if (h.nTimeRange == 0)
        h.nTimeRange = 1;
    if (h.fEpsilon <= 0)
        h.fEpsilon = 1;
    h.nMarks = int(m_pMarks.size());
    file.Seek(0, CFile::begin);
    WriteHeader(&file);

    FlushCache();
    CBzip2Stream& stream = AppBzip2Stream();
    const int traces = h.nTraces, n = h.nSamples;
    const int step = ProgressStep(traces);
    ProgressScope progress({}, 0, traces / step + 2);
    const size_t headerBytes = version1 ? kF4TraceHeaderV1Size : sizeof(F4TraceHeader);
    const size_t sampleBytes = size_t(n) * sizeof(float);
    const int threads = FileThreads();
    const bool compressed = (h.dwFlags & F4F_BZIP2) != 0;
    const bool parallel = !m_bInFile && traces >= kParallelFrom && threads > 1 && compressed;
    if (parallel) {
        // One stream per block of traces of a team of that many threads, the
        // palette and gain curve at the start of the first; their bzip2
        // blocks go to all the threads.
        const uint64_t record = headerBytes + sampleBytes;
        const uint64_t lead = sizeof m_palette + sampleBytes;
        std::vector<Bzip2Input> inputs(static_cast<size_t>(threads));
        uint64_t total = 0;
        for (int k = 0; k < threads; ++k) {
            int begin, end;
            Block(traces, threads, k, begin, end);
            const uint64_t prefix = k == 0 ? lead : 0;
            inputs[size_t(k)].size = prefix + uint64_t(end - begin) * record;
            total += inputs[size_t(k)].size;
            inputs[size_t(k)].at = [this, prefix, begin, record, headerBytes, sampleBytes](
                                       uint64_t pos, const uint8_t** data) -> size_t {
                if (pos < prefix) {
                    if (pos < sizeof m_palette) {
                        *data = reinterpret_cast<const uint8_t*>(m_palette) + pos;
                        return size_t(sizeof m_palette - pos);
                    }
                    pos -= sizeof m_palette;
                    *data = reinterpret_cast<const uint8_t*>(m_gain) + pos;
                    return size_t(sampleBytes - pos);
                }
                pos -= prefix;
                const size_t t = size_t(begin) + size_t(pos / record);
                const size_t off = size_t(pos % record);
                if (off < headerBytes) {
                    *data = reinterpret_cast<const uint8_t*>(&m_pTraceHeaders[t]) + off;
                    return headerBytes - off;
                }
                *data = reinterpret_cast<const uint8_t*>(m_pSamples + t * size_t(m_nStride)) + (off - headerBytes);
                return size_t(record - off);
            };
        }
        try {
            WriteBzip2Streams(file, inputs, threads, [&](uint64_t done) {
                progress.Step(int(double(done) / double(total) * double(traces / step)));
            });
        } catch (const CBzip2Error& e) {
            ShowMessage(CBzip2Stream::ErrorMessage(e.code, CBzip2Stream::kWriting, file.GetFilePath()), {},
                        MsgIcon::None);
            return false;
        }
        // The tail: plain when there is nothing to put in it but the
        // picture count.
        stream.SetCompressed(m_pMarks.empty() && !pictures ? CBzip2Stream::kPlain : CBzip2Stream::kBzip2);
    } else {
        stream.SetCompressed(compressed ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
    }
    if (!stream.OpenWrite(&file))
        return false;
    RecordWriter out(stream);
    if (!parallel) {
        out.Put(m_palette, sizeof m_palette);
        out.Put(m_gain, sampleBytes);
        for (int i = 0; i < traces && out.Ok(); ++i) {
            // A profile kept in its file has no sample block to point into.
            const float* row = m_cache;
            if (m_bInFile) {
                if (!LoadCache(i))
                    return false;
            } else {
                row = m_pSamples + size_t(i) * size_t(m_nStride);
            }
            out.Put(&m_pTraceHeaders[size_t(i)], headerBytes);
            out.Put(row, sampleBytes);
            if ((i + 1) % step == 0)
                progress.Step((i + 1) / step);
        }
    }

    if (!version1) {
        WritePictureSection(pictures, [&out](const void* p, size_t n) { out.Put(p, n); });
    }
    out.Put(m_pMarks.data(), m_pMarks.size() * sizeof(F4MarkRecord));
    bool ok = out.Flush();
    ok = stream.CloseWrite() && ok;
    if (version1 && pictures)
        h.nVersion = 2; // the pictures stay with the profile
    return ok;
}

void CF4Profile::WritePictureSection(bool pictures, const std::function<void(const void*, size_t)>& put) {
    if (pictures) {
        const uint32_t count = uint32_t(m_pPictures.size());
        const uint32_t blob = uint32_t(m_nPictureBytes);
        put(&count, 4);
        put(m_pPictures.data(), m_pPictures.size() * sizeof(F4PictureRecord));
        put(&blob, 4);
        put(m_hPictures.data(), m_nPictureBytes);
    } else {
        // A plain zero count: readers take it for "no pictures" after any stream.
        m_nPictures = 0;
        const uint32_t zero = 0;
        put(&zero, 4);
    }
}

bool CF4Profile::SaveFile(const std::string& path) {
    CAtomicFile file;
    int err = 0;
    if (!file.Open(path, &err)) {
        ReportFileError(path, err);
        return false;
    }
    return Save(&file) && file.Commit();
}

// ---------------------------------------------------------------- load

namespace {

// The header of a profile file, refused (the user told) when it is not one
// or its sample count cannot be held; a time range too long is cut.
bool ReadSoundHeader(CF4Profile& p, CFile& file) {
    F4ProfileHeader& h = p.m_header;
    uint32_t magic = 0;
    file.Seek(0, CFile::begin);
    if (file.Read(&magic, 4) < 4 || !IsF4Magic(magic)) {
        const std::string text = LoadString(IDS_UNKNOWN_FORMAT);
        ShowMessage(text, text, MsgIcon::Error);
        return false;
    }
    if (!p.ReadHeader(&file)) {
        ShowMessage(StrFormat(LoadString(IDS_CUT_IN_HEADER).c_str(), file.GetFilePath().c_str(),
                              (long long)file.GetLength()),
                    {}, MsgIcon::Error);
        return false;
    }
    if (h.nSamples < 1 || h.nSamples > kMaxTraceSamples) {
        // The tables of the profile hold at most 16383 samples a trace.
        const std::string text = LoadString(IDS_UNKNOWN_FORMAT);
        ShowMessage(text, text, MsgIcon::Error);
        return false;
    }
    if (h.nAmpWinSizeHor > 1)
        h.nAmpWinSizeHor = h.nTraces;
    if (uint32_t(h.nTimeRange) > uint32_t(kMaxTimeRange)) {
        ShowMessage(StrFormat(LoadString(IDS_TIME_RANGE_TOO_LONG).c_str(), h.nTimeRange), {}, MsgIcon::Error);
        h.nTimeRange = kMaxTimeRange;
    }
    return true;
}

// The pictures (version 2) and the marks after the traces: as many whole
// records as there are.
void ReadPicturesAndMarks(CF4Profile& p, Body& body, bool version1) {
    F4ProfileHeader& h = p.m_header;
    if (!version1) {
        p.FreePictures();
        uint32_t pictures = 0;
        if (body.ReadOrFallBack(&pictures, 4) < 4 || pictures > kMaxPictures)
            pictures = 0;
        if (pictures > 0) {
            std::vector<F4PictureRecord> table(pictures);
            const size_t tableBytes = table.size() * sizeof(F4PictureRecord);
            uint32_t blob = 0;
            if (body.Read(table.data(), tableBytes) == tableBytes && body.Read(&blob, 4) == 4 && blob > 0) {
                if (blob <= body.Left()) {
                    std::vector<uint8_t> bytes(blob);
                    if (body.Read(bytes.data(), blob) == blob) {
                        p.m_pPictures = std::move(table);
                        p.m_hPictures = std::move(bytes);
                        p.m_nPictures = int(p.m_pPictures.size());
                        p.m_nPictureBytes = p.m_hPictures.size();
                    }
                } else {
                    body.SkipToEnd();
                }
            }
        }
    }
    p.m_pMarks.clear();
    for (int i = 0; i < h.nMarks; ++i) {
        F4MarkRecord mark;
        const size_t got = i == 0 ? body.ReadOrFallBack(&mark, sizeof mark) : body.Read(&mark, sizeof mark);
        if (got < sizeof mark)
            break;
        p.m_pMarks.push_back(mark);
    }
    h.nMarks = int(p.m_pMarks.size());
}

// The display range after a load that stored every trace straight into
// memory, from each sample row's extremes: the same range as UpdateRange's
// pass over the block, since a product with a gain is monotonic in the
// sample. A gain that is automatic or zero takes UpdateRange's own rule.
void SetRangeFromRows(CF4Profile& p, const std::vector<float>& rowMin, const std::vector<float>& rowMax) {
    const F4ProfileHeader& h = p.m_header;
    if ((h.dwFlags & F4F_AUTOGAIN) || h.fGain == 0.0f) {
        p.UpdateRange();
        return;
    }
    p.m_bAutoGainRefresh = false;
    float lo, hi;
    RowRange(p.m_gain, rowMin, rowMax, &lo, &hi);
    int hmin = INT_MAX, hmax = INT_MIN;
    for (const F4TraceHeader& th : p.m_pTraceHeaders) {
        hmin = std::min(hmin, int(th.nHeight));
        hmax = std::max(hmax, int(th.nHeight));
    }
    p.m_fDisplayMin = lo;
    p.m_fDisplayMax = hi;
    p.m_nHeightMin = hmin;
    p.m_nHeightMax = hmax;
    p.m_bSignedData = lo < 0 && 0 < hi;
}

} // namespace

bool CF4Profile::Load(CFile* file) {
    const bool ok = WithAppStream([&] { return LoadBody(*file); });
    if (!ok) {
        Reset();
        AllocTraces(1, 1, true);
    }
    return ok;
}

bool CF4Profile::LoadFile(const std::string& path) {
    CFile file;
    int err = 0;
    if (!file.Open(path, CFile::modeRead, &err)) {
        ReportFileError(path, err);
        return false;
    }
    return Load(&file);
}

CF4Profile::CF4Profile(const std::string& path) {
    Construct(AppOptions::Instance().dataOnDisk.load());
    CFile file;
    int err = 0;
    if (!file.Open(path, CFile::modeRead, &err))
        throw CFileException(err, path);
    Load(&file);
}

bool CF4Profile::LoadBody(CFile& file) {
    Reset();
    m_nLostTraces = 0;
    F4ProfileHeader& h = m_header;

    if (!ReadSoundHeader(*this, file))
        return false;
    const bool compressed = (h.dwFlags & F4F_BZIP2) != 0;
    CBzip2Stream& stream = AppBzip2Stream();
    stream.SetCompressed(compressed ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
    const int threads = FileThreads();

    int count = h.nTraces;
    if (count < 0)
        count += 65536;
    const int n = h.nSamples;
    const size_t sampleBytes = size_t(n) * sizeof(float);
    const bool version1 = h.nVersion == 1;
    const size_t headerBytes = version1 ? kF4TraceHeaderV1Size : sizeof(F4TraceHeader);
    const uint64_t record = headerBytes + sampleBytes;
    const uint64_t traceBase = sizeof m_palette + sampleBytes;

    // The body: the decoded chain of streams, or the file after the header.
    const int64_t length = file.GetLength();
    std::vector<uint8_t> image;
    CBzip2Chain chain;
    std::unique_ptr<BodySource> main, tail;
    bool damaged = false;
    const int step = ProgressStep(count);
    std::optional<ProgressScope> progress;
    // Per sample row, the least and greatest value of all traces (NaN taken
    // as zero), gathered while each batch is fresh in the cache; the display
    // range follows from them and the final gain curve.
    std::vector<float> rowMin, rowMax;
    // The traces decoded straight into their places; the bytes after them.
    bool placed = false;
    std::vector<uint8_t> placedTail;
    if (compressed) {
        const uint64_t packed = length > kHeaderSize ? uint64_t(length - kHeaderSize) : 0;
        const uint64_t traceBytes = traceBase + uint64_t(std::max(count, 0)) * record;
        if (traceBytes > packed * kBzip2MaxRatio + kBzip2MaxBlock) {
            // More traces than any bzip2 body of this size can hold.
            const std::string text = LoadString(IDS_UNKNOWN_FORMAT);
            ShowMessage(text, text, MsgIcon::Error);
            return false;
        }
        const uint64_t marks = std::min<uint64_t>(uint64_t(uint32_t(h.nMarks)), kMaxMarksRoom);
        const uint64_t tailLimit = (version1 ? 0 : 8 + uint64_t(kMaxPictures) * sizeof(F4PictureRecord)) +
                                   marks * sizeof(F4MarkRecord) + kTailRoom + packed * kTailRoomPerByte;
        // Samples in memory, no level traces to take out, and a body that
        // backs its count: the streams decode into the traces' places. Any
        // other body, and one that is not laid out as expected (damaged,
        // cut, written otherwise), is decoded whole as before.
        if (!m_bInFile && !(h.dwFlags & F4F_LEVEL_TRACES) && count > 0 && traceBytes <= packed * kInPlaceRatio) {
            if (!AllocTraces(count, n, false))
                return false;
            h.nTraces = count;
            progress.emplace(std::string(), 0, count / step + 2);
            int64_t plainAt = 0;
            const double perStep = double(traceBytes) / double(count / step + 1);
            placed = LoadCompressedInPlace(file, count, tailLimit, placedTail, plainAt, rowMin, rowMax,
                                           [&](uint64_t bytes) { progress->Step(int(double(bytes) / perStep)); });
            if (placed) {
                // Plain bytes after the last stream are the tail only when they can be.
                uint8_t first[4] = {};
                const size_t plain = size_t(std::max<int64_t>(0, length - plainAt));
                file.ReadAt(plainAt, first, std::min<size_t>(plain, 4));
                placed = PlausibleTail(first, plain, version1);
                main = std::make_unique<MemorySource>(placedTail.data(), placedTail.size());
                tail = std::make_unique<FileSource>(file, plainAt, length);
            }
        }
        if (m_pLoadWatch) {
            {
                std::lock_guard<std::mutex> lock(m_pLoadWatch->mutex);
                m_pLoadWatch->closed = true;
                // Traces shown in the places the writer's rule gave them
                // were not where they belong: the window forgets them.
                if (!placed)
                    m_pLoadWatch->spans.clear();
            }
            if (!placed && m_pLoadWatch->onArrival)
                m_pLoadWatch->onArrival();
        }
        if (!placed) {
            image.resize(size_t(std::max<int64_t>(length, 0)));
            image.resize(file.ReadAt(0, image.data(), image.size()));
            chain.Decode(image.data(), image.size(), kHeaderSize, threads, traceBytes + tailLimit);
            // Bytes where a further stream should begin are damage, not a tail.
            const bool badTail =
                chain.Result() == 0 && !PlausibleTail(chain.PlainTail(), chain.PlainTailSize(), version1);
            damaged = chain.Result() != 0 || badTail;
            if (damaged)
                ReportDamage(chain.Result() != 0 ? chain.Result() : -5, file.GetFilePath(),
                             chain.DecodedSize() > traceBase ? (chain.DecodedSize() - traceBase) / record : 0, count);
            main = std::make_unique<ChainSource>(chain);
            tail = std::make_unique<MemorySource>(chain.PlainTail(), badTail ? 0 : chain.PlainTailSize());
        }
    } else {
        main = std::make_unique<FileSource>(file, kHeaderSize, length);
    }
    Body body(*main, tail.get());
    Cursor& cur = body.Main();

    if (!placed &&
        (cur.Read(m_palette, sizeof m_palette) < sizeof m_palette || cur.Read(m_gain, sampleBytes) < sampleBytes)) {
        if (!damaged)
            ShowMessage(StrFormat(LoadString(IDS_CUT_AFTER_HEADER).c_str(), file.GetFilePath().c_str()), {},
                        MsgIcon::Error);
        return false;
    }

    // Size the storage for the traces the body can hold, not for a count
    // that the file cannot back.
    const int64_t available = placed ? count : int64_t(cur.Left() / record);
    const int alloc = count <= 0 ? count : int(std::max<int64_t>(1, std::min<int64_t>(count, available)));
    m_bLevelData = (h.dwFlags & F4F_LEVEL_TRACES) != 0;
    // In memory and without level traces every trace goes straight to its
    // place, by blocks of traces on a team when there are many.
    const bool direct = !m_bInFile && !m_bLevelData && available >= alloc;
    const int team = threads > 1 && alloc >= kParallelFrom ? threads : 1;
    // Storage that is not filled whole below starts cleared.
    if (!placed && !AllocTraces(alloc, n, !direct))
        return false;
    h.nTraces = alloc;

    if (!progress)
        progress.emplace(std::string(), 0, count / step + 2);
    FreeTraceStores();

    int read = 0;
    int expected = count; // less the level traces met
    bool levelMet = false;
    int64_t levelSum = 0;
    std::mutex rowMutex;
    if (placed) {
        read = alloc;
    } else if (direct) {
        rowMin.assign(size_t(n), std::numeric_limits<float>::infinity());
        rowMax.assign(size_t(n), -std::numeric_limits<float>::infinity());
        RunTeam(team, [&](int k, int t) {
            int begin, end;
            Block(alloc, t, k, begin, end);
            const int tick = std::max(1, step / t);
            std::vector<float> lo(size_t(n), std::numeric_limits<float>::infinity());
            std::vector<float> hi(size_t(n), -std::numeric_limits<float>::infinity());
            float* const a = lo.data();
            float* const b = hi.data();
            // Each batch read whole into a buffer that stays in the cache,
            // its headers copied out and its samples stored into their rows.
            const int batch = int(std::max<uint64_t>(1, kReadBatch / record));
            std::vector<char> buffer(size_t(batch) * size_t(record));
            for (int i0 = begin; i0 < end; i0 += batch) {
                const int i1 = std::min(end, i0 + batch);
                const size_t span = size_t(i1 - i0) * size_t(record);
                if (main->ReadAt(traceBase + uint64_t(i0) * record, buffer.data(), span) < span)
                    throw CFileException(EIO, file.GetFilePath()); // the size was checked: the file changed
                for (int i = i0; i < i1; ++i) {
                    const char* rec = buffer.data() + size_t(i - i0) * size_t(record);
                    F4TraceHeader& th = m_pTraceHeaders[size_t(i)];
                    if (headerBytes < sizeof th)
                        th = F4TraceHeader{}; // a version-1 header leaves its last fields zero
                    std::memcpy(&th, rec, headerBytes);
                    // Past the cache: a load writes far more rows than the
                    // cache holds and reads none of them again, and a store
                    // that first pulled its line in cost it a third of its time.
                    float* row = m_pSamples + size_t(i) * size_t(m_nStride);
                    VecStreamCopy(rec + headerBytes, row, n);
                    std::fill(row + n, row + m_nStride, 0.0f);
                }
                WidenRowExtremes(buffer.data() + headerBytes, i1 - i0, size_t(record), n, a, b);
                if (k == 0)
                    progress->Step((i1 - begin) / tick);
            }
            VecStreamFence();
            std::lock_guard<std::mutex> lock(rowMutex);
            for (int s = 0; s < n; ++s) {
                rowMin[size_t(s)] = std::min(rowMin[size_t(s)], a[s]);
                rowMax[size_t(s)] = std::max(rowMax[size_t(s)], b[s]);
            }
        });
        read = alloc;
        cur.Seek(traceBase + uint64_t(read) * record);
    } else {
        // Samples go straight into their row in memory, through a buffer
        // into the temporary file; either way the stride tail is zero.
        std::vector<float> buf(m_bInFile ? size_t(m_nStride) : 0, 0.0f);
        int i = 0;
        while (i < expected && i < h.nTraces) {
            F4TraceHeader th{};
            if (cur.Read(&th, headerBytes) < headerBytes)
                break;
            float* row = m_bInFile ? buf.data() : m_pSamples + size_t(i) * size_t(m_nStride);
            if (cur.Read(row, sampleBytes) < sampleBytes)
                break;
            if (m_bLevelData) {
                if (th.nChannel == 22 && i > 0) {
                    // A level trace: its mean is the level of the trace before it.
                    double sum = 0;
                    for (int s = 0; s < n; ++s)
                        sum += row[s];
                    const int level = int(sum / n);
                    m_pTraceHeaders[size_t(i - 1)].nLevel = level;
                    levelSum += level;
                    levelMet = true;
                    --expected;
                    continue;
                }
                if (th.nChannel == 33) {
                    h.dwFlags &= ~uint32_t(F4F_LEVEL_TRACES);
                    m_bLevelData = false;
                }
            }
            m_pTraceHeaders[size_t(i)] = th;
            if (m_bInFile) {
                if (!WriteTrace(buf.data(), i))
                    return false;
            } else {
                std::fill(row + n, row + m_nStride, 0.0f);
            }
            ++i;
            if (i % step == 0)
                progress->Step(i / step);
        }
        read = i;
    }

    // Positions from the first trace.
    if (!(h.dwFlags & F4F_KEEP_POSITIONS) && h.nTraces > 0) {
        // 32-bit arithmetic that wraps, as the file's values may be anything.
        const uint32_t first = uint32_t(m_pTraceHeaders[0].nPosition);
        for (F4TraceHeader& th : m_pTraceHeaders)
            th.nPosition = int32_t(uint32_t(th.nPosition) - first);
    }
    // A file cut short: the whole traces are kept, and the user told.
    if (read < expected) {
        m_nLostTraces = expected - read;
        if (!damaged && read > 0)
            ShowMessage(StrFormat(LoadString(IDS_CUT_FILE).c_str(), file.GetFilePath().c_str(), read, expected), {},
                        MsgIcon::Warning);
    }
    // Traces missing (level traces taken out, or the file cut short).
    if (read < count && read > 0) {
        if (read < h.nTraces) {
            FlushCache();
            if (!AllocTraces(read, n, false))
                return false;
        }
        UpdateRange();
        TouchModified();
    }
    if (!levelMet) {
        m_bLevelData = false;
    } else {
        const int64_t mean = levelSum / std::max(1, h.nTraces);
        if (mean != 0)
            for (F4TraceHeader& th : m_pTraceHeaders)
                th.nLevel = int32_t(uint32_t(th.nLevel) - uint32_t(mean));
    }
    if ((h.dwFlags & F4F_AUTOGAIN) && m_nCachedTrace != 0 && h.nTraces > 0) {
        LoadCache(0);
        m_bAutoGainRefresh = true;
        SetGain(0, 0);
    }
    if (NormalizePositions(true) == 0 && !(h.dwFlags & F4F_KEEP_POSITIONS))
        for (int i = 0; i < h.nTraces; ++i)
            m_pTraceHeaders[size_t(i)].nPosition = int32_t(int64_t(i) * h.nStepX);
    if (m_bLevelData && h.nLevelShift != 0)
        ApplyLevelShift();

    ReadPicturesAndMarks(*this, body, version1);

    const std::string& path = file.GetFilePath();
    if (!path.empty()) {
        const size_t ext = ExtensionAt(path);
        LoadGainCurveFile((ext == std::string::npos ? path : path.substr(0, ext)) + ".1.ac");
    }
    CalcDepthScale();
    if (direct && !m_bInFile && read == alloc && h.nTraces == alloc)
        SetRangeFromRows(*this, rowMin, rowMax);
    else
        UpdateRange();
    MakePalette565();
    if (h.dwFlags & F4F_LEVEL_DATA)
        m_bLevelData = true;
    return true;
}

bool CF4Profile::LoadCompressedInPlace(const CFile& file, int count, uint64_t spillLimit, std::vector<uint8_t>& tail,
                                       int64_t& plainAt, std::vector<float>& rowMin, std::vector<float>& rowMax,
                                       const std::function<void(uint64_t)>& progress) {
    const F4ProfileHeader& h = m_header;
    const int n = h.nSamples;
    const bool version1 = h.nVersion == 1;
    const BodyLayout layout{reinterpret_cast<uint8_t*>(m_palette),
                            reinterpret_cast<uint8_t*>(m_gain),
                            m_pTraceHeaders.data(),
                            m_pSamples,
                            m_nStride,
                            n,
                            version1 ? kF4TraceHeaderV1Size : sizeof(F4TraceHeader),
                            (version1 ? kF4TraceHeaderV1Size : sizeof(F4TraceHeader)) + size_t(n) * sizeof(float),
                            sizeof m_palette + size_t(n) * sizeof(float),
                            count};
    const int64_t length = file.GetLength();
    const std::vector<int64_t> at = FindBzip2Streams(file, kHeaderSize, length);
    if (at.empty() || at[0] != kHeaderSize)
        return false;
    // The parallel writer's streams: one per block of traces, then one with
    // the pictures and marks when there are marks (the header counts them).
    const int streams = int(at.size());
    const int traceStreams = h.nMarks != 0 && streams >= 2 ? streams - 1 : streams;
    if (traceStreams > count)
        return false;
    std::vector<uint64_t> begin(static_cast<size_t>(streams) + 1);
    for (int k = 1; k < traceStreams; ++k) {
        int b, e;
        Block(count, traceStreams, k, b, e);
        begin[size_t(k)] = layout.traceBase + uint64_t(b) * layout.record;
    }
    for (int k = traceStreams; k <= streams; ++k)
        begin[size_t(k)] = layout.TraceEnd();

    std::atomic<int64_t> budget{int64_t(std::min<uint64_t>(spillLimit, uint64_t(INT64_MAX)))};
    std::vector<std::unique_ptr<StreamPlaces>> places;
    for (int k = 0; k < streams; ++k) {
        // The last trace stream and the tail streams go on past the traces.
        const bool spill = k >= traceStreams - 1;
        places.push_back(std::make_unique<StreamPlaces>(layout, begin[size_t(k)],
                                                        k < traceStreams - 1 ? begin[size_t(k) + 1] : UINT64_MAX,
                                                        spill, budget));
    }
    std::vector<Bzip2StreamEnd> ends(static_cast<size_t>(streams));
    CLoadWatch* watch = m_pLoadWatch;
    if (watch) {
        // One span a trace stream, empty until its first traces are in place.
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->spans.assign(size_t(traceStreams), {});
        for (int k = 0; k < traceStreams; ++k) {
            int b, e;
            Block(count, traceStreams, k, b, e);
            watch->spans[size_t(k)].begin = watch->spans[size_t(k)].end = b;
        }
    }
    // The palette and gain come first in stream 0: no other stream's traces
    // are shown before they are in place. Known once they are, or once
    // stream 0 ended without them.
    std::atomic<bool> headPlaced{false}, headKnown{false};
    const auto knowHead = [&] {
        headKnown.store(true);
        headKnown.notify_all();
    };
    // Shows the traces of stream i now in place; a window drawing is waited
    // for only with wait (at the stream's end, so its last traces show too).
    const auto show = [&](int i, const StreamPlaces& pl, bool wait) {
        std::unique_lock<std::mutex> lock(watch->mutex, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return false;
        CLoadWatch::Span& span = watch->spans[size_t(i)];
        span.end = std::min(pl.NextTrace(), count);
        RowRange(m_gain, pl.Lo(), pl.Hi(), &span.lo, &span.hi);
        bool any = false;
        for (const CLoadWatch::Span& sp : watch->spans) {
            if (sp.end <= sp.begin)
                continue;
            watch->lo = any ? std::min(watch->lo, sp.lo) : sp.lo;
            watch->hi = any ? std::max(watch->hi, sp.hi) : sp.hi;
            any = true;
        }
        lock.unlock();
        if (watch->onArrival)
            watch->onArrival();
        return true;
    };
    // Stream k on thread k mod t: thread 0 decodes stream 0, whose traces
    // are the first ones, and reports the progress.
    const auto decodeStreams = [&](int k, int t) {
        for (int i = k; i < streams; i += t) {
            StreamPlaces& pl = *places[size_t(i)];
            struct Reporting final : IBzip2Places {
                StreamPlaces& inner;
                std::function<void()> report;
                size_t Room(uint64_t pos, uint8_t** p) override { return inner.Room(pos, p); }
                void Placed(uint64_t from, uint64_t to) override {
                    inner.Placed(from, to);
                    report();
                }
                Reporting(StreamPlaces& in, std::function<void()> r) : inner(in), report(std::move(r)) {}
            };
            int shown = pl.NextTrace(); // the stream's first trace
            uint64_t told = 0;
            Reporting rep(pl, [&] {
                if (i == 0 && !headPlaced.load(std::memory_order_relaxed) && pl.PlacedBytes() >= layout.traceBase) {
                    headPlaced.store(true);
                    knowHead();
                }
                if (k == 0 && progress) {
                    uint64_t all = 0;
                    for (const auto& q : places)
                        all += q->PlacedBytes();
                    if (all - told >= (4u << 20)) {
                        told = all;
                        progress(all);
                    }
                }
                if (!watch || i >= traceStreams || !headPlaced.load())
                    return;
                // A window drawing what arrived before is not waited for: it
                // hears of these traces with the next ones.
                const int ready = std::min(pl.NextTrace(), count);
                if (ready - shown >= 64 && show(i, pl, false))
                    shown = ready;
            });
            ends[size_t(i)] = DecodeBzip2Stream(file, at[size_t(i)], length, rep);
            if (i == 0)
                knowHead();
            if (watch && i < traceStreams && ends[size_t(i)].code == 0 && std::min(pl.NextTrace(), count) > shown) {
                headKnown.wait(false); // stream 0 is always thread 0's first
                if (headPlaced.load())
                    show(i, pl, true);
            }
        }
    };
    const int team = std::max(1, std::min(FileThreads(), streams));
    RunTeam(team, [&](int k, int t) {
        // A thread that fails lets no other wait for the head: thread 0
        // may then not run at all.
        try {
            decodeStreams(k, t);
        } catch (...) {
            knowHead();
            throw;
        }
    });

    // The streams must follow each other and each hold its block of traces.
    for (int k = 0; k < streams; ++k) {
        const Bzip2StreamEnd& e = ends[size_t(k)];
        if (e.code != 0 || (k + 1 < streams && e.end != at[size_t(k) + 1]))
            return false;
        if (k < traceStreams - 1 && begin[size_t(k)] + e.bytes != begin[size_t(k) + 1])
            return false;
        if (k == traceStreams - 1 && begin[size_t(k)] + e.bytes < layout.TraceEnd())
            return false;
    }
    plainAt = ends.back().end;
    // A stream the search did not nominate (another block size) follows.
    if (length - plainAt >= 11) {
        char sig[3] = {};
        if (file.ReadAt(plainAt, sig, 3) == 3 && std::memcmp(sig, "BZh", 3) == 0)
            return false;
    }
    tail.clear();
    for (int k = std::max(0, traceStreams - 1); k < streams; ++k) {
        const uint64_t b = begin[size_t(k)], e = b + ends[size_t(k)].bytes;
        const uint64_t spilled = e > layout.TraceEnd() ? e - std::max(b, layout.TraceEnd()) : 0;
        std::vector<uint8_t> part = places[size_t(k)]->TakeSpill(spilled);
        tail.insert(tail.end(), part.begin(), part.end());
    }
    rowMin.assign(size_t(n), std::numeric_limits<float>::infinity());
    rowMax.assign(size_t(n), -std::numeric_limits<float>::infinity());
    for (const auto& q : places)
        for (int s = 0; s < n; ++s) {
            rowMin[size_t(s)] = std::min(rowMin[size_t(s)], q->Lo()[size_t(s)]);
            rowMax[size_t(s)] = std::max(rowMax[size_t(s)], q->Hi()[size_t(s)]);
        }
    return true;
}

void CF4Profile::ApplyLevelShift() {
    const int traces = m_header.nTraces;
    const int shift = m_header.nLevelShift;
    int hint[2] = {-1, -1};
    auto take = [&](int t) {
        const int from =
            FindTraceByPosition(int32_t(uint32_t(m_pTraceHeaders[size_t(t)].nPosition) - uint32_t(shift)), hint);
        hint[0] = from;
        m_pTraceHeaders[size_t(t)].nLevel = m_pTraceHeaders[size_t(from)].nLevel;
    };
    if (shift > 0)
        for (int t = traces - 1; t >= 1; --t)
            take(t);
    else
        for (int t = 0; t < traces; ++t)
            take(t);
}

} // namespace dlv
