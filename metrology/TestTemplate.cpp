/*
 * Reads and writes single values of template files in INI form, finds the template files of a
 * folder, and supplies the parameter names of each test mode. ReadTemplateLimits builds on
 * ReadTemplateText, which opens the file anew on each call, so nothing is cached between reads. A
 * missing file or entry shows up as a default value or an empty list.
 */
#include "TestTemplate.h"

#include "IniFile.h"
#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dlv::metrology {

namespace fs = std::filesystem;

std::string ReadTemplateText(const std::string& path, const std::string& section, const std::string& key) {
    if (path.empty())
        return "0";
    const IniFile ini(path);
    std::string text = ini.GetString(section, key, "0");
    // The reader's buffer holds 100 characters with the terminator.
    if (text.size() > 99)
        text.resize(99);
    return text;
}

// Both bounds go through the text reader, so a section without Min or Max gets 0 for the absent
// one.
Limits ReadTemplateLimits(const std::string& path, const std::string& section) {
    Limits l;
    l.min = float(DecimalValue(ReadTemplateText(path, section, "Min")));
    l.max = float(DecimalValue(ReadTemplateText(path, section, "Max")));
    return l;
}

bool WriteTemplateText(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& text) {
    // Without a file or a section there is no place to write, and the caller gets false.
    if (path.empty() || section.empty())
        return false;
    IniFile ini(path);
    return ini.WriteString(section, key, text);
}

// "/a/b.tpl" gives "/a" and "/b.tpl" gives "/". A bare name or an empty path falls back to the
// program's folder.
std::string TemplateFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return slash == 0 ? "/" : ProgramDir();
    return path.substr(0, slash);
}

std::vector<std::string> ListTemplates(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code overload reports a missing or unreadable folder through ec instead of
    // throwing, and the loop then does not start.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // Templates copied from other systems often carry ".TPL".
        std::string ext = p.extension().string();
        // tolower is undefined for negative values, hence the cast to unsigned char.
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".tpl" || !it->is_regular_file(ec))
            continue;
        out.push_back(p.string());
    }
    // Directory order is unspecified, so sorting gives callers a stable list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string TemplateTitle(const std::string& path) { return fs::path(path).stem().string(); }

// The lists are static, so the returned reference stays valid for the caller. A mode without a
// case of its own gets the list called test.
const std::vector<std::string>& TemplateParameters(TemplateMode mode) {
    static const std::vector<std::string> test = {"A2",    "A2/A1", "A3/A1", "A5/A1", "A4/A2", "T3-T1",
                                                  "F1",    "A6",    "A6/A2", "A5/A6", "A7/A6", "T2",
                                                  "T6-T4", "SKO",   "Noise level", "Amax", "Amax %"};
    static const std::vector<std::string> tmd = {"Amax", "A1", "A2", "T1", "SKO"};
    static const std::vector<std::string> tdl = {"ADL1", "ADL2", "ADL3", "SKO1", "SKO2", "SKO3"};
    static const std::vector<std::string> kvt = {"A1", "A2", "A3", "T2-T1", "T3", "SKO", "Amax"};
    switch (mode) {
    case TemplateMode::TMD: return tmd;
    case TemplateMode::TDL: return tdl;
    case TemplateMode::KVT: return kvt;
    default: return test;
    }
}

} // namespace dlv::metrology
