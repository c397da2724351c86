/*
 * Opens and saves a project archive by way of a folder in the work folder, so profiles are read
 * and written as plain files. Opening locks the folder, unpacks the items and loads the last
 * profile among them. Saving writes the profile there, adds the project's other files and zips the
 * folder into the archive. Between calls the document carries the lock, the current and previous
 * folder and the inner profile's path. A lock is closed before its folder is cleared.
 */
#include "GprxProject.h"

#include "AtomicFile.h"

#include "Delvora32Doc.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "ProfileFileIo.h"
#include "WorkFolder.h"
#include "ZipLayer.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

namespace {

bool IsProfileName(const std::string& name) {
    const std::string ext = CDelvora32Doc::Extension(name);
    return strcasecmp(ext.c_str(), ".gpr") == 0 || strcasecmp(ext.c_str(), ".gpr2") == 0;
}

// lstat does not follow links, so a dangling symbolic link also counts as present.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies src to dst through a temporary file beside dst.
bool CopyFile(const std::string& src, const std::string& dst) {
    // O_NOFOLLOW makes the open fail when src itself is a symbolic link.
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    CAtomicFile out;
    bool ok = out.Open(dst, &errno);
    char buf[16384];
    while (ok) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and the good way out; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out.Handle(), buf, size_t(n)) == n;
    }
    ::close(in);
    if (ok) {
        struct stat st{};
        if (::stat(src.c_str(), &st) == 0) {
            // The copy takes over the access and modification times before it is put in place.
            const struct timespec t[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.Handle(), t);
        }
        int err = 0;
        ok = out.Commit(&err);
    }
    return ok;
}

// Returns the open lock file, which the caller must close, or null when the second try fails as
// well.
FILE* LockFolder(const std::string& folder) {
    FILE* lock = OpenLockFile(folder);
    if (!lock) {
        // The work folder itself is missing: made (its guard stays for the run), then once more.
        static FILE* workLock = nullptr;
        if (FILE* w = OpenLockFile(GetTempDir())) {
            if (!workLock)
                workLock = w;
            else
                std::fclose(w); // one guard is enough; the folder stays
        }
        lock = OpenLockFile(folder);
    }
    return lock;
}

} // namespace

std::string GprxUnpackFolder(const std::string& archivePath, const std::string& mine) {
    const std::string work = GetTempDir();
    if (work.empty())
        return {};
    const std::string base = work + FileNamePart(archivePath);
    // For "survey.gprx" the folders tried are "survey.gprx/", "survey.gprx~2/" and so on up to
    // "~999"; after that the result is empty.
    for (int n = 1; n < 1000; ++n) {
        const std::string folder = (n == 1 ? base : base + "~" + std::to_string(n)) + "/";
        // Tested before ClearFolder, which must not be let loose on the files the document is
        // using.
        if (folder == mine)
            return folder;
        // A folder left by a run that ended goes; one in use stays its owner's.
        ClearFolder(folder);
        // Whether the folder is still there tells if the clearing worked, and so if the name is
        // free.
        if (!Exists(folder))
            return folder;
    }
    return {};
}

bool GprxOpen(CDelvora32Doc& doc, const std::string& archivePath) {
    GprxRelease(doc);
    // GprxRelease leaves this path alone; without the reset, an archive that has no profile would
    // pass the check below with the former one.
    doc.m_strInnerProfile.clear();
    doc.m_strUnpackFolder = GprxUnpackFolder(archivePath, {});
    doc.m_pFolderLock = doc.m_strUnpackFolder.empty() ? nullptr : LockFolder(doc.m_strUnpackFolder);
    if (doc.m_pFolderLock) {
        const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (HZIP h = fd >= 0 ? ZipOpenForRead(fd, nullptr) : nullptr) {
            ZipItemInfo count;
            // Index -1 asks for the archive as a whole and puts the number of items into
            // count.index.
            ZipGetItem(h, -1, &count);
            ZipSetBaseDir(h, doc.m_strUnpackFolder);
            for (int i = 0; i < count.index; ++i) {
                ZipItemInfo info;
                if (ZipGetItem(h, i, &info) != ZR_OK)
                    continue;
                // The last profile in archive order is the one read.
                if (ZipUnzipItem(h, i, info.name) == ZR_OK && IsProfileName(info.name))
                    doc.m_strInnerProfile = doc.m_strUnpackFolder + info.name;
            }
            if (ZipIsWriter(h))
                ZipCloseWriter(h);
            else
                ZipCloseReader(h);
        }
        if (fd >= 0)
            ::close(fd);
        doc.m_strPrevUnpackFolder = doc.m_strUnpackFolder;
    }
    // A missing folder, a lock not gained and an archive that cannot be opened end here too. The
    // folder and any lock stay with the document until GprxRelease.
    if (doc.m_strInnerProfile.empty()) {
        ShowMessage("No GPR-file found in GPRX-file");
        return false;
    }
    return LoadProfileFile(doc.m_profile, doc.m_strInnerProfile);
}

