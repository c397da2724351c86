// Project containers as the document unpacks them: every item of the
// archive extracted under its own name into a fresh folder, which is then
// cleared. Nothing may land outside that folder.
#include "FuzzSupport.h"
#include "WorkFolder.h"
#include "ZipLayer.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".gprx");
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp ? tmp : "/tmp") + "/gprx-unpack." + std::to_string(::getpid()) + "/";
    dlv::ClearFolder(folder);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (dlv::HZIP h = dlv::ZipOpenForRead(fd, nullptr)) {
        dlv::ZipItemInfo count;
        dlv::ZipGetItem(h, -1, &count);
        dlv::ZipSetBaseDir(h, folder);
        for (int i = 0; i < count.index && i < 64; ++i) {
            dlv::ZipItemInfo info;
            if (dlv::ZipGetItem(h, i, &info) == dlv::ZR_OK)
                dlv::ZipUnzipItem(h, i, info.name);
        }
        dlv::ZipCloseReader(h);
    }
    if (fd >= 0)
        ::close(fd);
    dlv::ClearFolder(folder);
    return 0;
}
