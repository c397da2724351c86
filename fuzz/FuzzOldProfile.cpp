// The older profile file (.dat), then its gain and amplitude range.
#include "FuzzSupport.h"
#include "GPRProf.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const int fd = ::memfd_create("dat", 0);
    if (fd < 0)
        return 0;
    if (size == 0 || ::write(fd, data, size) == ssize_t(size)) {
        ::lseek(fd, 0, SEEK_SET);
        dlv::CGPRProf p(false);
        if (p.ReadProfile(fd)) {
            p.BuildDepthTable();
            p.UpdateAmplitudeRange();
        }
    }
    ::close(fd);
    return 0;
}