bool GprxSave(CDelvora32Doc& doc, const std::string& archivePath) {
    const std::string folder = GprxUnpackFolder(archivePath, doc.m_strUnpackFolder);
    if (folder.empty())
        return false;
    // The lock already held is reused when the archive maps to the document's current folder;
    // otherwise one is taken for this save.
    FILE* lock = folder == doc.m_strUnpackFolder && doc.m_pFolderLock ? doc.m_pFolderLock : LockFolder(folder);
    if (!lock)
        return false;
    // Decides below who owns the lock: a new one is closed on failure and handed to the document
    // on success.
    const bool newFolder = lock != doc.m_pFolderLock;

    std::string inner = doc.m_strInnerProfile.empty() ? doc.GetTitle() : FileNamePart(doc.m_strInnerProfile);
    if (!IsProfileName(inner)) {
        // A profile from outside a container: the newer native version.
        const std::string ext = CDelvora32Doc::Extension(inner);
        // "line1.dzt" loses its 4 extension characters and becomes "line1.gpr2".
        inner = inner.substr(0, inner.size() - ext.size()) + ".gpr2";
    }
    inner = folder + inner;

    bool ok = SaveProfileFile(doc.m_profile, inner);
    if (!ok) {
        std::printf("Couldn't open file: %.1024s %s\n", inner.c_str(), std::strerror(errno));
        std::fflush(stdout);
    }
    // The other files of the project go with a container saved under a new name.
    if (ok && !doc.m_strPrevUnpackFolder.empty() && strcasecmp(doc.m_strPrevUnpackFolder.c_str(), folder.c_str()) != 0) {
        if (DIR* d = ::opendir(doc.m_strPrevUnpackFolder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                struct stat st{};
                const std::string src = doc.m_strPrevUnpackFolder + n;
                // Leaves out the lock file, since the target folder has its own, and the name just
                // saved, which the older copy would overwrite.
                if (n == "." || n == ".." || strcasecmp(n.c_str(), GetLockFileName()) == 0 ||
                    ::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || folder + n == inner)
                    continue;
                CopyFile(src, folder + n);
            }
            ::closedir(d);
        }
    }
    // A profile's first container takes the files of its project that lie
    // beside it under its name (layers, gain curves, pictures: "survey.*").
    const std::string& own = doc.GetPathName();
    if (ok && doc.m_strPrevUnpackFolder.empty() && !own.empty() && IsProfileName(own)) {
        const std::string name = FileNamePart(own);
        // The stem keeps its dot: "survey.gpr" gives "survey.", which matches "survey.lay" but not
        // "survey2.lay".
        const std::string stem = name.substr(0, name.rfind('.')) + ".";
        std::string from = FolderPart(own);
        // An empty folder part means the current folder, which opendir needs spelled out.
        from = from.empty() ? std::string("./") : from + "/";
        if (DIR* d = ::opendir(from.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                struct stat st{};
                // The lstat call must stay ahead of S_ISREG, as it fills st. Other profiles and
                // archives of the same stem stay out of the container.
                if (n == name || n.compare(0, stem.size(), stem) != 0 || folder + n == inner ||
                    ::lstat((from + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsProfileName(n) ||
                    strcasecmp(CDelvora32Doc::Extension(n).c_str(), ".gprx") == 0)
                    continue;
                CopyFile(from + n, folder + n);
            }
            ::closedir(d);
        }
    }
    if (ok) {
        // The archive is written beside its place and takes it only when whole.
        CAtomicFile out;
        int err = 0;
        ok = out.Open(archivePath, &err);
        if (ok && ZipFolderToFile(out.Handle(), folder, &err) != ZR_OK) {
            ok = false;
            // A failure that left no error code is reported as an I/O error, so the message has a
            // cause.
            err = err ? err : EIO;
        }
        ok = ok && out.Commit(&err);
        if (!ok) {
            out.Abort();
            ReportFileError(archivePath, err ? err : EIO);
        }
    }
    if (!ok) {
        // The document's fields still name its former folder, so just a folder locked for this
        // save is given up. Its lock is closed first, because a folder in use is not cleared.
        if (newFolder) {
            std::fclose(lock);
            ClearFolder(folder);
        }
        return false;
    }
    if (newFolder) {
        // Saved under another name: the document's folder is now the new one,
        // and the old one goes once its guard is closed.
        if (doc.m_pFolderLock)
            std::fclose(doc.m_pFolderLock);
        // Kept by value, because ClearFolder needs the name after the lock has changed hands.
        const std::string old = doc.m_strUnpackFolder;
        doc.m_pFolderLock = lock;
        if (!old.empty())
            ClearFolder(old);
    }
    // Set only once the archive is in place, so a failed save leaves these fields as they were.
    doc.m_strUnpackFolder = folder;
    doc.m_strPrevUnpackFolder = folder;
    doc.m_strInnerProfile = inner;
    return true;
}

void GprxRelease(CDelvora32Doc& doc) {
    if (doc.m_pFolderLock) {
        std::fclose(doc.m_pFolderLock);
        doc.m_pFolderLock = nullptr;
    }
    if (!doc.m_strUnpackFolder.empty())
        ClearFolder(doc.m_strUnpackFolder);
    // The inner profile's path stays, and a later GprxSave would still take its file name from
    // there.
    doc.m_strUnpackFolder.clear();
    doc.m_strPrevUnpackFolder.clear();
}

} // namespace dlv
