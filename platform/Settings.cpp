/*
 * Keeps one deferred INI store for the application's settings and opens the private INI files
 * afresh for each call. The profile functions go through AppSettings, which creates the store on
 * first use; their changes stay in memory until FlushAppSettings or the store's destructor writes
 * them. Private files are read from the user's copy or the shipped default, but written to the
 * user's copy. Both kinds of failed write end in ReportUnwritable.
 */
#include "Settings.h"

#include "File.h"
#include "MessageSink.h"
#include "Paths.h"
#include "StringTable.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace dlv {
namespace {

std::mutex g_storeMutex;
std::unique_ptr<IniFile> g_store;
std::mutex g_reportedMutex;
std::set<std::string> g_reported;

// A settings file that cannot be written (a read-only program folder, a
// config folder that cannot be made) is named once a session: the store
// retries at every idle moment, and the user should not be told each time.
void ReportUnwritable(const std::string& path, int err) {
    {
        std::lock_guard lock(g_reportedMutex);
        // insert gives false for a path already in the set, which is never emptied, so a second
        // failure of the same file stays silent.
        if (!g_reported.insert(path).second)
            return;
    }
    // An err of 0 would read as success in the message, so a general I/O error takes its place.
    ShowMessage(LoadString(70050) + FileErrorText(path, err ? err : EIO), {}, MsgIcon::Warning);
}

} // namespace

std::string AppSettingsPath() { return JoinPath(ConfigDir(), std::string(kRegistryKey) + ".ini"); }

IniFile& AppSettings() {
    std::string path = AppSettingsPath();
    std::lock_guard lock(g_storeMutex);
    // A reference handed out earlier dies with the old store, so callers must not keep one across
    // a change of the config folder.
    if (!g_store || g_store->Path() != path) {
        std::error_code ec;
        std::filesystem::create_directories(ConfigDir(), ec);
        // The old store (another config folder) writes what it still holds as it goes.
        g_store = std::make_unique<IniFile>(path);
        g_store->SetDeferred(true);
    }
    return *g_store;
}

bool FlushAppSettings() {
    std::string failed;
    int err = 0;
    {
        std::lock_guard lock(g_storeMutex);
        // Without a store nothing is pending, which counts as success.
        if (!g_store || g_store->Flush())
            return true;
        // errno is saved before later calls can overwrite it. The report waits until the lock is
        // released, because code run from a message box could ask for settings and would block on
        // the same mutex.
        err = errno;
        failed = g_store->Path();
    }
    ReportUnwritable(failed, err);
    return false;
}

int GetProfileInt(const std::string& section, const std::string& key, int def) {
    return AppSettings().GetInt(section, key, def);
}
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
    return AppSettings().GetString(section, key, def);
}
bool WriteProfileInt(const std::string& section, const std::string& key, int value) {
    return AppSettings().WriteInt(section, key, value);
}
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
    return AppSettings().WriteString(section, key, value);
}
bool DeleteAppSettings() { return AppSettings().DeleteAll(); }

std::string ProgramIniPath(const std::string& fileName) { return JoinPath(ProgramDir(), fileName); }

std::string UserIniFolder() {
    const std::string dir = JoinPath(ConfigDir(), "Delvora32");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string UserIniPath(const std::string& fileName) { return JoinPath(UserIniFolder(), fileName); }

std::string ReadIniPath(const std::string& fileName) {
    // The path is joined here instead of through UserIniPath, which would create the user's folder
    // on a mere read.
    const std::string user = JoinPath(JoinPath(ConfigDir(), "Delvora32"), fileName);
    std::error_code ec;
    return std::filesystem::is_regular_file(user, ec) ? user : ProgramIniPath(fileName);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& fileName) {
    return IniFile(ReadIniPath(fileName)).GetInt(section, key, def);
}
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& fileName) {
    return IniFile(ReadIniPath(fileName)).GetString(section, key, def);
}
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName) {
    const std::string path = UserIniPath(fileName);
    std::error_code ec;
    // Only a missing user file is seeded from the default; copying again later would lose the
    // user's own values.
    if (!std::filesystem::exists(path, ec))
        std::filesystem::copy_file(ProgramIniPath(fileName), path, ec); // no default: a new file
    // This temporary IniFile is not deferred, so the result tells whether the value reached the
    // disk.
    if (IniFile(path).WriteString(section, key, value))
        return true;
    ReportUnwritable(path, errno);
    return false;
}

} // namespace dlv
