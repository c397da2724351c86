/*
 * Asks the loaded library for its own digest and size and compares both with the kept values; any
 * failure on the way leaves matches false.
 */
#include "MeasureLibrary.h"

#include "ProgramLibrary.h"

namespace dlv::metrology {

std::string DigestText(const uint8_t* digest, int length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < length; ++i) {
        // Low nibble first: the byte 0x3A becomes "A3".
        s += hex[digest[i] & 0xF];
        s += hex[digest[i] >> 4];
    }
    return s;
}

MeasureLibraryReport ReadMeasureLibrary() {
    MeasureLibraryReport r;
    void* lib = LoadProgramLibrary("Gaugekit");
    if (!lib)
        return r;
    using GetMD5 = int (*)(uint8_t*, int*, int64_t*);
    auto md5 = reinterpret_cast<GetMD5>(LibrarySymbol(lib, "MU_GetMD5"));
    if (md5) {
        r.loaded = true;
        uint8_t digest[40] = {};
        // Passed in as the buffer's capacity and read back as the digest's length, hence the range
        // check before the bytes are used.
        int length = 40;
        int64_t size = 0;
        r.error = md5(digest, &length, &size);
        if (r.error == 0 && length > 0 && length <= 40) {
            r.digest = DigestText(digest, length);
            r.length = length;
            r.size = size;
            r.matches = r.digest == kGaugekitDigest && r.size == kGaugekitSize;
        }
    }
    FreeProgramLibrary(lib);
    return r;
}

bool CheckMeasureLibrary() { return ReadMeasureLibrary().matches; }

} // namespace dlv::metrology
