// Fuzz entry for the answer parsers: the first byte picks the link mode and
// the enabled channels, the second the extra offset bytes and the current
// channel; the rest is one received datagram, held in a buffer of exactly
// its size so that any read past it is caught.
#include "PlbLink.h"
#include "Pulsebridge.h"

#include <cstdint>
#include <vector>

namespace {

void Ignore(RadarTraceRecord*) {}

const int kModes[] = {0, 1, 2, 3, 4, 5, 7, 12, 13, 15, 18, 20, 21, 25};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        PLBRInit(3, nullptr);
        plb::Link()->ring.Allocate(4);
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    plb::PlbLink& link = *plb::Link();
    link.mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    link.extraOffsetBytes = int(data[1] % 7) - 3;
    link.currentChannel = (data[1] >> 4) & 7;
    link.callback = Ignore;
    plb::SetChannelMask(data[0] & 0x80 ? 0xFFFF : 0x0005);

    const std::vector<uint8_t> input(data + 2, data + size);
    const int n = int(input.size());
    std::vector<uint8_t> buf = input;
    RecvRadarData(buf.data(), n);
    buf = input;
    InitAnswerMessage(buf.data(), n);
    ReInitAnswerMessage(buf.data(), n);
    ParametersAnswerMessage(buf.data(), n);
    FindFirstArrival(buf.data(), n);
    // Drain the ring so that appends keep being exercised.
    RadarTraceRecord out;
    while (DlvReadData(&out) < 2) {
    }
    return 0;
}
