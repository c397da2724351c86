/*
 * Replaces a file as a whole: new content goes to a temporary file beside the target, and a rename
 * puts it in place once it is complete. Open creates the temporary and lists it in a journal
 * folder, Write fills it, and Commit flushes, closes and renames it; Abort, which the destructor
 * also runs, discards what was not committed. Temporaries and journal entries carry the process id
 * in their names, so that later clean-ups can tell leftovers of ended processes from saves in
 * progress. WriteFileAtomically runs the whole sequence for content held in memory.
 */
#include "AtomicFile.h"

#include "FileUtil.h"
#include "Paths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

namespace {

// Stands between the target's name and the process id, as in "a.gps.~dlv.4711.0a1b2c3d". Open
// builds such names and both clean-ups parse them, so the form must stay the same in all three.
constexpr const char* kMarker = ".~dlv.";

// The list of saves in progress: one small file per save, holding the path
// of its temporary file.
std::string JournalDir() {
    // Without a user data folder the result is empty and saves go on unlisted. The result of mkdir
    // is ignored because the folder usually exists already.
    const std::string data = UserDataDir();
    if (data.empty())
        return {};
    const std::string dir = JoinPath(data, "saves");
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Whether the process of pid is gone (a process of another user still counts).
bool ProcessGone(long pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

// The pid a temporary's name carries after the marker, 0 when it is none of ours.
long PidOfTemporary(const std::string& name, size_t markerAt) {
    const char* p = name.c_str() + markerAt + std::char_traits<char>::length(kMarker);
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    return end != p && *end == '.' ? pid : 0;
}

} // namespace

CAtomicFile::~CAtomicFile() { Abort(); }

// Matches the full target name plus the marker, so temporaries of other files in the folder are
// left alone, as are those whose process still runs.
void CAtomicFile::RemoveStaleTemporaries(const std::string& target) {
    const std::string dir = FolderPart(target);
    const std::string prefix = FileNamePart(target) + kMarker;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (ProcessGone(PidOfTemporary(name, prefix.size() - std::char_traits<char>::length(kMarker))))
            ::unlink(JoinPath(dir.empty() ? "." : dir, name).c_str());
    }
    ::closedir(d);
}

int CAtomicFile::RemoveInterruptedSaves() {
    const std::string dir = JournalDir();
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        char* end = nullptr;
        // Entries are named by process id and random tag, such as "4711.0a1b2c3d". Names without a
        // leading number, "." and ".." among them, are skipped.
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '.' || !ProcessGone(pid))
            continue;
        const std::string entry = JoinPath(dir, name);
        if (FILE* f = std::fopen(entry.c_str(), "rb")) {
            // The entry holds the bare path without a terminator, so its length comes from the
            // bytes read.
            char path[PATH_MAX + 1] = {};
            const size_t n = std::fread(path, 1, PATH_MAX, f);
            std::fclose(f);
            const std::string temp(path, n);
            // Only a temporary of ours is removed, whatever the entry says.
            const size_t at = FileNamePart(temp).find(kMarker);
            // The process id in the temporary's name must match the entry's. The entry is removed
            // afterwards in any case, also when the temporary is already gone.
            if (at != std::string::npos && PidOfTemporary(FileNamePart(temp), at) == pid &&
                ::unlink(temp.c_str()) == 0)
                ++removed;
        }
        ::unlink(entry.c_str());
    }
    ::closedir(d);
    return removed;
}

