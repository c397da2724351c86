// Recording output: the profile streamed to a native file, or sent as cells
// to the data-buffering library, trace by trace while it is recorded.
#include "F4Profile.h"

#include "FaultGuard.h"

#include "Bzip2Stream.h"
#include "File.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace dlv {
namespace {

constexpr size_t kStartCellBytes = 2560;
// Stands in place of a byte count when FinishRecordingFileBody sends the header a second time.
constexpr long kHeaderAgainSize = -512;

using SetCellFn = bool (*)(void*, long);

// DBSetCellToSharedMem of libSpoolbank.so in the program folder; null when
// the library or the function is missing. Loaded once, kept to the end.
SetCellFn SpoolbankSetCell() {
    // The first caller loads the library and others wait for it. A failed load is remembered as
    // null and not tried again.
    static std::once_flag once;
    static SetCellFn fn = nullptr;
    std::call_once(once, [] {
        if (void* lib = ::dlopen(JoinPath(ProgramDir(), "libSpoolbank.so").c_str(), RTLD_NOW | RTLD_LOCAL))
            fn = reinterpret_cast<SetCellFn>(::dlsym(lib, "DBSetCellToSharedMem"));
    });
    return fn;
}

bool SendCell(const void* data, long size) {
    SetCellFn fn = SpoolbankSetCell();
    return fn && fn(const_cast<void*>(data), size);
}

} // namespace

// Starts a recording; WriteRecordedTrace then runs once per trace and FinishRecordingFile ends it.
// Success needs both a true result from ReportFaults and a true result from the body.
bool CF4Profile::BeginRecordingFile(CFile* file) {
    bool ok = false;
    return ReportFaults([&] { ok = BeginRecordingFileBody(file); }) && ok;
}

bool CF4Profile::BeginRecordingFileBody(CFile* file) {
    F4ProfileHeader& h = m_header;
    // Only whole records are counted here, and FinishRecordingFileBody takes the final trace count
    // from it.
    m_nWrittenTraces = 0;
    m_bRecordErrorShown = false;
    if (h.nTimeRange == 0)
        h.nTimeRange = 1;
    if (h.fEpsilon <= 0)
        h.fEpsilon = 1;
    if (m_bLevelData && !(h.dwFlags & F4F_LEVEL_DATA))
        h.dwFlags |= F4F_LEVEL_TRACES;
    h.nMarks = int(m_pMarks.size());

    // All recording steps fetch this same stream, so the mode chosen here decides how
    // WriteRecordedTraceBody writes.
    CBzip2Stream& stream = AppBzip2Stream();
    bool ok = stream.SetCompressed((h.dwFlags & F4F_BZIP2) ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
    const size_t gainBytes = size_t(h.nSamples) * sizeof(float);

    // With shared memory the file is never used and may be null. The cells go out in fixed order:
    // start, header with palette, gain.
    if (m_bToSharedMem) {
        std::vector<uint8_t> start(kStartCellBytes, 0);
        const uint32_t one = 1;
        std::memcpy(start.data(), &one, 4);
        std::vector<uint8_t> headerCell(sizeof(F4ProfileHeader) + sizeof m_palette);
        std::memcpy(headerCell.data(), &h, sizeof h);
        std::memcpy(headerCell.data() + sizeof h, m_palette, sizeof m_palette);
        // The call stands before "&& ok", so later cells are still sent after one fails while the
        // failure is remembered.
        ok = SendCell(start.data(), 1) && ok;
        ok = SendCell(headerCell.data(), long(headerCell.size())) && ok;
        ok = SendCell(m_gain, long(gainBytes)) && ok;
        return ok;
    }

    if (!file || !file->IsOpen())
        return false;
    FreePictures();
    try {
        // The header goes directly to the file before the stream opens. It therefore stays
        // uncompressed at offset 0, where FinishRecordingFileBody can overwrite it.
        file->Seek(0, CFile::begin);
        WriteHeader(file);
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    }
    ok = stream.OpenWrite(file);
    if (ok) {
        stream.Write(m_palette, sizeof m_palette);
        ok = stream.Write(m_gain, gainBytes);
    }
    return ok;
}

bool CF4Profile::WriteRecordedTrace(CFile* file, unsigned trace) {
    bool ok = false;
    return ReportFaults([&] { ok = WriteRecordedTraceBody(file, trace); }) && ok;
}

bool CF4Profile::WriteRecordedTraceBody(CFile* file, unsigned trace) {
    F4ProfileHeader& h = m_header;
    if (trace >= unsigned(std::max(h.nTraces, 0)))
        return false;
    LoadCache(int(trace));
    const size_t sampleBytes = size_t(h.nSamples) * sizeof(float);
    // One record: the trace header and the samples.
    std::vector<uint8_t> record(sizeof(F4TraceHeader) + sampleBytes);
    std::memcpy(record.data(), &m_pTraceHeaders[trace], sizeof(F4TraceHeader));
    // At least nSamples long whatever the stride, so the copy below stays inside the row; samples
    // that ReadTrace does not fill remain 0.
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, h.nSamples)), 0.0f);
    ReadTrace(row.data(), int(trace));
    std::memcpy(record.data() + sizeof(F4TraceHeader), row.data(), sampleBytes);

    if (m_bToSharedMem) {
        if (!SendCell(record.data(), long(record.size())))
            return false;
        ++m_nWrittenTraces;
        return true;
    }
    CBzip2Stream& stream = AppBzip2Stream();
    if (stream.IsCompressed()) {
        // A compression error is shown by the stream, which closes then.
        if (!stream.Write(record.data(), record.size()))
            return false;
        ++m_nWrittenTraces;
        return true;
    }
    // Uncompressed records are written at the file's current position, so nothing else may move it
    // between traces.
    if (!file || !file->IsOpen())
        return false;
    int64_t at = -1;
    try {
        at = file->GetPosition();
        file->Write(record.data(), record.size());
    } catch (const CFileException& e) {
        // Take back a record that went out in part, so that the traces after
        // it stay in step; the operator hears of the failure once.
        if (at >= 0) {
            // A failure to seek back is swallowed, so that the write error is the one handled
            // below.
            try {
                file->Seek(at, CFile::begin);
            } catch (const CFileException&) {
            }
        }
        // EBADF fails without a message, and other errors show one only until
        // BeginRecordingFileBody clears the flag.
        if (e.Error() != EBADF && !m_bRecordErrorShown) {
            m_bRecordErrorShown = true;
            ShowMessage(StrFormat(LoadString(70065).c_str(), file->GetFilePath().c_str(),
                                  ErrnoText(e.Error()).c_str()));
        }
        return false;
    }
    ++m_nWrittenTraces;
    return true;
}

