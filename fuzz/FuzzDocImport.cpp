// The profile document's imports of other makers' files, as File > Import
// runs them: the first byte picks the importer, the rest is the file the
// dialog answers with. For SRS the next two bytes give the length of the
// ".par" file beside it, which comes first.
#include "Delvora32Doc.h"
#include "DztFile.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "ForeignFormats.h"
#include "FuzzSupport.h"

#include <cstdio>

namespace {

class ScratchAsker final : public dlv::IFileAsker {
public:
    std::string path;
    std::string Ask(const dlv::FileAsk&) override { return path; }
};

void Import(dlv::CDelvora32Doc& doc, const char* format) { dlv::RunForeignImport(doc, *dlv::FindForeignFormat(format)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    if (size < 1)
        return 0;
    const int pick = data[0] % 8;
    ++data;
    --size;
    static ScratchAsker asker;
    dlv::SetFileAsker(&asker);
    dlv::CDelvora32Doc doc;
    switch (pick) {
    case 0:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".dzt");
        Import(doc, "dzt");
        break;
    case 1:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".dt");
        Import(doc, "dt");
        break;
    case 2:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".01T");
        Import(doc, "dt");
        break;
    case 3: {
        size_t par = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
        const uint8_t* rest = data + (size >= 2 ? 2 : size);
        size_t left = size >= 2 ? size - 2 : 0;
        if (par > left)
            par = left;
        const std::string parPath = dlv::fuzz::ScratchFile(rest, par, ".par");
        asker.path = dlv::fuzz::ScratchFile(rest + par, left - par, ".dat");
        Import(doc, "srs");
        std::remove(parPath.c_str());
        break;
    }
    case 4:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".txt");
        Import(doc, "txt");
        break;
    case 5:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".scan");
        Import(doc, "scan");
        break;
    case 6:
        asker.path = dlv::fuzz::ScratchFile(data, size, ".sgy");
        Import(doc, "segy");
        break;
    default:
        // SEG-Y into the older profile kind.
        doc.m_nLiveProfile = 0;
        asker.path = dlv::fuzz::ScratchFile(data, size, ".sgy");
        Import(doc, "segy");
        break;
    }
    dlv::SetFileAsker(nullptr);
    return 0;
}
