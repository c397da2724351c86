// The block shared between program instances: another process may leave any
// bytes in it; the window number and the handed-over path are read back.
#include "FuzzSupport.h"
#include "InstanceBlock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    static const std::string name = "/dlv-fuzz-block-" + std::to_string(::getpid());
    static dlv::InstanceBlock block;
    static uint8_t* raw = [] {
        block.Create(name);
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0600);
        void* p = fd >= 0 ? ::mmap(nullptr, dlv::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (fd >= 0)
            ::close(fd);
        // The name goes at once: the mapping stays for the run.
        dlv::InstanceBlock::Remove(name);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }();
    if (!raw || !block.IsOpen())
        return 0;
    std::memset(raw, 0, dlv::kBlockSize);
    std::memcpy(raw, data, std::min<size_t>(size, dlv::kBlockSize));
    block.ReadWindow();
    block.ReadPath();
    return 0;
}
