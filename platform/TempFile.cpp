/*
 * Owns at most one temporary file as a descriptor plus its path, with a descriptor of -1 standing
 * for none, and moves whole blocks to and from it at given offsets.
 */
#include "TempFile.h"

#include "Paths.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace dlv {

bool CTempFile::Open(const std::string& prefix) {
    Close();
    m_fd = CreateTempFile(prefix, m_path);
    return m_fd >= 0;
}

bool CTempFile::Close() {
    if (m_fd < 0)
        return false;
    ::close(m_fd);
    ::unlink(m_path.c_str());
    m_fd = -1;
    m_path.clear();
    return true;
}

bool CTempFile::Transfer(void* buf, size_t bytes, int64_t offset, bool write) const {
    if (m_fd < 0)
        return false;
    char* p = static_cast<char*>(buf);
    while (bytes > 0) {
        ssize_t n = write ? ::pwrite(m_fd, p, bytes, offset) : ::pread(m_fd, p, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is the end of the file and sets no errno, so errno is cleared to tell
        // that from a real error.
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        p += n;
        offset += n;
        bytes -= size_t(n);
    }
    return true;
}

bool CTempFile::Resize(int64_t bytes) const { return m_fd >= 0 && ::ftruncate(m_fd, bytes) == 0; }

void CTempFile::Swap(CTempFile& other) noexcept {
    std::swap(m_fd, other.m_fd);
    std::swap(m_path, other.m_path);
}

} // namespace dlv
