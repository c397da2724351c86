/*
 * Reads and writes bzip2 data through a CFile owned by the caller, or passes bytes straight
 * through when the mode is not kBzip2. An open call attaches the file and sets up libbz2 in a
 * Record, Write or Read moves data through the Record's buffer, and a close call ends it. While a
 * bzip2 call runs, the state is kInWrite or kInRead; it returns to kWriting or kReading only on
 * success, so an error can tell what was going on. Failures drop the Record and the file pointer
 * and leave the state kClosed, with the code kept in m_nLastResult.
 */
#include "Bzip2Stream.h"

#include "MessageSink.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>

namespace dlv {
namespace {

constexpr size_t kPiece = 5000;
constexpr int64_t kNextStreamMinBzip2Stream = 11; // bytes that must follow a stream for another to be tried

constexpr unsigned IDS_BZ_FIRST = 51876; // codes 0..4 are 51876..51880, -1..-9 are 51881..51889
constexpr unsigned IDS_BZ_UNKNOWN = 51890;
constexpr unsigned IDS_BZ_READING = 51891;
constexpr unsigned IDS_BZ_WRITING = 51892;
constexpr unsigned IDS_BZ_CAPTION = 51893;

} // namespace

// Lives on the heap because libbz2 keeps a pointer back to its bz_stream, and next_in or next_out
// points into buffer: neither may move while a stream is open. It has no destructor that frees
// libbz2's memory, so EndRecord must run before it is dropped or replaced.
struct CBzip2Stream::Record {
    CFile* file = nullptr;
    char buffer[kPiece];
    bool writing = false;
    bz_stream bz{};
    bool initialised = false;
};

CBzip2Stream::CBzip2Stream() = default;

// Frees the compressor but does not finish a stream being written; only CloseWrite writes out what
// libbz2 still holds.
CBzip2Stream::~CBzip2Stream() { EndRecord(); }

// Only sets the flag. Opening a bzip2 stream sets it too, so opening does not depend on this call.
bool CBzip2Stream::Load() {
    m_bAvailable = true;
    return true;
}

bool CBzip2Stream::Unload() {
    m_bAvailable = false;
    // The stream loads no library of its own; a handle would be released here.
    m_hLibrary = nullptr;
    return true;
}

// The mode can change only while closed, since the open calls chose their path by it. The result
// says whether the wanted mode is in force, so asking an open stream for the mode it already has
// succeeds.
bool CBzip2Stream::SetCompressed(int mode) {
    if (m_nState == kClosed)
        m_nMode = mode;
    return m_nMode == mode;
}

void CBzip2Stream::EndRecord() {
    if (!m_pRecord)
        return;
    // A Record whose init call failed has nothing for libbz2 to release. The writing flag picks
    // the end call that matches the init call.
    if (m_pRecord->initialised) {
        if (m_pRecord->writing)
            BZ2_bzCompressEnd(&m_pRecord->bz);
        else
            BZ2_bzDecompressEnd(&m_pRecord->bz);
    }
    m_pRecord.reset();
}

// The state is saved before it becomes kClosed, so that a later message can still say whether
// reading or writing failed. The Record is gone afterwards: a caller must return at once and not
// touch a reference into it. The result is false so that callers can return it directly.
bool CBzip2Stream::Fail(int code) {
    m_nLastResult = code;
    m_nErrorState = m_nState;
    if (!m_bQuiet)
        ReportError();
    EndRecord();
    m_nState = kClosed;
    m_pFile = nullptr;
    return false;
}

// ---- writing ----

bool CBzip2Stream::Attach(CFile* file) {
    if (m_nState != kClosed)
        return false;
    m_pFile = file;
    m_strFileName = file ? file->GetFilePath() : std::string();
    m_nErrorState = kClosed;
    m_nLastResult = 0;
    return file != nullptr;
}

// Sets the position that WriteOutput then advances by each piece written; for reading it holds
// until the first input is read.
bool CBzip2Stream::MarkStart() {
    try {
        m_llEndPos = m_pFile->GetPosition();
    } catch (const CFileException& e) {
        if (!m_bQuiet)
            e.ReportError();
        return Fail(kIoError);
    }
    return true;
}

// The counterpart of Fail for the plain mode, which has no Record to end. Only the exception's own
// message is shown.
void CBzip2Stream::FailPlain(const CFileException& e) {
    if (!m_bQuiet)
        e.ReportError();
    m_nLastResult = kIoError;
    m_nErrorState = m_nState;
    m_nState = kClosed;
    m_pFile = nullptr;
}

bool CBzip2Stream::OpenWrite(CFile* file) {
    if (!Attach(file))
        return false;
    if (m_nMode != kBzip2) {
        m_nState = kWriting;
        return true;
    }
    // Set before anything can fail, so that Fail records a writing state.
    m_nState = kInWrite;
    m_bAvailable = true;
    // libbz2 accepts work factors from 0 to 250; 0 stands for its default of 30, passed explicitly
    // below.
    m_nWorkFactor = std::clamp(m_nWorkFactor, 0, 250);
    m_pRecord = std::make_unique<Record>();
    m_pRecord->file = file;
    m_pRecord->writing = true;
    // Stays in place when the block size is outside 1 to 9, so that case fails below without
    // calling libbz2.
    int r = BZ_PARAM_ERROR;
    if (m_nBlockSize >= 1 && m_nBlockSize <= 9)
        r = BZ2_bzCompressInit(&m_pRecord->bz, m_nBlockSize, 0, m_nWorkFactor == 0 ? 30 : m_nWorkFactor);
    if (r != BZ_OK)
        return Fail(r);
    // Must come before MarkStart, whose failure ends the Record and has to free the compressor as
    // well.
    m_pRecord->initialised = true;
    if (!MarkStart())
        return false;
    m_nState = kWriting;
    return true;
}

// Expects next_out and avail_out to have been reset to the whole buffer before the libbz2 call.
// With avail_out at 4200, the first 800 bytes are written and m_llEndPos grows by 800.
bool CBzip2Stream::WriteOutput() {
    bz_stream& bz = m_pRecord->bz;
    const size_t have = kPiece - bz.avail_out;
    if (have == 0)
        return true;
    try {
        m_pFile->Write(m_pRecord->buffer, have);
    } catch (const CFileException& e) {
        if (!m_bQuiet)
            e.ReportError();
        return Fail(kIoError);
    }
    m_llEndPos += int64_t(have);
    return true;
}

bool CBzip2Stream::Write(const void* data, size_t n) {
    if (m_nState != kWriting)
        return false;
    if (m_nMode != kBzip2) {
        try {
            m_pFile->Write(data, n);
        } catch (const CFileException& e) {
            FailPlain(e);
            return false;
        }
        return true;
    }
    m_nState = kInWrite;
    bz_stream& bz = m_pRecord->bz;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // avail_in is an unsigned int, so larger input is handed over in parts.
        const unsigned part = unsigned(std::min<size_t>(n, UINT_MAX / 2));
        bz.next_in = const_cast<char*>(p);
        bz.avail_in = part;
        // libbz2 may take input for a long time without output, or stop early with the buffer
        // full; the loop empties the buffer until the whole part is taken.
        while (bz.avail_in > 0) {
            bz.next_out = m_pRecord->buffer;
            bz.avail_out = kPiece;
            int r = BZ2_bzCompress(&bz, BZ_RUN);
            if (r != BZ_RUN_OK)
                return Fail(r);
            if (!WriteOutput())
                return false;
        }
        p += part;
        n -= part;
    }
    m_nState = kWriting;
    return true;
}

