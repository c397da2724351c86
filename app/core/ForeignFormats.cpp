// The table of other makers' formats and the import that runs a row.
#include "ForeignFormats.h"

#include "Delvora32Doc.h"
#include "DocImportUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace dlv {

// The free readers' declarations.
#define DLV_FOREIGN_READER(name) bool name(CDelvora32Doc& doc, const std::string& path);
#define DLV_FOREIGN_FORMAT(...)
#include "ForeignFormats.inc"
#undef DLV_FOREIGN_READER
#undef DLV_FOREIGN_FORMAT

namespace {

// Wraps an importer that is a member function as a plain function, so that its address fits the
// read pointer of a row. Each importer named as the template argument gets a function of its own.
template <bool (CDelvora32Doc::*Import)(const std::string&)>
bool Member(CDelvora32Doc& doc, const std::string& path) {
    return (doc.*Import)(path);
}

// The rows, in the import menu's order.
#define DLV_FOREIGN_READER(name)
// On this second pass the reader entries vanish and each row becomes one braced initializer, so
// its values must follow the member order of ForeignFormat.
#define DLV_FOREIGN_FORMAT(...) {__VA_ARGS__},
constexpr ForeignFormat kFormats[] = {
#include "ForeignFormats.inc"
};
#undef DLV_FOREIGN_READER
#undef DLV_FOREIGN_FORMAT

// Whether the blank-separated list holds ext (lower case, without its dot).
bool ListHolds(const char* list, const std::string& ext) {
    for (const char* p = list; *p;) {
        const size_t n = std::strcspn(p, " ");
        // Whole words count: in "rd3 rd7", "rd" fails on its length, while "rd7" matches on the
        // second turn.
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
    // A dot alone, or no extension, leaves nothing to look up.
    if (ext.size() < 2)
        return nullptr;
    ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // If two rows list the same extension, the earlier one wins.
    for (const ForeignFormat& f : kFormats)
        if (ListHolds(f.extensions, ext))
            return &f;
    return nullptr;
}

bool RunForeignImport(CDelvora32Doc& doc, const ForeignFormat& format) {
    // Refused before the dialog opens, so the user is not asked for a file that the row cannot
    // import here.
    if (!format.olderProfileToo && !doc.m_nLiveProfile)
        return false;
    const std::string path =
        AskImportPath(format.filter, format.defExt, format.segyFolder ? doc.m_strSegyFolder : doc.m_strSrsFolder);
    if (path.empty())
        return false;
    return format.read(doc, path);
}

} // namespace dlv
