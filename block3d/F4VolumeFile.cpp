// The block file (.prd): Read, Write, SaveFile, LoadFile.
//
// The file comes from outside: every count is checked in 64 bits against the
// file's length (a plain body) and against the machine's memory before the
// block is sized, so a damaged or crafted file is refused with a message.
#include "F4Volume.h"

#include "AtomicFile.h"
#include "Bzip2Stream.h"
#include "File.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <unistd.h>

namespace dlv {
namespace {

static_assert(std::endian::native == std::endian::little, "records are written as they are held in memory");

constexpr unsigned IDS_UNKNOWN_FORMAT = 51763;
constexpr unsigned IDS_BLOCK_TOO_SHORT = 52960;
constexpr unsigned IDS_BLOCK_EMPTY = 52961;
constexpr unsigned IDS_BLOCK_TOO_LARGE = 52962;
constexpr unsigned IDS_BLOCK_CUT = 52963;
constexpr unsigned IDS_READING = 52965;
constexpr unsigned IDS_BLOCK_PARTLY = 52975;

constexpr uint32_t kMaxPictures = 10000;
constexpr int64_t kMaxMarks = 1 << 20;
constexpr int64_t kMaxSourceList = 1 << 24;
// A compressed body is decoded straight into storage sized by its header only
// when it backs that storage at a rate real surveys compress at; any other is
// decoded first, so that a crafted header cannot make the storage huge.
constexpr int64_t kInPlaceRatio = 64;

int64_t MemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? int64_t(pages) * page : int64_t(1) << 30;
}

// Reads exactly n bytes; false when fewer came.
bool ReadAll(CBzip2Stream& in, void* p, size_t n) { return in.Read(p, n) == n; }

// The shape that holds the first count traces of a block t traces wide: the
// arrived part of one slice, or the slices begun (the rest of the last one
// stays empty).
void ArrivedShape(int64_t count, int t, int* slices, int* traces) {
    if (count < t) {
        *slices = 1;
        *traces = int(count);
    } else {
        *slices = int((count + t - 1) / t);
        *traces = t;
    }
}

} // namespace

bool CF4Volume::LoadFile(const std::string& path) {
    CFile file;
    int err = 0;
    if (!file.Open(path, CFile::modeRead, &err)) {
        ReportFileError(path, err);
        return false;
    }
    return Read(&file);
}

bool CF4Volume::SaveFile(const std::string& path) {
    if (S() < 1 || T() < 1)
        return true; // an empty block writes nothing
    CalcFirstArrival(-1);
    CAtomicFile file;
    int err = 0;
    if (!file.Open(path, &err)) {
        ReportFileError(path, err);
        return false;
    }
    return Write(&file) && file.Commit();
}

