// The Ethernet link's datagrams as its receive thread hands them on: the
// first byte picks the link mode and the enabled channels, the second the
// extra offset bytes and the current channel; the rest is one datagram. The
// trace parse runs over it record by record in a buffer of the receive
// buffer's size, the answer parsers on a copy of exactly its size.
#include "FuzzSupport.h"
#include "PlbLink.h"
#include "PlbMessages.h"
#include "PlbNetwork.h"
#include "Pulsebridge.h"

#include <cstring>
#include <vector>

namespace {

void Ignore(RadarTraceRecord*) {}

const int kModes[] = {0, 1, 2, 3, 4, 5, 7, 12, 13, 15, 18, 20, 21, 25};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    static const bool ready = [] {
        PLBRInit(3, nullptr);
        plb::Link()->ring.Allocate(4);
        return true;
    }();
    (void)ready;
    if (size < 2 || size - 2 >= size_t(plb::kReceiveBuffer))
        return 0;
    plb::PlbLink& link = *plb::Link();
    link.mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    link.extraOffsetBytes = int(data[1] % 7) - 3;
    link.currentChannel = (data[1] >> 4) & 7;
    link.callback = Ignore;
    plb::SetChannelMask(data[0] & 0x80 ? 0xFFFF : 0x0005);

    const int n = int(size - 2);
    std::vector<uint8_t> buf(static_cast<size_t>(plb::kReceiveBuffer));
    std::memcpy(buf.data(), data + 2, size_t(n));
    for (int pos = 0; pos < n;) {
        const int r = plb::RecvRadarDataIn(buf.data() + pos, n - pos, plb::kReceiveBuffer - pos);
        if (r <= 0)
            break;
        pos += r;
    }
    std::vector<uint8_t> exact(data + 2, data + size);
    InitAnswerMessage(exact.data(), n);
    exact.assign(data + 2, data + size);
    ReInitAnswerMessage(exact.data(), n);
    exact.assign(data + 2, data + size);
    ParametersAnswerMessage(exact.data(), n);
    exact.assign(data + 2, data + size);
    FindFirstArrival(exact.data(), n);
    (void)plb::FindAnswer(exact.data(), n);
    RadarTraceRecord out;
    while (DlvReadData(&out) < 2) {
    }
    return 0;
}