bool CBzip2Stream::CloseWrite() {
    if (m_nState != kWriting && m_nState != kInWrite)
        return false;
    if (m_nMode != kBzip2) {
        m_pFile = nullptr;
        m_nState = kClosed;
        return true;
    }
    m_nState = kInWrite;
    bz_stream& bz = m_pRecord->bz;
    bz.avail_in = 0;
    // Each BZ_FINISH_OK means more is pending: 12000 bytes leave as 5000, 5000 and 2000. The
    // output is written before the test for the end, because the last piece comes together with
    // BZ_STREAM_END.
    for (;;) {
        bz.next_out = m_pRecord->buffer;
        bz.avail_out = kPiece;
        int r = BZ2_bzCompress(&bz, BZ_FINISH);
        if (r != BZ_FINISH_OK && r != BZ_STREAM_END)
            return Fail(r);
        if (!WriteOutput())
            return false;
        if (r == BZ_STREAM_END)
            break;
    }
    try {
        m_pFile->Flush();
    } catch (const CFileException& e) {
        if (!m_bQuiet)
            e.ReportError();
        return Fail(kIoError);
    }
    m_nLastResult = BZ_STREAM_END;
    EndRecord();
    m_pFile = nullptr;
    m_nState = kClosed;
    return true;
}

// ---- reading ----