bool CF4Volume::Write(CFile* file) {
    if (S() < 1 || T() < 1)
        return true;
    F4ProfileHeader& h = m_header;
    if (h.nTimeRange == 0)
        h.nTimeRange = 1;
    if (!(h.fEpsilon > 0))
        h.fEpsilon = 1.0f;
    // The traces go out with 44-byte headers, which only version 2 reads
    // back; a version-1 header would make the file unreadable.
    h.nVersion = 2;
    h.nSeriesIndex = m_sourceList.empty() ? 0 : int32_t(m_sourceList.size() + 1);
    h.nMarks = int32_t(m_pMarks.size());
    FlushSliceCache();
    CBzip2Stream out;
    out.SetQuiet(true);
    bool ok = false;
    try {
        file->Seek(0, CFile::begin);
        WriteHeader(file);
        out.SetCompressed(h.dwFlags & F4F_BZIP2 ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
        if (!out.OpenWrite(file))
            throw CFileException(EIO, file->GetFilePath());
        const int n = N();
        ok = out.Write(m_palette, sizeof m_palette) && out.Write(m_gain, size_t(n) * sizeof(float));
        std::vector<float> row(static_cast<size_t>(m_nStride));
        for (int s = 0; s < S() && ok; ++s)
            for (int t = 0; t < T() && ok; ++t) {
                ok = ReadSliceTrace(s, row.data(), t) &&
                     out.Write(&m_pTraceHeaders[size_t(s) * size_t(T()) + size_t(t)], sizeof(F4TraceHeader)) &&
                     out.Write(row.data(), size_t(n) * sizeof(float));
            }
        SelectSlice(0);
        if (ok) {
            if (HasPictures()) {
                const uint32_t count = uint32_t(m_nPictures), bytes = uint32_t(m_nPictureBytes);
                ok = out.Write(&count, 4) && out.Write(m_pPictures.data(), size_t(count) * sizeof(F4PictureRecord)) &&
                     out.Write(&bytes, 4) && out.Write(m_hPictures.data(), m_nPictureBytes);
            } else {
                m_nPictures = 0;
                const uint32_t zero = 0;
                ok = out.Write(&zero, 4);
            }
        }
        if (ok && !m_pMarks.empty())
            ok = out.Write(m_pMarks.data(), m_pMarks.size() * sizeof(F4MarkRecord));
        if (ok && !m_sourceList.empty())
            ok = out.Write(m_sourceList.c_str(), m_sourceList.size() + 1);
        ok = out.CloseWrite() && ok;
        if (!ok)
            ShowMessage(CBzip2Stream::ErrorMessage(out.LastResult(), CBzip2Stream::kWriting, file->GetFilePath()), {},
                        MsgIcon::Error);
    } catch (const CFileException& e) {
        out.Abort();
        e.ReportError();
        ok = false;
    }
    return ok;
}

bool CF4Volume::KeepFirstTraces(int64_t count) {
    const int t = T();
    int slices = 0, traces = 0;
    ArrivedShape(count, t, &slices, &traces);
    if (slices == S() && traces == t)
        return true;
    const size_t kept = size_t(slices) * size_t(traces), stride = size_t(m_nStride);
    std::vector<float> rows(kept * stride);
    std::vector<F4TraceHeader> heads(kept);
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < traces; ++j) {
            const size_t k = size_t(i) * size_t(traces) + size_t(j);
            if (!ReadSliceTrace(i, rows.data() + k * stride, j))
                return false;
            heads[k] = m_pTraceHeaders[size_t(i) * size_t(t) + size_t(j)];
        }
    const F4ProfileHeader header = m_header;
    if (!Allocate(slices, traces, N()))
        return false;
    m_header = header;
    SetHeaderSlices(m_header, slices);
    m_header.nTraces = traces;
    m_pTraceHeaders = std::move(heads);
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < traces; ++j)
            WriteSliceTrace(i, rows.data() + (size_t(i) * size_t(traces) + size_t(j)) * stride, j);
    return true;
}

