#pragma once
// The folders the program uses. Each is found through an environment variable
// so that tests run in folders of their own:
//   DELVORA_PROGRAM_DIR  program folder (default: the folder of the executable)
//   XDG_CONFIG_HOME      settings (default ~/.config)
//   XDG_DATA_HOME        per-user application data (default ~/.local/share)
//   TMPDIR               temporary files (default /tmp)
#include <string>

namespace dlv {

// $HOME, else the user's home in the password database, else /tmp.
std::string HomeDir();
std::string ProgramDir();
std::string ConfigDir();
// $XDG_DATA_HOME/Delvora32, created on demand.
std::string UserDataDir();
// $TMPDIR as the system gives it.
std::string SystemTempDir();
// A folder of mode 0700 below $TMPDIR owned by this user, for temporary
// files and the shared work folder; created on demand, refused when it is a
// link or belongs to someone else. Empty on failure.
std::string PrivateTempDir();

// Creates a unique file "<prefix>XXXXXX" in PrivateTempDir(); returns its
// descriptor (or -1, errno set) and its name in path.
int CreateTempFile(const std::string& prefix, std::string& path);

// Joins a folder and a name with one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);

} // namespace dlv