bool CBzip2Stream::StartDecompressor() {
    // An earlier Record must already have been ended, as this assignment would drop its libbz2
    // memory unreleased.
    m_pRecord = std::make_unique<Record>();
    m_pRecord->file = m_pFile;
    int r = BZ2_bzDecompressInit(&m_pRecord->bz, 0, 0);
    if (r != BZ_OK)
        return Fail(r);
    m_pRecord->initialised = true;
    m_pRecord->bz.avail_in = 0;
    return true;
}

bool CBzip2Stream::OpenRead(CFile* file) {
    if (!Attach(file))
        return false;
    if (m_nMode != kBzip2) {
        m_nState = kReading;
        return true;
    }
    m_nState = kInRead;
    m_bAvailable = true;
    if (!StartDecompressor() || !MarkStart())
        return false;
    m_nState = kReading;
    return true;
}

size_t CBzip2Stream::Read(void* buffer, size_t n) {
    if (m_nState != kReading)
        return 0;
    if (m_nMode != kBzip2) {
        try {
            return m_pFile->Read(buffer, n);
        } catch (const CFileException& e) {
            FailPlain(e);
            return 0;
        }
    }
    m_nState = kInRead;
    char* out = static_cast<char*>(buffer);
    size_t total = 0;
    bool continued = false;      // the current stream follows one that ended in this call
    size_t fromStream = 0;       // bytes the current stream delivered in this call
    int64_t previousEnd = 0;
    try {
        for (;;) {
            // Taken anew in each round, because going on to the next stream replaces the Record.
            bz_stream& bz = m_pRecord->bz;
            int code = 0;
            while (total < n) {
                if (bz.avail_in == 0) {
                    size_t got = m_pFile->Read(m_pRecord->buffer, kPiece);
                    if (got == 0) {
                        code = kUnexpectedEof;
                        break;
                    }
                    bz.next_in = m_pRecord->buffer;
                    bz.avail_in = unsigned(got);
                    m_llEndPos = m_pFile->GetPosition();
                }
                const size_t want = std::min<size_t>(n - total, UINT_MAX / 2);
                bz.next_out = out + total;
                bz.avail_out = unsigned(want);
                int r = BZ2_bzDecompress(&bz);
                const size_t produced = want - bz.avail_out;
                total += produced;
                fromStream += produced;
                if (r == BZ_STREAM_END) {
                    code = BZ_STREAM_END;
                    break;
                }
                if (r != BZ_OK) {
                    code = r;
                    break;
                }
            }
            // No code means the caller's buffer is full. Input not yet consumed stays in the
            // Record for the next call.
            if (code == 0) {
                m_nState = kReading;
                return total;
            }
            if (code == BZ_STREAM_END) {
                // One stream ended: another may follow it in the file.
                const int64_t end = m_pFile->GetPosition() - int64_t(m_pRecord->bz.avail_in);
                m_llEndPos = end;
                m_nLastResult = BZ_STREAM_END;
                if (m_pFile->GetLength() - end < kNextStreamMinBzip2Stream) {
                    CloseRead();
                    return total;
                }
                // Ending the Record discards the input read ahead, so the file must go back to the
                // stream's end for the next decompressor to see it.
                EndRecord();
                m_pFile->Seek(end, CFile::begin);
                // On failure Fail has already closed the stream; the bytes decoded so far are
                // still handed back.
                if (!StartDecompressor())
                    return total;
                continued = true;
                previousEnd = end;
                fromStream = 0;
                continue;
            }
            // m_nLastResult keeps BZ_STREAM_END here, so the caller sees a proper end and no
            // error.
            if (continued && fromStream == 0 && code == BZ_DATA_ERROR_MAGIC) {
                // What follows the last stream is not a bzip2 stream: it is
                // left for a plain read from where the stream ended.
                EndRecord();
                m_pFile->Seek(previousEnd, CFile::begin);
                m_llEndPos = previousEnd;
                m_pFile = nullptr;
                m_nState = kClosed;
                return total;
            }
            // Bytes delivered before the error stay in the returned count, so the count alone does
            // not show a failure; m_nLastResult does.
            m_nLastResult = code;
            m_nErrorState = m_nState;
            if (!m_bQuiet)
                ReportError();
            // After a good stream the file goes back to where that one ended, the start of the
            // failing one. Otherwise CloseRead leaves it just behind the input consumed.
            if (continued) {
                EndRecord();
                m_pFile->Seek(previousEnd, CFile::begin);
                m_llEndPos = previousEnd;
                m_pFile = nullptr;
                m_nState = kClosed;
            } else {
                CloseRead();
            }
            return total;
        }
    } catch (const CFileException& e) {
        if (!m_bQuiet)
            e.ReportError();
        Fail(kIoError);
        return total;
    }
}

