// The program folder's private INI files as every reader of them sees them:
// sections, keys and values by name, then every section and key listed.
#include "FuzzSupport.h"
#include "IniFile.h"
#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::fuzz::ProgramFile(data, size, "Set.ini");
    (void)dlv::GetPrivateProfileInt("Set", "Com", 1, "Set.ini");
    (void)dlv::GetPrivateProfileString("Set", "Name", "", "Set.ini");
    dlv::IniFile ini(dlv::ProgramIniPath("Set.ini"));
    for (const std::string& section : ini.Sections())
        for (const std::string& key : ini.Keys(section)) {
            (void)ini.GetString(section, key, "");
            (void)ini.GetInt(section, key, 0);
            (void)ini.GetDouble(section, key, 0);
        }
    return 0;
}
