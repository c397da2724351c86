// The table of other makers' formats and the import that runs a row.
#include "ForeignFormats.h"

#include "Delvora32Doc.h"
#include "DocImportUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace dlv {

namespace {

template <bool (CDelvora32Doc::*Import)(const std::string&)>
bool Member(CDelvora32Doc& doc, const std::string& path) {
    return (doc.*Import)(path);
}

// In the import menu's order.
constexpr ForeignFormat kFormats[] = {
    // key, command, filter, default extension, extensions by name, older profile too, SEG-Y folder, reader
    {"segy", 32869, 70025, "seg", "sgy seg", true, true, Member<&CDelvora32Doc::ImportSegyFile>},
    {"dzt", 33121, 70026, "dzt", "dzt", false, false, Member<&CDelvora32Doc::ImportDztFile>},
    {"dt", 33119, 70027, "dt", "", false, false, Member<&CDelvora32Doc::ImportDtFile>},
    {"srs", 32993, 70028, "dat", "", false, false, Member<&CDelvora32Doc::ImportSrsFile>},
    {"txt", 33221, 70029, "txt", "", false, false, Member<&CDelvora32Doc::ImportTxtFile>},
    {"scan", 33223, 70030, "SCAN", "", false, false, Member<&CDelvora32Doc::ImportScanFile>},
    {"dt1", 33301, 70031, "dt1", "dt1", false, false, Member<&CDelvora32Doc::ImportDt1File>},
    {"mala", 33302, 70033, "rd3", "rd3 rd7", false, false, Member<&CDelvora32Doc::ImportMalaFile>},
    {"gprmax", 33303, 70032, "out", "out h5", false, false, Member<&CDelvora32Doc::ImportGprMaxFile>},
};

// Whether the blank-separated list holds ext (lower case, without its dot).
bool ListHolds(const char* list, const std::string& ext) {
    for (const char* p = list; *p;) {
        const size_t n = std::strcspn(p, " ");
        if (n == ext.size() && std::equal(p, p + n, ext.begin()))
            return true;
        p += n;
        p += std::strspn(p, " ");
    }
    return false;
}

} // namespace

std::span<const ForeignFormat> ForeignFormats() { return kFormats; }

const ForeignFormat* FindForeignFormat(const std::string& key) {
    for (const ForeignFormat& f : kFormats)
        if (key == f.key)
            return &f;
    return nullptr;
}

const ForeignFormat* ForeignFormatOfCommand(unsigned command) {
    for (const ForeignFormat& f : kFormats)
        if (f.command == command)
            return &f;
    return nullptr;
}

const ForeignFormat* ForeignFormatOfPath(const std::string& path) {
    std::string ext = CDelvora32Doc::Extension(path);
    if (ext.size() < 2)
        return nullptr;
    ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const ForeignFormat& f : kFormats)
        if (ListHolds(f.extensions, ext))
            return &f;
    return nullptr;
}

bool RunForeignImport(CDelvora32Doc& doc, const ForeignFormat& format) {
    if (!format.olderProfileToo && !doc.m_nLiveProfile)
        return false;
    const std::string path =
        AskImportPath(format.filter, format.defExt, format.segyFolder ? doc.m_strSegyFolder : doc.m_strSrsFolder);
    if (path.empty())
        return false;
    return format.read(doc, path);
}

} // namespace dlv
