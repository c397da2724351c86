#pragma once
// Windows folder names on a Linux machine: a drive letter ("C:", "D:\Data")
// names no folder here, so the user's documents folder stands for it.
#include <string>

namespace dlv {

// The user's documents folder: XDG_DOCUMENTS_DIR (the environment, then
// user-dirs.dirs of the configuration folder), else the home folder.
std::string DocumentsDir();
// A Windows folder that names a drive ("C:", "C:\", "D:\Data").
bool NamesDrive(const std::string& folder);
// A stored or default folder as a Linux folder: one that names a drive, or
// none, is the documents folder.
std::string LinuxFolder(const std::string& folder);

} // namespace dlv
