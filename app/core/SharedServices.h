#pragma once
// Small services of the application that other parts call.
#include <cstdint>
#include <string>

namespace dlv {

// A message for a system error code: 0 nothing; 111, 87, 232 and 50 (the
// adapter-information codes) their own texts; any other the system's text
// under "Error", nothing when the system has none.
void ShowSystemError(uint32_t error);
// UTF-8 as it is; the ANSI form in the legacy code page. Empty gives empty.
std::string CStringToUtf8(const std::string& text);
std::string CStringToAnsi(const std::string& text);
// The program's file version; all 0 and false when it is unknown.
bool GetAppFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision);
// Whether the user may change system settings: root, or a member of the
// administrators' group ("sudo", "wheel" or "admin").
bool IsUserAdmin();

} // namespace dlv
