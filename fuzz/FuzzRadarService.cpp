// The control unit's answers to the service and test commands, as the
// device reads them off a serial line: the first byte picks the command,
// the rest is everything the "unit" sends back (antenna identification,
// module id, counters, GPS, sensors, channel change, memory read-back).
#include "FuzzSupport.h"
#include "GpsFix.h"
#include "RadarDev.h"

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

class LineRadar : public dlv::CRadarDev {
public:
    explicit LineRadar(int fd) {
        m_hPort = fd;
        m_nKind = dlv::kLinkCom1;
    }
    ~LineRadar() { m_hPort = -1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CRadarDev::SetRequestSpacing(0);
    if (size < 2)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    size_t off = 1;
    while (off < size) {
        const ssize_t k = ::write(fds[1], data + off, size - off);
        if (k <= 0)
            break;
        off += size_t(k);
    }
    ::shutdown(fds[1], SHUT_WR);
    {
        LineRadar dev(fds[0]);
        int err = 0, index = 0;
        int16_t a = 0, b = 0, c = 0;
        const uint8_t pick = data[0];
        switch (pick % 9) {
        case 0: (void)dev.GetAntennaType(&index, &err); break;
        case 1: (void)dev.GetAntennaType27(&index, &err); break;
        case 2: (void)dev.ReadModuleId(&err); break;
        case 3: (void)dev.ReadCounters(uint8_t(pick >> 4), &a, &b, &c, &err); break;
        case 4: {
            dlv::GPSFix fix{};
            (void)dev.ReadGPSK37(uint8_t(pick >> 4), &err, &fix);
            break;
        }
        case 5: (void)dev.SetActiveSensorK38(1, 2, &a, &err); break;
        case 6: (void)dev.PollSensorK39(1, 2, (pick >> 4) & 1, &a, &err); break;
        case 7: (void)dev.ChangeChannel(uint8_t(pick >> 4), &err); break;
        default: {
            // Memory read back against an image of 300 bytes.
            const std::vector<uint8_t> image(300, 0x5a);
            (void)dev.VerifyRomBlocks((pick >> 4) & 1 ? 1 : 3, int(image.size()), image.data(), &err);
            break;
        }
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
