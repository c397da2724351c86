#pragma once
// The language resource library of a window library: "lib<name>-Chi.so" for
// language 2052, "lib<name>-Eng.so" for any other language but 1049, taken
// from the folder of the library that holds anchor. Its "DlvLoadString"
// becomes the texts of this copy of the string table; 1049, or a library
// that is missing, keeps the built-in Russian texts without a word.
#include <string>

namespace dlv {

// The handle of the library now in use, or null (the built-in texts).
void* UseResourceLibrary(const void* anchor, const std::string& name, int language);
// Back to the built-in texts; the library is unloaded.
void FreeResourceLibrary(void*& handle);

} // namespace dlv
