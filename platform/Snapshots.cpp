/*
 * Chooses where a picture is saved. PicturesFolder ends its result with a slash, which
 * FreeSnapshotName relies on, as it appends the file name without adding one.
 */
#include "Snapshots.h"

#include "Paths.h"
#include "Settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dlv {

std::string PicturesFolder() {
    std::string folder = GetProfileString("ProfSection", "PicturesFolder", "D:\\");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = HomeDir();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string FreeSnapshotName(const std::string& folder) {
    std::string name;
    for (int n = 1; n < 10000; ++n) {
        char file[32];
        // Zero padding makes the names sort by number: 1 gives "Snapshot 0001.jpg".
        std::snprintf(file, sizeof file, "Snapshot %04d.jpg", n);
        name = folder + file;
        if (!std::ifstream(name).good())
            break;
    }
    return name;
}

} // namespace dlv
