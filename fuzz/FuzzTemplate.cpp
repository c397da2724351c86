// The equipment test's templates (.tpl): the sections the file holds, and a
// parameter of every mode, read as text and as limits. Each read parses the
// file again, so only a few sections are read per input.
#include "FuzzSupport.h"
#include "IniFile.h"
#include "TestTemplate.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    using namespace dlv::metrology;
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".tpl");
    std::vector<std::string> sections = dlv::IniFile(path).Sections();
    sections.resize(std::min<size_t>(sections.size(), 6));
    for (TemplateMode mode : {TemplateMode::Test, TemplateMode::TMD, TemplateMode::TDL, TemplateMode::KVT})
        sections.push_back(TemplateParameters(mode).front());
    for (const std::string& p : sections) {
        (void)ReadTemplateText(path, p, "Min");
        (void)ReadTemplateLimits(path, p);
    }
    (void)TemplateTitle(path);
    return 0;
}
