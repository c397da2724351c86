#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dlv::fuzz {

void Quiet() {
    static QuietSink sink;
    SetMessageSink(&sink);
}

std::string ScratchFile(const uint8_t* data, size_t size, const char* ext) {
    const char* dir = std::getenv("TMPDIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/dlv-fuzz-" + std::to_string(::getpid()) + ext;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

} // namespace dlv::fuzz
