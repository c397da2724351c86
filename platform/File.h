#pragma once
// CFile: an open file read and written by byte counts, unbuffered, as the
// profile and layer code expect of a file object. Write errors and read
// errors other than the end of the file raise CFileException with the
// system's error; a read at the end delivers fewer bytes.
//
// CMemFile (MemFile.h) keeps its bytes in memory; CAtomicFile (AtomicFile.h)
// writes beside its target and renames into place on Commit.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace dlv {

class CFileException : public std::runtime_error {
public:
    CFileException(int err, const std::string& path);
    int Error() const { return m_err; }
    const std::string& Path() const { return m_path; }
    // Shows the system's text for the error with the file name (the
    // framework's file-error message box).
    void ReportError() const;

private:
    int m_err;
    std::string m_path;
};

// The framework's message for a file error: "<path>: <system text>".
std::string FileErrorText(const std::string& path, int err);
void ReportFileError(const std::string& path, int err);

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0,
        modeWrite = 0x1,
        modeReadWrite = 0x2,
        modeCreate = 0x1000, // create, or truncate an existing file
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // false with *err set (errno) when the file cannot be opened.
    bool Open(const std::string& path, unsigned flags, int* err = nullptr);
    virtual void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes delivered; fewer than n only at the end of the file.
    virtual size_t Read(void* buf, size_t n);
    virtual void Write(const void* buf, size_t n);
    // Reads at an absolute position without moving the file position; may be
    // called from several threads at once.
    virtual size_t ReadAt(int64_t pos, void* buf, size_t n) const;
    virtual int64_t Seek(int64_t off, SeekPosition from);
    int64_t SeekToBegin() { return Seek(0, begin); }
    virtual int64_t GetPosition() const;
    virtual int64_t GetLength() const;
    // Nothing is buffered here: what Write took is with the system already.
    // Durability on disk is CAtomicFile::Commit's business.
    virtual void Flush() {}

    // The path the file was opened as (for messages and the extension).
    virtual const std::string& GetFilePath() const { return m_path; }
    int Handle() const { return m_fd; }

protected:
    [[noreturn]] void Throw(int err) const;
    int m_fd = -1;
    std::string m_path;
};

} // namespace dlv
