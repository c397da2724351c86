#pragma once
// Reading and writing a profile file through the model (errors go to the message sink).
#include <string>

namespace dlv {
class CF4Profile;
bool LoadProfileFile(CF4Profile& profile, const std::string& path);
bool SaveProfileFile(CF4Profile& profile, const std::string& path);
} // namespace dlv
