#pragma once
// The code file written into a unit's memory, as the memory dialogs load it.
#include "FileTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

// The whole code file and its modification time as local time; false (and
// nothing) for an empty file or one that cannot be read whole.
bool ReadCodeFile(const std::string &path, std::vector<uint8_t> *data, FileTime *localTime);

} // namespace dlv
