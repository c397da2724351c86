// Sensors & Software surveys: the input is the .HD text (also read as a
// .GPS log), a NUL, then the .DT1 bytes; the survey goes into a profile.
#include "Dt1File.h"
#include "F4Profile.h"
#include "ForeignImport.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textSize = nul ? size_t(nul - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), textSize);
    const size_t rest = nul ? size - textSize - 1 : 0;
    std::FILE* f = fmemopen(rest ? const_cast<uint8_t*>(nul + 1) : const_cast<uint8_t*>(data), rest ? rest : 1, "rb");
    if (!f)
        return 0;
    dlv::CDt1File dt1;
    if (rest && dt1.Read(text, f)) {
        dt1.ReadGps(text);
        dlv::CF4Profile p(false);
        dlv::FillProfileFromSurvey(p, dt1.m_survey, [&](int t, float* out) { return dt1.ReadTrace(t, out); }, nullptr,
                                   nullptr);
    }
    std::fclose(f);
    return 0;
}
