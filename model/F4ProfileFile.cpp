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
// Traces per scattered read (two pieces each): half a megabyte at 512
// samples, so that the batch is still in the processor's cache when its
// range is taken.
constexpr int kTraceBatch = 256;
// The most bytes one compressed byte can stand for in bzip2 (a block of
// runs of one value), and the longest block.
constexpr uint64_t kBzip2MaxRatio = 1500000;
constexpr uint64_t kBzip2MaxBlock = 46000000;
// Room for the picture section and marks behind the traces of a compressed
// body, whose sizes the header does not give: pictures are encoded images.
constexpr uint64_t kTailRoom = 16u << 20;
constexpr uint64_t kTailRoomPerByte = 16;
constexpr uint64_t kMaxMarksRoom = 1000000;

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
    // Consecutive bytes from pos into the pieces in order.
    virtual size_t ReadInto(uint64_t pos, const IoPiece* pieces, int count) const {
        size_t done = 0;
        for (int i = 0; i < count; ++i) {
            const size_t got = ReadAt(pos + done, pieces[i].data, pieces[i].size);
            done += got;
            if (got < pieces[i].size)
                break;
        }
        return done;
    }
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
    // Straight from the system's cache into the pieces.
    size_t ReadInto(uint64_t pos, const IoPiece* pieces, int count) const override {
        return m_file.ReadAtInto(m_base + int64_t(pos), pieces, count);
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
        ShowMessage("Недостаточно памяти");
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
            const float* row = m_pSamples + size_t(i) * size_t(m_nStride);
            if (m_bInFile) {
                if (!LoadCache(i))
                    return false;
                row = m_cache;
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

    uint32_t magic = 0;
    file.Seek(0, CFile::begin);
    if (file.Read(&magic, 4) < 4 || !IsF4Magic(magic)) {
        const std::string text = LoadString(IDS_UNKNOWN_FORMAT);
        ShowMessage(text, text, MsgIcon::Error);
        return false;
    }
    if (!ReadHeader(&file)) {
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
    if (compressed) {
        image.resize(size_t(std::max<int64_t>(length, 0)));
        image.resize(file.ReadAt(0, image.data(), image.size()));
        const uint64_t packed = image.size() > size_t(kHeaderSize) ? image.size() - size_t(kHeaderSize) : 0;
        const uint64_t traceBytes = traceBase + uint64_t(std::max(count, 0)) * record;
        if (traceBytes > packed * kBzip2MaxRatio + kBzip2MaxBlock) {
            // More traces than any bzip2 body of this size can hold.
            const std::string text = LoadString(IDS_UNKNOWN_FORMAT);
            ShowMessage(text, text, MsgIcon::Error);
            return false;
        }
        const uint64_t marks = std::min<uint64_t>(uint64_t(uint32_t(h.nMarks)), kMaxMarksRoom);
        const uint64_t limit = traceBytes + (version1 ? 0 : 8 + uint64_t(kMaxPictures) * sizeof(F4PictureRecord)) +
                               marks * sizeof(F4MarkRecord) + kTailRoom + packed * kTailRoomPerByte;
        chain.Decode(image.data(), image.size(), kHeaderSize, threads, limit);
        // Bytes where a further stream should begin are damage, not a tail.
        const bool badTail = chain.Result() == 0 && !PlausibleTail(chain.PlainTail(), chain.PlainTailSize(), version1);
        damaged = chain.Result() != 0 || badTail;
        if (damaged)
            ReportDamage(chain.Result() != 0 ? chain.Result() : -5, file.GetFilePath(),
                         chain.DecodedSize() > traceBase ? (chain.DecodedSize() - traceBase) / record : 0, count);
        main = std::make_unique<ChainSource>(chain);
        tail = std::make_unique<MemorySource>(chain.PlainTail(), badTail ? 0 : chain.PlainTailSize());
    } else {
        main = std::make_unique<FileSource>(file, kHeaderSize, length);
    }
    Body body(*main, tail.get());
    Cursor& cur = body.Main();

    if (cur.Read(m_palette, sizeof m_palette) < sizeof m_palette || cur.Read(m_gain, sampleBytes) < sampleBytes) {
        if (!damaged)
            ShowMessage(StrFormat(LoadString(IDS_CUT_AFTER_HEADER).c_str(), file.GetFilePath().c_str()), {},
                        MsgIcon::Error);
        return false;
    }

    // Size the storage for the traces the body can hold, not for a count
    // that the file cannot back.
    const int64_t available = int64_t(cur.Left() / record);
    const int alloc = count <= 0 ? count : int(std::max<int64_t>(1, std::min<int64_t>(count, available)));
    m_bLevelData = (h.dwFlags & F4F_LEVEL_TRACES) != 0;
    // In memory and without level traces every trace goes straight to its
    // place, by blocks of traces on a team when there are many.
    const bool direct = !m_bInFile && !m_bLevelData && available >= alloc;
    const int team = threads > 1 && alloc >= kParallelFrom ? threads : 1;
    // Storage that is not filled whole below starts cleared.
    if (!AllocTraces(alloc, n, !direct))
        return false;
    h.nTraces = alloc;

    const int step = ProgressStep(count);
    ProgressScope progress({}, 0, count / step + 2);
    FreeTraceStores();

    int read = 0;
    int expected = count; // less the level traces met
    bool levelMet = false;
    int64_t levelSum = 0;
    // Per sample row, the least and greatest value of all traces (NaN taken
    // as zero), gathered while each batch is fresh in the cache; the display
    // range follows from them and the final gain curve.
    std::vector<float> rowMin, rowMax;
    std::mutex rowMutex;
    if (direct) {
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
            std::vector<IoPiece> pieces;
            for (int i0 = begin; i0 < end; i0 += kTraceBatch) {
                const int i1 = std::min(end, i0 + kTraceBatch);
                pieces.clear();
                for (int i = i0; i < i1; ++i) {
                    m_pTraceHeaders[size_t(i)] = F4TraceHeader{};
                    pieces.push_back({&m_pTraceHeaders[size_t(i)], headerBytes});
                    pieces.push_back({m_pSamples + size_t(i) * size_t(m_nStride), sampleBytes});
                }
                if (main->ReadInto(traceBase + uint64_t(i0) * record, pieces.data(), int(pieces.size())) <
                    uint64_t(i1 - i0) * record)
                    throw CFileException(EIO, file.GetFilePath()); // the size was checked: the file changed
                for (int i = i0; i < i1; ++i) {
                    float* row = m_pSamples + size_t(i) * size_t(m_nStride);
#pragma omp simd
                    for (int s = 0; s < n; ++s) {
                        const float v = row[s] != row[s] ? 0.0f : row[s];
                        a[s] = std::min(a[s], v);
                        b[s] = std::max(b[s], v);
                    }
                    if (m_nStride > n)
                        std::fill(row + n, row + m_nStride, 0.0f);
                }
                if (k == 0)
                    progress.Step((i1 - begin) / tick);
            }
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
                progress.Step(i / step);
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

    // Pictures (version 2).
    if (!version1) {
        FreePictures();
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
                        m_pPictures = std::move(table);
                        m_hPictures = std::move(bytes);
                        m_nPictures = int(m_pPictures.size());
                        m_nPictureBytes = m_hPictures.size();
                    }
                } else {
                    body.SkipToEnd();
                }
            }
        }
    }
    // Marks: as many whole records as there are.
    m_pMarks.clear();
    for (int i = 0; i < h.nMarks; ++i) {
        F4MarkRecord mark;
        const size_t got = i == 0 ? body.ReadOrFallBack(&mark, sizeof mark) : body.Read(&mark, sizeof mark);
        if (got < sizeof mark)
            break;
        m_pMarks.push_back(mark);
    }
    h.nMarks = int(m_pMarks.size());

    const std::string& path = file.GetFilePath();
    if (!path.empty()) {
        const size_t ext = ExtensionAt(path);
        LoadGainCurveFile((ext == std::string::npos ? path : path.substr(0, ext)) + ".1.ac");
    }
    CalcDepthScale();
    // The same range as UpdateRange's pass over the block: a product with a
    // gain is monotonic in the sample, so each row's extremes give its own.
    const bool fixedGain = (h.dwFlags & F4F_AUTOGAIN) || h.fGain == 0.0f;
    if (direct && !m_bInFile && !fixedGain && read == alloc && h.nTraces == alloc) {
        m_bAutoGainRefresh = false;
        float lo = 100000.0f, hi = -100000.0f;
        for (int s = 0; s < n; ++s) {
            const float x = m_gain[s] * rowMin[size_t(s)], y = m_gain[s] * rowMax[size_t(s)];
            lo = std::min(std::min(lo, x), y);
            hi = std::max(std::max(hi, x), y);
        }
        int hmin = INT_MAX, hmax = INT_MIN;
        for (const F4TraceHeader& th : m_pTraceHeaders) {
            hmin = std::min(hmin, int(th.nHeight));
            hmax = std::max(hmax, int(th.nHeight));
        }
        m_fDisplayMin = lo;
        m_fDisplayMax = hi;
        m_nHeightMin = hmin;
        m_nHeightMax = hmax;
        m_bSignedData = lo < 0 && 0 < hi;
    } else {
        UpdateRange();
    }
    MakePalette565();
    if (h.dwFlags & F4F_LEVEL_DATA)
        m_bLevelData = true;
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
