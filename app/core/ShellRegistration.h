#pragma once
// Registration with the desktop, the freedesktop way: a MIME type per file
// type, a .desktop entry that opens them in the program, with an action that
// runs the program on a file with a switch (the split by channel), and the
// program as the default application of its types. Everything goes below
// the user's XDG data and config folders.
#include <string>

namespace dlv {

// The entry's file name below $XDG_DATA_HOME/applications.
inline constexpr const char* kDesktopFileName = "delvora32.desktop";

// The MIME type of a file type: "gpr" and ".gpr" give "application/x-delvora32-gpr".
std::string MimeTypeOf(const std::string& extension);

// 0 on success, an errno value, or 82 when a text is empty (after removing
// blanks for the file type).
long RegisterSplitVerb(const std::string& exePath, const std::string& switchText, const std::string& verbText);
long RegisterFileType(const std::string& exePath, const std::string& extension, const std::string& documentType);

} // namespace dlv
