// The radar's trace answers as the device reads them off a serial line: the
// input is everything the "radar" sends back; its first byte picks the
// receive command and the sample count.
#include "FuzzSupport.h"
#include "FuzzLineRadar.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using dlv::fuzz::LineRadar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CRadarDev::SetRequestSpacing(0); // nothing to pace on a socket
    if (size < 2)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    // The whole answer is there at once; then the line goes quiet (end of file).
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
        const uint8_t pick = data[0];
        dev.m_nSamples = (pick >> 3) & 1 ? 512 : 132;
        int err = 0;
        switch (pick & 7) {
        case 0: (void)dev.ReceiveTraceK5(&err); break;
        case 1: (void)dev.ReceiveTracesK9(9, &err); break;
        case 2: (void)dev.ReceiveTracesK10(nullptr, nullptr, 1, 2, 1, 2, 2, &err); break;
        case 3: (void)dev.ReceiveMetalDetectorK43(&err); break;
        case 4: (void)dev.ReceiveTracesRT16(1, 1, 1, &err); break;
        default: {
            int counter = 0;
            const int values[10] = {};
            const uint8_t shifts[11 * 10] = {}; // the tables hold 11 entries a channel
            (void)dev.ReceiveTracesK35(0, 1 + (pick >> 4) % 9, &counter, values, shifts, shifts, &err);
            break;
        }
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