bool CF4Volume::Read(CFile* file) {
    Reset();
    ClearLabelGroups();
    m_pMarks.clear();
    m_sourceList.clear();
    const std::string& path = file->GetFilePath();
    auto refuse = [&](const std::string& text) {
        ShowMessage(text, {}, MsgIcon::Error);
        Reset();
        Allocate(1, 1, 1);
        ClearData();
        return false;
    };
    CBzip2Stream in;
    in.SetQuiet(true);
    try {
        uint32_t magic = 0;
        file->Seek(0, CFile::begin);
        if (file->Read(&magic, 4) != 4 || !IsVolumeMagic(magic))
            return refuse(LoadString(IDS_UNKNOWN_FORMAT));
        if (!ReadHeader(file))
            return refuse(StrFormat(LoadString(IDS_BLOCK_CUT).c_str(), path.c_str()));
        const F4ProfileHeader& h = m_header;
        const int s = S(), t = T(), n = N();
        if (s < 1 || t < 1 || n < 1)
            return refuse(StrFormat(LoadString(IDS_BLOCK_EMPTY).c_str(), path.c_str(), s, t, n));
        // The sizes must hold in 64 bits, a global trace index in 32, and the
        // samples within the largest trace a profile has.
        const int64_t traces = int64_t(s) * t;
        const int64_t stride = CalcStride(std::min(n, kMaxTraceSamples));
        // With at most 2^31 traces of at most 2^14 samples the byte count holds in 64 bits.
        const int64_t blockBytes = std::min<int64_t>(traces, INT32_MAX) *
                                   (stride * int64_t(sizeof(float)) + int64_t(sizeof(F4TraceHeader)));
        const int64_t memory = MemoryBytes();
        if (n > kMaxTraceSamples || traces > INT32_MAX || blockBytes > memory / 2)
            return refuse(StrFormat(LoadString(IDS_BLOCK_TOO_LARGE).c_str(), path.c_str(), s, t, n,
                                    static_cast<long long>(blockBytes >> 20), static_cast<long long>(memory >> 20)));
        const int headerBytes = h.nVersion > 1 ? int(sizeof(F4TraceHeader)) : kF4TraceHeaderV1Size;
        const int64_t bodyBytes = 1024 + int64_t(n) * 4 + traces * (headerBytes + int64_t(n) * 4);
        const int64_t length = file->GetLength();
        const bool compressed = h.dwFlags & F4F_BZIP2;
        // A plain body cut inside its traces keeps the whole traces that are
        // there; one without a single trace is refused.
        int64_t want = traces;
        if (!compressed && int64_t(sizeof(F4ProfileHeader)) + bodyBytes > length) {
            const int64_t room = length - int64_t(sizeof(F4ProfileHeader)) - 1024 - int64_t(n) * 4;
            want = std::max<int64_t>(room, 0) / (headerBytes + int64_t(n) * 4);
            if (want < 1)
                return refuse(StrFormat(LoadString(IDS_BLOCK_TOO_SHORT).c_str(), path.c_str(), s, t, n,
                                        static_cast<long long>(length)));
        }
        in.SetCompressed(compressed ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
        file->Seek(int64_t(sizeof(F4ProfileHeader)), CFile::begin);
        if (!in.OpenRead(file) || !ReadAll(in, m_palette, sizeof m_palette) ||
            !ReadAll(in, m_gain, size_t(n) * sizeof(float)))
            return refuse(StrFormat(LoadString(IDS_BLOCK_CUT).c_str(), path.c_str()));
        // A compressed body that may hold far fewer traces than its header
        // counts is decoded before the storage is sized: storage for the
        // traces it holds.
        const size_t recordFloats = size_t(n);
        std::vector<F4TraceHeader> stagedHeads;
        std::vector<float> staged;
        const int64_t packed = length - int64_t(sizeof(F4ProfileHeader));
        if (compressed && blockBytes > packed * kInPlaceRatio) {
            F4TraceHeader th{};
            std::vector<float> row(recordFloats);
            while (int64_t(stagedHeads.size()) < want && ReadAll(in, &th, size_t(headerBytes)) &&
                   ReadAll(in, row.data(), recordFloats * sizeof(float))) {
                stagedHeads.push_back(th);
                staged.insert(staged.end(), row.begin(), row.end());
                th = F4TraceHeader{};
            }
            want = int64_t(stagedHeads.size());
        }
        int ws = s, wt = t;
        ArrivedShape(want, t, &ws, &wt);
        F4ProfileHeader kept = m_header;
        if (!Allocate(ws, wt, n))
            return refuse(StrFormat(LoadString(IDS_BLOCK_TOO_LARGE).c_str(), path.c_str(), s, t, n,
                                    static_cast<long long>(blockBytes >> 20), static_cast<long long>(memory >> 20)));
        SetHeaderSlices(kept, ws);
        kept.nTraces = wt;
        m_header = kept;
        int64_t done = 0;
        {
            ProgressScope progress(LoadString(IDS_READING), 0, int(std::min<int64_t>(want, INT32_MAX)));
            std::vector<float> row(static_cast<size_t>(m_nStride));
            const int step = want > 200 ? int(want / 100) : 1;
            for (; done < want; ++done) {
                // Traces come slice by slice at their place in the whole block.
                const int i = int(done / t), j = int(done % t);
                F4TraceHeader th{};
                std::fill(row.begin(), row.end(), 0.0f);
                if (done < int64_t(stagedHeads.size())) {
                    th = stagedHeads[size_t(done)];
                    std::copy_n(staged.begin() + std::ptrdiff_t(size_t(done) * recordFloats), recordFloats,
                                row.begin());
                } else if (!ReadAll(in, &th, size_t(headerBytes)) ||
                           !ReadAll(in, row.data(), size_t(n) * sizeof(float))) {
                    break;
                }
                m_pTraceHeaders[size_t(i) * size_t(wt) + size_t(j)] = th;
                WriteSliceTrace(i, row.data(), j);
                // A block of s x t traces holds at most that many marks: a
                // larger group number from the file would only grow the table.
                if (th.nMarkId != 0 && int64_t(th.nMarkId) <= std::min<int64_t>(int64_t(ws) * wt + 1, INT32_MAX))
                    AddToLabelGroup(uint32_t(i * wt + j), int(th.nMarkId));
                if ((done + 1) % step == 0)
                    progress.Step(int(done + 1));
            }
        }
        if (done == 0)
            return refuse(StrFormat(LoadString(IDS_BLOCK_CUT).c_str(), path.c_str()));
        if (done < traces) {
            // The rest of the last slice begun holds no samples.
            int keptSlices = 0, keptTraces = 0;
            ArrivedShape(done, t, &keptSlices, &keptTraces);
            const std::vector<float> zero(static_cast<size_t>(m_nStride), 0.0f);
            for (int64_t k = done; k < int64_t(keptSlices) * keptTraces; ++k)
                WriteSliceTrace(int(k / t), zero.data(), int(k % t));
            if (done < want && !KeepFirstTraces(done))
                return refuse(StrFormat(LoadString(IDS_BLOCK_CUT).c_str(), path.c_str()));
            ShowMessage(StrFormat(LoadString(IDS_BLOCK_PARTLY).c_str(), path.c_str(), static_cast<long long>(done),
                                  static_cast<long long>(traces)),
                        {}, MsgIcon::Warning);
        }
        GetSample(0, 0, 0);
        if ((m_header.dwFlags & F4F_AUTOGAIN) && t > 0) {
            m_bAutoGainRefresh = true;
            SetGain(0.0f, 0);
        }
        if (m_header.nVersion == 2) {
            FreePictures();
            uint32_t count = 0;
            if (in.Read(&count, 4) != 4 || count > kMaxPictures)
                count = 0;
            if (count > 0) {
                m_pPictures.resize(count);
                const size_t got = in.Read(m_pPictures.data(), size_t(count) * sizeof(F4PictureRecord));
                uint32_t bytes = 0;
                if (got != size_t(count) * sizeof(F4PictureRecord) || in.Read(&bytes, 4) != 4 || bytes == 0 ||
                    (!compressed && int64_t(bytes) > length)) {
                    count = 0;
                } else {
                    m_hPictures.resize(bytes);
                    m_nPictureBytes = in.Read(m_hPictures.data(), bytes);
                    if (m_nPictureBytes == 0)
                        count = 0;
                }
                if (count == 0) {
                    m_pPictures.clear();
                    m_hPictures.clear();
                    m_nPictureBytes = 0;
                }
            }
            m_nPictures = int(count);
        }
        m_header.nVersion = 2;
        int64_t marks = std::clamp<int64_t>(m_header.nMarks, 0, kMaxMarks);
        if (!compressed)
            marks = std::min<int64_t>(marks, length / int64_t(sizeof(F4MarkRecord)));
        m_header.nMarks = 0;
        if (marks > 0) {
            m_pMarks.resize(size_t(marks));
            const size_t got = in.Read(m_pMarks.data(), size_t(marks) * sizeof(F4MarkRecord));
            m_pMarks.resize(got / sizeof(F4MarkRecord));
            m_header.nMarks = int32_t(m_pMarks.size());
            if (m_header.nMarks > 0)
                LinkLabelGroupsToMarks();
        }
        int64_t listBytes = std::clamp<int64_t>(m_header.nSeriesIndex, 0, kMaxSourceList);
        if (!compressed)
            listBytes = std::min(listBytes, length);
        if (listBytes > 0) {
            std::string list(size_t(listBytes), '\0');
            list.resize(in.Read(list.data(), size_t(listBytes)));
            list.resize(std::strlen(list.c_str())); // up to the terminator
            m_sourceList = list;
        }
        m_header.nSeriesIndex = m_sourceList.empty() ? 0 : int32_t(m_sourceList.size() + 1);
        in.CloseRead();
    } catch (const CFileException& e) {
        in.Abort();
        e.ReportError();
        Reset();
        Allocate(1, 1, 1);
        ClearData();
        return false;
    } catch (const std::bad_alloc&) {
        in.Abort();
        return refuse(LoadString(62406));
    }
    CalcDepthScale();
    UpdateRange();
    MakePalette565();
    SelectSlice(0);
    return true;
}

} // namespace dlv
