// The serial NMEA stream of the GPS window: the bytes are cut into lines as
// the reader does (the first byte's bits stand for empty polls between
// chunks), and each line goes through the GGA parser and the readouts with
// both log kinds and the metres display.
#include "FuzzSupport.h"
#include "GpsNmea.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    dlv::NmeaLineAssembler lines;
    dlv::CGpsPosition pos;
    pos.m_bLogging = true;
    pos.m_bSecondLog = (pick & 1) != 0;
    pos.m_bMetres = (pick & 2) != 0;
    pos.SetLogExtension(pick & 4 ? "log" : "gps");
    dlv::GpsReadout r;
    const dlv::FileTime rx = 133000000000000000LL;
    for (size_t i = 1; i < size; ++i) {
        if ((pick & 0xF0) && i % (pick >> 4) == 0)
            for (int k = 0; k < 5; ++k)
                lines.Empty();
        if (!lines.Push(data[i], rx))
            continue;
        dlv::GgaFix g;
        (void)dlv::ParseGga(lines.Line(), g);
        (void)pos.SerialLine(lines.Line(), rx, r);
    }
    // The line as it stands at the end, also unended.
    (void)pos.SerialLine(std::string_view(reinterpret_cast<const char *>(data), size), rx, r);
    return 0;
}
