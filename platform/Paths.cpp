/*
 * Finds the program's folders from environment variables, with a fallback for each, and creates
 * temporary files. The variables are read anew on every call, so a change takes effect at once.
 * CreateTempFile builds on PrivateTempDir, which returns a folder only after checking its type,
 * owner and mode.
 */
#include "Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset, so the caller's fallback applies.
    return (v && *v) ? std::string(v) : std::string();
}

void MakeDirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
}

} // namespace

std::string HomeDir() {
    std::string h = Env("HOME");
    if (!h.empty())
        return h;
    if (passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "/tmp";
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string ProgramDir() {
    std::string d = Env("DELVORA_PROGRAM_DIR");
    if (!d.empty())
        return d;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().string();
}

std::string ConfigDir() {
    std::string d = Env("XDG_CONFIG_HOME");
    return d.empty() ? JoinPath(HomeDir(), ".config") : d;
}

std::string UserDataDir() {
    std::string d = Env("XDG_DATA_HOME");
    if (d.empty())
        d = JoinPath(HomeDir(), ".local/share");
    d = JoinPath(d, "Delvora32");
    MakeDirs(d);
    return d;
}

std::string SystemTempDir() {
    std::string d = Env("TMPDIR");
    return d.empty() ? std::string("/tmp") : d;
}

std::string PrivateTempDir() {
    std::string dir = JoinPath(SystemTempDir(), "delvora32-" + std::to_string(::getuid()));
    // A new folder gets its private mode as it is created, not in a later step. EEXIST is no
    // failure, because the checks below judge a folder that was already there.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
    // lstat looks at the entry itself; stat would follow a link and judge its target instead.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir;
}

int CreateTempFile(const std::string& prefix, std::string& path) {
    std::string dir = PrivateTempDir();
    if (dir.empty()) {
        errno = EACCES;
        return -1;
    }
    std::string templ = JoinPath(dir, prefix + "XXXXXX");
    // mkostemp writes the name it chose over the six X in the buffer, so path can be taken only
    // after the call.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    path = templ;
    return fd;
}

} // namespace dlv
