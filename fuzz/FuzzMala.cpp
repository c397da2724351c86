// MALA surveys: the input is the .rad text (also read as a .cor file), a
// NUL, a byte choosing 16 or 32 bits, then the samples; the survey goes
// into a profile.
#include "F4Profile.h"
#include "ForeignImport.h"
#include "FuzzSupport.h"
#include "MalaFile.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!nul || size_t(nul - data) + 2 >= size)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size_t(nul - data));
    const int bytes = (nul[1] & 1) ? 4 : 2;
    const uint8_t* samples = nul + 2;
    const size_t rest = size - size_t(samples - data);
    std::FILE* f = fmemopen(const_cast<uint8_t*>(samples), rest, "rb");
    if (!f)
        return 0;
    dlv::CMalaFile mala;
    if (mala.Read(text, f, bytes)) {
        mala.ReadCor(text);
        dlv::CF4Profile p(false);
        dlv::FillProfileFromSurvey(p, mala.m_survey, [&](int t, float* out) { return mala.ReadTrace(t, out); },
                                   nullptr, nullptr);
    }
    std::fclose(f);
    return 0;
}
