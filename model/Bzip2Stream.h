#pragma once
// CBzip2Stream: a byte stream on an open CFile, either plain (passed straight
// to the file) or as bzip2 streams (block size 9, work factor 30), so that the
// profile and layer code write and read a file body the same way in both
// cases. Input and output go through a 5000-byte buffer per open stream.
//
// Reading continues across concatenated bzip2 streams; after the last one
// the stream closes and EndPosition() says where compressed data ended, so
// that plain data behind it can be read by reopening in plain mode there.
//
// One thread uses an instance at a time. Errors are shown once (ReportError)
// and close the stream; a quiet instance keeps them for its owner to show.
#include "File.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dlv {

class CBzip2Stream {
public:
    enum Mode { kPlain = 0, kBzip2 = 1 };
    enum State { kClosed = 0, kReading = 1, kWriting = 2, kInRead = 3, kInWrite = 4 };
    // Extra result codes beside libbz2's: a file error while writing, the
    // input ended inside a stream.
    static constexpr int kIoError = -6;
    static constexpr int kUnexpectedEof = -7;

    CBzip2Stream();
    ~CBzip2Stream();
    CBzip2Stream(const CBzip2Stream&) = delete;
    CBzip2Stream& operator=(const CBzip2Stream&) = delete;

    bool Load();
    bool Unload();
    bool IsAvailable() const { return m_bAvailable; }
    // Sets the mode only while closed; true when the mode now equals mode.
    // Any mode other than 1 reads and writes plain.
    bool SetCompressed(int mode);
    int GetMode() const { return m_nMode; }
    bool IsCompressed() const { return m_nMode == kBzip2; }
    int GetState() const { return m_nState; }
    int LastResult() const { return m_nLastResult; }
    // File position just after the last compressed input or output.
    int64_t EndPosition() const { return m_llEndPos; }
    void SetBlockSize(int blockSize) { m_nBlockSize = blockSize; }
    void SetWorkFactor(int workFactor) { m_nWorkFactor = workFactor; }
    // A quiet stream shows nothing; its owner calls ReportError later.
    void SetQuiet(bool quiet) { m_bQuiet = quiet; }

    bool OpenWrite(CFile* file);
    // false when nothing could be written (not open for writing, or an error,
    // which has closed the stream).
    bool Write(const void* data, size_t n);
    bool CloseWrite();

    bool OpenRead(CFile* file);
    // Bytes delivered.
    size_t Read(void* buffer, size_t n);
    bool CloseRead();
    // Closes without writing or reading anything further (after the file
    // failed under the stream's owner).
    void Abort();

    // Message box for the last result code (with the suffix of the state the
    // error happened in).
    void ReportError();
    // The text ReportError shows for a code met while reading (state 1, 3),
    // writing (2, 4) or otherwise, naming file for the I/O error.
    static std::string ErrorMessage(int code, int state, const std::string& file);

private:
    struct Record;
    // Takes the file for an open; false unless closed and given a file.
    bool Attach(CFile* file);
    // Compressed data start at the file's position.
    bool MarkStart();
    bool Fail(int code);
    // A plain transfer raised a file error: shown, and the stream closes.
    void FailPlain(const CFileException& e);
    bool StartDecompressor();
    void EndRecord();
    bool WriteOutput();

    int m_nMode = kPlain;
    int m_nState = kClosed;
    bool m_bAvailable = false;
    void* m_hLibrary = nullptr;
    int m_nBlockSize = 9;
    std::string m_strFileName;
    CFile* m_pFile = nullptr;
    std::unique_ptr<Record> m_pRecord;
    int m_nLastResult = 0;
    int m_nErrorState = kClosed;
    int m_nWorkFactor = 30;
    int64_t m_llEndPos = 0;
    bool m_bQuiet = false;
};

// The application's stream, which the profile files and the recording output
// use; it lives from the first use to the end of the process (the application
// object takes it over).
CBzip2Stream& AppBzip2Stream();

} // namespace dlv
