#pragma once
// Steps and names the profile document's files and importers share.
#include "FileAsk.h"
#include "SeException.h"
#include "StringTable.h"

#include <cctype>
#include <string>

namespace dlv {

// The settings section of the document's folders and options.
inline constexpr const char* kDocSection = "VedIzevo Init";

inline std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs body in the fault guard; a fault is reported and counts as failure.
template <class F>
bool GuardedImport(F&& body) {
    try {
        bool ok = false;
        RunGuardedCall([&] { ok = body(); });
        return ok;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

// The open-file dialog of an importer; empty when the user cancelled.
inline std::string AskImportPath(unsigned filter, const char* defExt, const std::string& folder) {
    FileAsk ask;
    ask.filter = LoadString(filter);
    ask.defExt = defExt;
    ask.folder = folder;
    return AskFilePath(ask);
}

} // namespace dlv
