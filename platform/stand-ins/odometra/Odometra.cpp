// Odometra stand-in. Linux has no driver for the maker's USB odometer, so
// the odometer is a file or character device named by DLV_ODOMETER whose
// first line holds the counter (a test, or a small bridge program, writes it).
#include <cstdio>
#include <cstdlib>

#define ODOMETRA_API extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kFound = 0;
constexpr int kNoDevice = 1;
constexpr int kPortClosed = 2;
} // namespace

ODOMETRA_API int getSensorCount(int *count) {
    if (count)
        *count = 0;
    const char *path = std::getenv("DLV_ODOMETER");
    if (!path || !*path)
        return kNoDevice;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return kPortClosed;
    long v = 0;
    const bool ok = std::fscanf(f, "%ld", &v) == 1;
    std::fclose(f);
    if (ok && count)
        *count = int(v);
    return ok ? kFound : kPortClosed;
}
