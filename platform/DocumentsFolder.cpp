/*
 * Finds the user's documents folder and puts it in place of folder names that are empty or start
 * with a drive letter. Nothing is cached: DocumentsDir reads the environment and the user's file
 * on each call.
 */
#include "DocumentsFolder.h"

#include "Paths.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace dlv {

namespace {

std::string EnvDocumentsFolder(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

} // namespace

std::string DocumentsDir() {
    const std::string home = HomeDir();
    // As xdg-user-dir answers: the environment first, then the user's file.
    if (const std::string v = EnvDocumentsFolder("XDG_DOCUMENTS_DIR"); !v.empty() && v.front() == '/')
        return v;
    // The line XDG_DOCUMENTS_DIR="$HOME/Documents" that xdg-user-dirs writes.
    std::ifstream in(JoinPath(ConfigDir(), "user-dirs.dirs"));
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // A file that cannot be opened ends this loop at once, which leaves the home folder as the
    // answer.
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // With home /home/u, the value "$HOME/Docs" loses its quotes, then its first 5 characters,
        // and becomes /home/u/Docs. A value that is still not absolute is passed over.
        if (v.rfind("$HOME", 0) == 0)
            v = home + v.substr(5);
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

} // namespace dlv
