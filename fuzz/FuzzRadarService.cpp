// The control unit's answers to the service and test commands, as the
// device reads them off a serial line: the first byte picks the command,
// the rest is everything the "unit" sends back (antenna identification,
// channel change, memory read-back). The module id, the second antenna
// query, the counters, GPS and the sensor commands are left out: each waits
// seconds between its tries by design, too slow for a fuzz run.
#include "FuzzSupport.h"
#include "FuzzLineRadar.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

using dlv::fuzz::LineRadar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CRadarDev::SetRequestSpacing(0);
    if (size < 2)
        return 0;
    dlv::fuzz::UnitLine line(data + 1, size - 1);
    if (!line.Ok())
        return 0;
    {
        LineRadar dev(line.DeviceFd());
        int err = 0, index = 0;
        const uint8_t pick = data[0];
        switch (pick % 3) {
        case 0: (void)dev.GetAntennaType(&index, &err); break;
        case 1: (void)dev.ChangeChannel(uint8_t(pick >> 2), &err); break;
        default: {
            // Memory read back against an image of 300 bytes.
            const std::vector<uint8_t> image(300, 0x5a);
            (void)dev.VerifyRomBlocks((pick >> 4) & 1 ? 1 : 3, int(image.size()), image.data(), &err);
            break;
        }
        }
    }
    return 0;
}
