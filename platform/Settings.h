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

// A private INI file of the program folder, by file name ("Set.ini"): the
// shipped default, which an installed program cannot write.
std::string ProgramIniPath(const std::string& fileName);
// The user's own copy of such a file, which the program writes at run time:
// $XDG_CONFIG_HOME/Delvora32/<fileName> (the folder is made on demand).
std::string UserIniPath(const std::string& fileName);
std::string UserIniFolder();
// Where such a file is read: the user's copy when there is one, else the
// shipped default of the program folder.
std::string ReadIniPath(const std::string& fileName);
// These read ReadIniPath and write the user's copy, which starts as a copy of
// the shipped default so that its other sections stay.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& fileName);
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& fileName);
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& fileName);

} // namespace dlv
