#pragma once
#include <string>
#include <string_view>

namespace dlv {

// Writes the whole content to a temporary file beside path, flushes it and
// renames it over path (CAtomicFile): the old file stays whole when anything
// fails; false with errno set.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// The system's text for an errno value.
std::string ErrnoText(int err);

// File name part of a path, split on both '/' and '\\' (paths stored in files
// come from Windows).
std::string FileNamePart(const std::string& path);
std::string FolderPart(const std::string& path);

} // namespace dlv
