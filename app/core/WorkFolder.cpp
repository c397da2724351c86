/*
 * Uses an flock on a guard file to tell a folder in use from one left behind. OpenLockFile creates
 * the folder and holds a shared lock while its FILE is open; ClearFolder tries for an exclusive
 * one, which fails as long as another holder exists, and then deletes the guard before the
 * contents.
 */
#include "WorkFolder.h"

#include "Paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {
namespace {

std::string WithSlash(std::string f) {
    if (f.empty() || f.back() != '/')
        f += '/';
    return f;
}

} // namespace

const char* GetLockFileName() { return "0.tmp"; }

std::string GetTempDir() {
    const std::string base = PrivateTempDir();
    if (base.empty())
        return {};
    return WithSlash(JoinPath(base, "Delvora32"));
}

void ClearFolder(const std::string& folderIn) {
    if (folderIn.empty())
        return;
    const std::string folder = WithSlash(folderIn);
    const std::string guard = folder + GetLockFileName();
    // O_NOFOLLOW refuses a link in the guard's place, and O_NONBLOCK keeps the call from waiting
    // on a FIFO of that name.
    int fd = ::open(guard.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        // Linux lets anyone delete an open file, so "in use" is the lock.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        bool deleted = free && ::unlink(guard.c_str()) == 0;
        ::close(fd);
        // When the guard is held or cannot be deleted, the folder's other contents stay untouched.
        if (!deleted)
            return;
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        struct stat st{};
        // lstat looks at the link itself, so a link to a folder is unlinked and not entered.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Checks the subfolder's own guard too; if that is held, the subfolder stays and the
            // rmdir below fails.
            ClearFolder(path);
        } else {
            ::unlink(path.c_str());
        }
    }
    ::closedir(d);
    ::rmdir(folder.c_str());
}

FILE* OpenLockFile(const std::string& folderIn) {
    if (folderIn.empty())
        return nullptr;
    const std::string folder = WithSlash(folderIn);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return nullptr;
    struct stat st{};
    // EEXIST does not say what is there; only a folder owned by this user is accepted.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return nullptr;
    const std::string guard = folder + GetLockFileName();
    int fd = ::open(guard.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // A shared lock lets several instances hold the guard at once; the call waits while an
    // exclusive lock is held.
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return nullptr;
    }
    // From here fclose closes fd and releases the lock; fd is closed by hand only when fdopen
    // fails.
    FILE* f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return f;
}

} // namespace dlv
