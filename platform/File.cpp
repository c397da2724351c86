/*
 * Wraps a POSIX file descriptor: Open gets it, the transfer methods loop until the whole count is
 * done, and Close gives it back. System errors after opening leave through Throw as a
 * CFileException carrying errno and the path from GetFilePath, while Open itself reports by its
 * return value and err.
 */
#include "File.h"

#include "FileUtil.h"
#include "MessageSink.h"
#include "StrFormat.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

CFileException::CFileException(int err, const std::string& path)
    : std::runtime_error(FileErrorText(path, err)), m_err(err), m_path(path) {}

void CFileException::ReportError() const { ReportFileError(m_path, m_err); }

std::string FileErrorText(const std::string& path, int err) {
    return StrFormat("%s: %s", path.c_str(), ErrnoText(err).c_str());
}

void ReportFileError(const std::string& path, int err) {
    ShowMessage(FileErrorText(path, err), {}, MsgIcon::Error);
}

// The qualified call names the version that runs: a destructor no longer reaches overrides of
// derived classes.
CFile::~CFile() { CFile::Close(); }

bool CFile::Open(const std::string& path, unsigned flags, int* err) {
    // The previous file is closed even if the new one then fails to open.
    Close();
    int o = O_CLOEXEC;
    if (flags & modeReadWrite)
        o |= O_RDWR;
    else if (flags & modeWrite)
        o |= O_WRONLY;
    else
        o |= O_RDONLY;
    if (flags & modeCreate)
        o |= O_CREAT | O_TRUNC;
    int fd = ::open(path.c_str(), o, 0666);
    if (fd < 0) {
        if (err)
            *err = errno;
        return false;
    }
    struct stat st{};
    // The system lets a directory be opened for reading, and only a later read would fail, so it
    // is refused here as EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (err)
            *err = EISDIR;
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

void CFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the object closed, so a second Close does not close a descriptor number that may since
    // belong to another file.
    m_fd = -1;
}

void CFile::Throw(int err) const { throw CFileException(err, GetFilePath()); }

size_t CFile::Read(void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        // A read may deliver less than asked; the loop goes on until n bytes are in or a read
        // returns 0, the end of the file.
        ssize_t r = ::read(m_fd, p + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            Throw(errno);
        if (r == 0)
            break;
        done += size_t(r);
    }
    return done;
}

size_t CFile::ReadAt(int64_t pos, void* buf, size_t n) const {
    char* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        // pread takes its own offset, which advances with done, and leaves the shared file
        // position alone.
        ssize_t r = ::pread(m_fd, p + done, n - done, pos + int64_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            Throw(errno);
        if (r == 0)
            break;
        done += size_t(r);
    }
    return done;
}

void CFile::Write(const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = ::write(m_fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            Throw(errno);
        // A write that takes nothing sets no error; raising one here keeps the loop from running
        // forever.
        if (r == 0)
            Throw(ENOSPC);
        p += r;
        n -= size_t(r);
    }
}

int64_t CFile::Seek(int64_t off, SeekPosition from) {
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(m_fd, off, whence);
    if (r < 0)
        Throw(errno);
    return r;
}

int64_t CFile::GetPosition() const {
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0)
        Throw(errno);
    return r;
}

int64_t CFile::GetLength() const {
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        Throw(errno);
    return st.st_size;
}

} // namespace dlv