bool CF4Profile::FinishRecordingFile(CFile* file) {
    bool ok = false;
    return ReportFaults([&] { ok = FinishRecordingFileBody(file); }) && ok;
}

bool CF4Profile::FinishRecordingFileBody(CFile* file) {
    F4ProfileHeader& h = m_header;
    CBzip2Stream& stream = AppBzip2Stream();
    // Without an open file nothing can be completed: a stream still in use is aborted and the
    // result is false.
    if (!m_bToSharedMem && (!file || !file->IsOpen())) {
        if (stream.GetState() != CBzip2Stream::kClosed)
            stream.Abort();
        LoadCache(0);
        return false;
    }
    bool ok = true;
    if (m_bToSharedMem) {
        if (!m_pMarks.empty())
            ok = SendCell(m_pMarks.data(), long(m_pMarks.size() * sizeof(F4MarkRecord)));
        // The header sent at the start promised all traces. If 990 of 1000 went out, it is sent
        // again with 990, and the count in memory then returns to 1000.
        if (m_nWrittenTraces < h.nTraces) {
            const int held = h.nTraces;
            h.nTraces = m_nWrittenTraces;
            ok = SendCell(&h, kHeaderAgainSize) && ok;
            h.nTraces = held;
        }
    } else {
        // Pictures come first, then marks, and both must pass through the stream before it is
        // closed.
        WritePictureSection(HasPictures(), [&stream](const void* p, size_t n) { stream.Write(p, n); });
        if (!m_pMarks.empty())
            stream.Write(m_pMarks.data(), m_pMarks.size() * sizeof(F4MarkRecord));
        ok = stream.CloseWrite();
        // The header at the start is plain in both modes: it takes the count
        // of traces written and the marks added while recording, which the
        // reader would otherwise not look for.
        {
            // The reduced count is meant for the file only; the profile in memory still holds all
            // its traces, so the old value is put back even when writing fails.
            const int held = h.nTraces;
            h.nTraces = std::min(m_nWrittenTraces, held);
            h.nMarks = int(m_pMarks.size());
            try {
                file->Seek(0, CFile::begin);
                WriteHeader(file);
                file->Seek(0, CFile::end);
            } catch (const CFileException& e) {
                e.ReportError();
                ok = false;
            }
            h.nTraces = held;
        }
    }
    if (h.nTraces > 0)
        LoadCache(0);
    // A recording that stopped early still succeeds; only a count above the header's number of
    // traces makes this comparison fail.
    return ok && m_nWrittenTraces <= h.nTraces;
}

} // namespace dlv
