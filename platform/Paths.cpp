#include "Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string HomeDir() {
    std::string h = Env("HOME");
    if (!h.empty())
        return h;
    if (passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "/tmp";
}

void MakeDirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
}

} // namespace

std::string DocumentsDir() {
    const std::string home = HomeDir();
    // As xdg-user-dir answers: the environment first, then the user's file.
    if (const std::string v = Env("XDG_DOCUMENTS_DIR"); !v.empty() && v.front() == '/')
        return v;
    // The line XDG_DOCUMENTS_DIR="$HOME/Documents" that xdg-user-dirs writes.
    std::ifstream in(JoinPath(ConfigDir(), "user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0)
            v = home + v.substr(5);
        // The home folder itself means "no documents folder" to xdg-user-dirs.
        if (!v.empty() && v.front() == '/')
            return v;
    }
    return home;
}

bool NamesDrive(const std::string& folder) {
    return folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
}

std::string LinuxFolder(const std::string& folder) {
    if (folder.empty() || NamesDrive(folder))
        return DocumentsDir();
    return folder;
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
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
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
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    path = templ;
    return fd;
}

} // namespace dlv
