#pragma once
// Other makers' formats as one table: the File menu's import commands, their
// open dialogs, the files a many-files import takes by name and the reader
// each runs. A new format is a reader of its own file (a free function of
// the `read` kind), its row in ForeignFormats.inc (which also makes its menu
// item) and its texts in resources/.
#include <span>
#include <string>

namespace dlv {

class CDelvora32Doc;

struct ForeignFormat {
    const char* key;        // a short name the code finds the row by ("dzt")
    unsigned command;       // the File menu's command; its menu text has the same id
    unsigned filter;        // the open dialog's filter text
    const char* defExt;     // the open dialog's default extension
    const char* extensions; // lower-case extensions a many-files import takes ("rd3 rd7"); "" none
    bool olderProfileToo;   // also imports into the older profile kind
    bool segyFolder;        // asks in the SEG-Y folder, not the survey folder
    // Reads the chosen file into the new document; false, with the user
    // told, when it was refused. Runs inside the document's fault guard.
    bool (*read)(CDelvora32Doc& doc, const std::string& path);
};

// Every row, in the import menu's order.
std::span<const ForeignFormat> ForeignFormats();
// The row of a key or a command; nullptr when there is none.
const ForeignFormat* FindForeignFormat(const std::string& key);
const ForeignFormat* ForeignFormatOfCommand(unsigned command);
// The row whose extensions hold path's (any case); nullptr when none does.
const ForeignFormat* ForeignFormatOfPath(const std::string& path);

// The import of one row into doc: asks for the file, then reads it; false
// when the user cancelled or the reader refused.
bool RunForeignImport(CDelvora32Doc& doc, const ForeignFormat& format);

} // namespace dlv
