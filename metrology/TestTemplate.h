#pragma once
// Test templates (".tpl"): an INI file with one section per parameter and
// the keys "Min" and "Max". A missing key reads as "0"; a limit of 0 is not
// judged. Every write replaces the file whole (temporary file and rename).
#include "MetrologyMath.h"

#include <string>
#include <vector>

namespace dlv::metrology {

// The text of a key as stored ("0" when missing), at most 99 characters.
std::string ReadTemplateText(const std::string& path, const std::string& section, const std::string& key);
Limits ReadTemplateLimits(const std::string& path, const std::string& section);
// False when the file cannot be written; the old file is left as it was.
bool WriteTemplateText(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& text);

// The folder a template list shows: the part of path before its last
// separator, or the program folder when there is none.
std::string TemplateFolder(const std::string& path);
// Full paths of the regular files "*.tpl" in folder, sorted.
std::vector<std::string> ListTemplates(const std::string& folder);
// File name without folder and extension.
std::string TemplateTitle(const std::string& path);

// Parameter lists of the template editor's modes.
enum class TemplateMode { Test, TMD, TDL, KVT };
const std::vector<std::string>& TemplateParameters(TemplateMode mode);

} // namespace dlv::metrology
