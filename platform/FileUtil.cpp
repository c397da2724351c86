#include "FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be in buf.
    const char* t = strerror_r(err, buf, sizeof buf);
    return t;
}

std::string SiblingTempName(const std::string& path) {
    return path + ".tmp" + std::to_string(::getpid());
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
    std::string tmp = SiblingTempName(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* p = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    struct stat st{};
    if (ok && ::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    int err = ok ? 0 : errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    if (ok)
        err = errno;
    ::unlink(tmp.c_str());
    // The caller names the reason: the step that failed, not the clean-up.
    errno = err;
    return false;
}

std::string FileNamePart(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string FolderPart(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

} // namespace dlv
