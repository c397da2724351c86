#pragma once
// The application's settings store, standing in for the registry key
// "Quarrimet Ltd - Delvora32": sections and keys as the registry has them,
// kept in one INI file under the user's config folder. The private INI files
// of the program folder ("Set.ini", "DlvOptions.ini", ...) are read and
// written through the same INI code.
#include "IniFile.h"

#include <string>

namespace dlv {

inline constexpr const char* kRegistryKey = "Quarrimet Ltd - Delvora32";

// The store behind the application key; follows XDG_CONFIG_HOME, so a test
// that points it elsewhere gets a fresh store. Its writes are coalesced:
// profiles and documents store their values on every close, and the file is
// written when the program is idle (FlushAppSettings) and at exit.
IniFile& AppSettings();
std::string AppSettingsPath();
// Writes the store's pending values; true when none are left.
bool FlushAppSettings();

int GetProfileInt(const std::string& section, const std::string& key, int def);
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def);
bool WriteProfileInt(const std::string& section, const std::string& key, int value);
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
// The factory-settings command: the whole key goes.
bool DeleteAppSettings();

// A private INI file of the program folder, by file name ("Set.ini").
std::string ProgramIniPath(const std::string& fileName);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& fileName);
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& fileName);
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName);

} // namespace dlv