bool CBzip2Stream::CloseRead() {
    if (m_nState != kReading && m_nState != kInRead)
        return false;
    if (m_nMode != kBzip2) {
        m_pFile = nullptr;
        m_strFileName.clear();
        m_nState = kClosed;
        return true;
    }
    // Must be read before EndRecord frees the Record that holds it.
    const unsigned unused = m_pRecord ? m_pRecord->bz.avail_in : 0;
    EndRecord();
    try {
        // Back over input read but not consumed: the file position is the
        // end of the compressed stream.
        int64_t pos = m_pFile->GetPosition() - int64_t(unused);
        m_pFile->Seek(pos, CFile::begin);
        m_llEndPos = pos;
    } catch (const CFileException& e) {
        if (!m_bQuiet)
            e.ReportError();
    }
    m_pFile = nullptr;
    m_nState = kClosed;
    return true;
}

// Gives up without finishing the compressed stream or moving the file back over unused input. The
// last result and error state are left as they were.
void CBzip2Stream::Abort() {
    EndRecord();
    m_pFile = nullptr;
    m_nState = kClosed;
}

// ---- messages ----

std::string CBzip2Stream::ErrorMessage(int code, int state, const std::string& file) {
    std::string text;
    // Negative codes follow the five others in the table: 2 gives 51878, and -5 gives 51876 + 4 +
    // 5 = 51885.
    if (code >= 0 && code <= 4)
        text = LoadString(IDS_BZ_FIRST + unsigned(code));
    else if (code <= -1 && code >= -9)
        text = LoadString(IDS_BZ_FIRST + 4 + unsigned(-code));
    else
        text = StrFormat(LoadString(IDS_BZ_UNKNOWN).c_str(), code);
    // This text is itself a format that takes the file name.
    if (code == kIoError)
        text = StrFormat(text.c_str(), file.c_str());
    std::string suffix;
    if (state == kReading || state == kInRead)
        suffix = LoadString(IDS_BZ_READING);
    else if (state == kWriting || state == kInWrite)
        suffix = LoadString(IDS_BZ_WRITING);
    return StrFormat(LoadString(IDS_BZ_CAPTION).c_str(), suffix.c_str(), text.c_str());
}

void CBzip2Stream::ReportError() {
    // While the failing call is still open its own state counts; after closing, the one saved at
    // the failure does.
    const int state = m_nState != kClosed ? m_nState : m_nErrorState;
    ShowMessage(ErrorMessage(m_nLastResult, state, m_strFileName), {}, MsgIcon::None);
}

CBzip2Stream& AppBzip2Stream() {
    // Built at the first call and shared by all callers. It has one state and one file, so it
    // serves one open stream at a time.
    static CBzip2Stream stream;
    return stream;
}

} // namespace dlv
