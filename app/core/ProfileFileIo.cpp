#include "ProfileFileIo.h"

#include "F4Profile.h"

namespace dlv {
bool LoadProfileFile(CF4Profile& profile, const std::string& path) { return profile.Load(path); }
bool SaveProfileFile(CF4Profile& profile, const std::string& path) { return profile.Save(path); }
} // namespace dlv