bool CAtomicFile::Open(const std::string& target, int* err) {
    // Drops an unfinished save of this object, so that its descriptor and temporary are not lost.
    Abort();
    // Write beside the file a link points to, so that the link stays.
    std::string real = target;
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(target.c_str(), buf))
            real = buf;
    }
    RemoveStaleTemporaries(real);
    std::random_device rd;
    const long pid = long(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64], tag[32];
        const unsigned random = unsigned(rd());
        std::snprintf(suffix, sizeof suffix, "%s%ld.%08x", kMarker, pid, random);
        std::snprintf(tag, sizeof tag, "%ld.%08x", pid, random);
        std::string tmp = real + suffix;
        // O_EXCL makes the call fail when the name exists, so another save's temporary is never
        // opened. Only that failure is retried with a new random number; others end the loop at
        // once.
        int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_nUnhanded = 0;
            m_path = tmp;
            m_target = target;
            m_realTarget = real;
            // Listed, so that the next start removes it after a crash.
            const std::string dir = JournalDir();
            if (!dir.empty()) {
                m_journal = JoinPath(dir, tag);
                // The entry needs an absolute path, since the next start may have another working
                // folder.
                std::string abs = tmp;
                if (abs[0] != '/') {
                    char cwd[PATH_MAX];
                    if (::getcwd(cwd, sizeof cwd))
                        abs = JoinPath(cwd, abs);
                }
                const int jf = ::open(m_journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                // A partly written path is useless for cleaning up, so the entry is removed. The
                // save itself continues without one.
                if (jf < 0 || ::write(jf, abs.data(), abs.size()) != ssize_t(abs.size())) {
                    ::unlink(m_journal.c_str());
                    m_journal.clear();
                }
                if (jf >= 0)
                    ::close(jf);
            }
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
    // This only starts the writing and guarantees nothing about the data being on disk; the fsync
    // in Commit does that.
    m_nUnhanded += int64_t(n);
    if (m_nUnhanded >= kPiece) {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_nUnhanded = 0;
    }
}

bool CAtomicFile::Commit(int* errOut) {
    if (m_fd < 0) {
        if (errOut)
            *errOut = EBADF;
        return false;
    }
    // An existing target passes its permission bits on to the new file, which would otherwise have
    // the defaults of a fresh one.
    struct stat st{};
    if (::stat(m_realTarget.c_str(), &st) == 0)
        ::fchmod(m_fd, st.st_mode & 07777);
    int err = 0;
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on incomplete content.
    if (::fsync(m_fd) != 0)
        err = errno;
    if (::close(m_fd) != 0 && !err)
        err = errno;
    // Cleared whether or not close succeeded, so that Abort does not close the same number again.
    m_fd = -1;
    if (!err && ::rename(m_path.c_str(), m_realTarget.c_str()) != 0)
        err = errno;
    // The old target is still untouched here. A caller that passes errOut handles the error
    // itself; otherwise it is reported from here.
    if (err) {
        ::unlink(m_path.c_str());
        m_path.clear();
        Forget();
        if (errOut)
            *errOut = err;
        else
            ReportFileError(m_target, err);
        return false;
    }
    m_path.clear();
    Forget();
    // The rename itself reaches the disk with the folder.
    std::string dir = FolderPart(m_realTarget);
    // A failure here does not change the result, because the new file is already in place.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Can be called repeatedly, and does nothing after a Commit, which leaves the descriptor and both
// paths cleared. The temporary goes before its journal entry, so a crash between the two still
// leaves it listed.
void CAtomicFile::Abort() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
    Forget();
}

void CAtomicFile::Forget() {
    if (!m_journal.empty())
        ::unlink(m_journal.c_str());
    m_journal.clear();
}

// On failure the reason is left in errno for the caller to report. Empty content skips the loop
// and produces an empty file.
bool WriteFileAtomically(const std::string& path, std::string_view content) {
    CAtomicFile f;
    int err = 0;
    if (!f.Open(path, &err)) {
        errno = err;
        return false;
    }
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        // A write may take only part of the data, so the loop moves on by what was taken, and
        // repeats a call interrupted by a signal.
        const ssize_t n = ::write(f.Handle(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so a full disk is reported instead.
            err = n == 0 ? ENOSPC : errno;
            f.Abort();
            // Set again after Abort, whose own system calls may have changed errno.
            errno = err;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    if (!f.Commit(&err)) {
        errno = err;
        return false;
    }
    return true;
}

} // namespace dlv
