// The SIR radar file (.dzt) by its own reader: every channel header, then
// the first and last scans of every channel.
#include "DztFile.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const std::string path = dlv::fuzz::ScratchFile(data, size, ".dzt");
    dlv::CDztFile dzt;
    if (!dzt.Open(path))
        return 0;
    std::vector<uint8_t> scan(size_t(dzt.m_nSamples) * size_t(dzt.m_nBits / 8));
    for (int c = 0; c < dzt.m_nChannels; ++c) {
        int channels = 0;
        int64_t scans = 0;
        dzt.ReadChannelHeader(c, &channels, &scans);
        for (int64_t s : {int64_t(0), int64_t(1), dzt.m_nScans - 1, dzt.m_nScans})
            dzt.ReadScan(c, s, scan.data(), scan.size());
    }
    return 0;
}
