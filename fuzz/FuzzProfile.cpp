// The native profile file (.gpr and .gpr2, plain and bzip2 bodies), read the
// way the document reads it, then the values the view asks for.
#include "F4Profile.h"
#include "FuzzSupport.h"
#include "MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CMemFile file(data, size);
    dlv::CF4Profile p(false);
    if (p.Load(&file)) {
        p.UpdateRange();
        p.CalcDepthScale();
        const int traces = p.m_header.nTraces;
        for (int t = 0; t < traces && t < 4; ++t)
            for (int s = 0; s < p.m_header.nSamples && s < 64; ++s)
                (void)p.GetDisplayValue(t, s);
    }
    return 0;
}
