#pragma once
// Steps the profile document's importers share.
#include "FileAsk.h"
#include "SeException.h"
#include "StringTable.h"

#include <string>

namespace dlv {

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
