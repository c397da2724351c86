#pragma once
// Project containers (".gprx"): a ZIP of one project folder. The document
// never reads a profile out of the archive: it unpacks the archive into a
// folder of the work folder, holds that folder's guard while it is open,
// reads the profile found there and packs the whole folder again on saving.
#include <cstdio>
#include <string>

namespace dlv {

class CDelvora32Doc;

// The folder an archive unpacks into (work folder + the archive's file name
// + '/'). A folder of that name that another running instance holds is left
// to it and a free name beside it is chosen; mine (the document's current
// folder) is kept.
std::string GprxUnpackFolder(const std::string& archivePath, const std::string& mine);

// Unpacks the archive into the document's unpack folder and reads its
// profile; "No GPR-file found in GPRX-file" when it has none.
bool GprxOpen(CDelvora32Doc& doc, const std::string& archivePath);
// Writes the profile into the unpack folder of archivePath and packs the
// folder into archivePath. The archive is replaced only when the new one is
// whole, so a failed save leaves the old one.
bool GprxSave(CDelvora32Doc& doc, const std::string& archivePath);
// Closes the guard of the document's folder and clears it.
void GprxRelease(CDelvora32Doc& doc);

} // namespace dlv
