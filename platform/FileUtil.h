#pragma once
#include <string>
#include <string_view>

namespace dlv {

// Writes the whole content to a temporary file beside path, flushes it and
// renames it over path: the old file stays whole when anything fails.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// A temporary name in the same folder as path, for writers that stream their
// output and rename it into place themselves (see AtomicFile).
std::string SiblingTempName(const std::string& path);

// The system's text for an errno value.
std::string ErrnoText(int err);

// File name part of a path, split on both '/' and '\\' (paths stored in files
// come from Windows).
std::string FileNamePart(const std::string& path);
std::string FolderPart(const std::string& path);

} // namespace dlv
