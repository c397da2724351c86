#include "AtomicFile.h"

#include "FileUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

CAtomicFile::~CAtomicFile() { Abort(); }

bool CAtomicFile::Open(const std::string& target, int* err) {
    Abort();
    // Write beside the file a link points to, so that the link stays.
    std::string real = target;
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(target.c_str(), buf))
            real = buf;
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".~%08x", unsigned(rd()));
        std::string tmp = real + suffix;
        int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_nUnhanded = 0;
            m_path = tmp;
            m_target = target;
            m_realTarget = real;
            return true;
        }
        if (errno != EEXIST) {
            if (err)
                *err = errno;
            return false;
        }
    }
    if (err)
        *err = EEXIST;
    return false;
}

void CAtomicFile::Write(const void* buf, size_t n) {
    CFile::Write(buf, n);
    // Every few megabytes the disk is told to start on what is dirty, without
    // waiting for it.
    constexpr int64_t kPiece = 8 << 20;
    m_nUnhanded += int64_t(n);
    if (m_nUnhanded >= kPiece) {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_nUnhanded = 0;
    }
}

bool CAtomicFile::Commit() {
    if (m_fd < 0)
        return false;
    struct stat st{};
    if (::stat(m_realTarget.c_str(), &st) == 0)
        ::fchmod(m_fd, st.st_mode & 07777);
    int err = 0;
    if (::fsync(m_fd) != 0)
        err = errno;
    if (::close(m_fd) != 0 && !err)
        err = errno;
    m_fd = -1;
    if (!err && ::rename(m_path.c_str(), m_realTarget.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(m_path.c_str());
        m_path.clear();
        ReportFileError(m_target, err);
        return false;
    }
    m_path.clear();
    // The rename itself reaches the disk with the folder.
    std::string dir = FolderPart(m_realTarget);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void CAtomicFile::Abort() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

} // namespace dlv
