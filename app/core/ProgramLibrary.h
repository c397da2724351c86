#pragma once
// The maker's libraries and the resource libraries are loaded only from the
// program folder by absolute path, never through the library search path.
#include <string>

namespace dlv {

// "Delvora32enu.dll" -> "libDelvora32enu.so"; a name that is already a
// Linux library name stays.
std::string LinuxLibraryName(const std::string& name);
// dlopen of ProgramDir()/LinuxLibraryName(name); nullptr when missing or
// when name holds a path.
void* LoadProgramLibrary(const std::string& name);
void FreeProgramLibrary(void* handle);
void* LibrarySymbol(void* handle, const char* symbol);
// The outside form library "Auxmod.dll" of the program folder; when it cannot
// be loaded the box "Error loading Auxmod.dll" tells the system's reason.
void* LoadFormLibrary();

// Interface language: 1049 Russian built in, 1033 English, 936 Chinese from
// their resource libraries (exporting DlvLoadString). Returns the language in
// effect: 1049 when the library cannot be loaded, silently. The loaded
// library (or nullptr) lands in handle; its lookup replaces the texts.
int ChooseLanguage(int stored, void*& handle);

} // namespace dlv
