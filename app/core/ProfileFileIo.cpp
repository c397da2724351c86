/*
 * Passes loading and saving straight to the profile's own methods and returns their result
 * unchanged.
 */
#include "ProfileFileIo.h"

#include "F4Profile.h"

namespace dlv {
bool LoadProfileFile(CF4Profile& profile, const std::string& path) { return profile.LoadFile(path); }
bool SaveProfileFile(CF4Profile& profile, const std::string& path) { return profile.SaveFile(path); }
} // namespace dlv
