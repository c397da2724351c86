// The equipment test's templates (.tpl): every parameter of every mode read
// as text and as limits.
#include "FuzzSupport.h"
#include "TestTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    using namespace dlv::metrology;
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".tpl");
    for (TemplateMode mode : {TemplateMode::Test, TemplateMode::TMD, TemplateMode::TDL, TemplateMode::KVT})
        for (const std::string& p : TemplateParameters(mode)) {
            (void)ReadTemplateText(path, p, "Min");
            (void)ReadTemplateLimits(path, p);
        }
    (void)TemplateTitle(path);
    return 0;
}
