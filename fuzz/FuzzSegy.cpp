// SEG-Y files, and their import into both profile kinds.
#include "F4Profile.h"
#include "FileSEGY.h"
#include "FuzzSupport.h"
#include "GPRProf.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    dlv::CFileSEGY seg;
    seg.m_nMaxTraces = 2000; // keeps one run small; the cap itself is tested elsewhere
    seg.Read(f);
    std::fclose(f);
    (void)seg.GetTextHeader();
    if (seg.m_nTraces > 0) {
        dlv::CF4Profile p(false);
        p.ImportSegy(seg);
        dlv::CGPRProf old(false);
        old.ImportSegy(seg);
    }
    return 0;
}
