/*
 * Reports a fixed version, hashes the library's own file and turns trace positions into a
 * distance. The three calls share no state and can come in any order. The digest call finds its
 * file by looking up the address of its own function, so it hashes whatever file the loader
 * mapped.
 */
#include "Gaugekit.h"

#include <nettle/md5.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

GAUGEKIT_API int MU_GetFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) {
    if (!major || !minor || !build || !revision)
        return 0;
    *major = 1;
    *minor = 0;
    *build = 0;
    *revision = 0;
    return 1;
}

GAUGEKIT_API int MU_GetMD5(uint8_t* digest, int* length, int64_t* fileSize) {
    if (!digest || !length || *length < MD5_DIGEST_SIZE)
        return EINVAL;
    // The file this code was loaded from.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&MU_GetMD5), &info) || !info.dli_fname)
        return ENOENT;
    std::FILE* f = std::fopen(info.dli_fname, "rb");
    if (!f)
        return errno ? errno : ENOENT;
    md5_ctx ctx;
    md5_init(&ctx);
    std::vector<uint8_t> buf(1 << 16);
    int64_t size = 0;
    size_t got = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        md5_update(&ctx, got, buf.data());
        size += int64_t(got);
    }
    // A read of zero bytes means either end of file or an error, and the stream must be asked
    // before fclose ends it. On failure digest, length and fileSize stay as the caller left them.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        return EIO;
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    *length = MD5_DIGEST_SIZE;
    if (fileSize)
        *fileSize = size;
    return 0;
}

GAUGEKIT_API float MU_GetDist(float timeRangeNs, float permittivity, float antennaBase, int sampleCount,
                              float referencePosition, float reflectionPosition, int* aux) {
    if (aux)
        *aux = 0;
    if (sampleCount <= 0 || timeRangeNs <= 0 || permittivity <= 0)
        return 0;
    // With 100 ns over 500 samples, positions 50 samples apart give 10 ns; at permittivity 9 the
    // path is about 0.999 m, and a 60 mm base leaves about 0.499 m.
    const double ns = double(reflectionPosition - referencePosition) * timeRangeNs / sampleCount;
    const double path = 0.299792458 / std::sqrt(double(permittivity)) * ns; // metres, there and back
    const double half = path / 2, base = antennaBase / 2000.0;
    return half > base ? float(std::sqrt(half * half - base * base)) : 0.0f;
}
