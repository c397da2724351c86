// The profile window's table of mark positions over a small profile whose
// odd traces carry marks.
#include "F4Profile.h"
#include "FuzzSupport.h"
#include "ProfileTextImports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CF4Profile p(false);
    p.AllocTraces(8, 16, true);
    for (int t = 0; t < 8; ++t) {
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 1000;
        p.m_pTraceHeaders[size_t(t)].nMarkId = t % 2;
    }
    dlv::ImportMarkPositions(p, dlv::SplitTableLines(std::string_view(reinterpret_cast<const char*>(data), size)),
                             "m.txt");
    return 0;
}
