#pragma once
// The work folder that all running instances share ("Delvora32" below the
// user's private temporary folder) and its guard file "0.tmp": a folder whose
// guard is held (flock) by a running process is in use and never cleared.
#include <cstdio>
#include <string>

namespace dlv {

const char* GetLockFileName();
// The shared work folder, with a trailing '/'; empty when the private
// temporary folder cannot be had.
std::string GetTempDir();
// Empties and removes folder unless its guard is held; never follows links.
void ClearFolder(const std::string& folder);
// Creates folder (mode 0700) and opens its guard, held shared until fclose.
// nullptr on failure.
FILE* OpenLockFile(const std::string& folder);

} // namespace dlv
