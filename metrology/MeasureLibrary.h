#pragma once
// The integrity check of the measurement library Gaugekit: its digest and
// file size, as the library reports them, against the values the program
// keeps (those of the library built with it).
#include <cstdint>
#include <string>

namespace dlv::metrology {

extern const char* const kGaugekitDigest;
extern const long long kGaugekitSize;

// Each byte as two upper-case hexadecimal digits, the low nibble's first.
std::string DigestText(const uint8_t* digest, int length);

struct MeasureLibraryReport {
    bool loaded = false;
    int error = 0; // of MU_GetMD5; 0 on success
    std::string digest;
    int length = 0;
    long long size = 0;
    bool matches = false;
};
// Loads libGaugekit.so from the program folder and asks it for its digest.
MeasureLibraryReport ReadMeasureLibrary();
// True when the library answers and its digest and size are the kept ones.
bool CheckMeasureLibrary();

} // namespace dlv::metrology
