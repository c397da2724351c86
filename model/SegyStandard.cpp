// The standard SEG-Y writer.
#include "SegyStandard.h"

#include "AtomicFile.h"
#include "NumText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace dlv {

namespace {

// Saturates to the signed 16-bit range instead of wrapping, then stores the high byte first
// whatever the machine's own order. A scalar of -1000 becomes 0xFC18, written as FC 18.
void Be16(uint8_t* p, int v) {
    const uint16_t u = uint16_t(int16_t(std::clamp(v, -32768, 32767)));
    p[0] = uint8_t(u >> 8);
    p[1] = uint8_t(u);
}
// Takes 64 bits so that coordinates and heights worked out by llround are clamped here, before the
// narrowing, and not cut by the caller.
void Be32(uint8_t* p, int64_t v) {
    const uint32_t u = uint32_t(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    p[0] = uint8_t(u >> 24);
    p[1] = uint8_t(u >> 16);
    p[2] = uint8_t(u >> 8);
    p[3] = uint8_t(u);
}
// The memcpy takes the float's bit pattern without converting its value; 1.0f is 0x3F800000 and
// goes out as 3F 80 00 00.
void BeFloat(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    p[0] = uint8_t(u >> 24);
    p[1] = uint8_t(u >> 16);
    p[2] = uint8_t(u >> 8);
    p[3] = uint8_t(u);
}

// The interval in picoseconds (the GPR time axis in the microsecond field).
// The time range spans the stored trace length, not the samples in use.
// Readers take the field as signed: it stays at most 32767, and the text
// header says the value written.
int IntervalPs(const CF4Profile& p) {
    // A profile without a stored stride falls back to its sample count.
    const int stride = p.m_nStride > 0 ? p.m_nStride : p.m_header.nSamples;
    // Stops a division by zero and keeps the interval field from ever being 0.
    if (stride < 1 || p.m_header.nTimeRange < 1)
        return 1;
    // 100 ns over 512 samples is 195.3, written as 195 ps; 1000 ns over 16 samples would be 62500
    // and is held at 32767.
    return std::clamp(int(std::lround(1000.0 * p.m_header.nTimeRange / stride)), 1, 32767);
}

} // namespace

unsigned char AsciiToEbcdic(unsigned char c) {
    // Code page 037 for 0x20..0x7E.
    static const unsigned char table[95] = {
        0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61, // ' '../
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, // 0..?
        0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, // @..O
        0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D, // P.._
        0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, // `..o
        0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1,       // p..~
    };
    // The range test keeps the index within the 95 entries; everything outside it, control
    // characters included, becomes the EBCDIC blank 0x40. 'A' (0x41) is entry 33, 0xC1.
    return c >= 0x20 && c <= 0x7E ? table[c - 0x20] : 0x40;
}

// Builds the cards in ASCII; WriteStandardSegy turns them into EBCDIC byte by byte, so the length
// must already be exact here.
std::string StandardSegyText(const CF4Profile& p, const std::string& title) {
    const F4ProfileHeader& h = p.m_header;
    std::string name;
    // Each byte outside ASCII becomes one underscore, so a letter of two UTF-8 bytes gives two.
    // Doing this before the cut to 60 characters means the cut cannot split a letter.
    for (char c : title)
        name.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '_');
    const int ps = IntervalPs(p);
    // These fill the cards from the first on. The antenna name is read with a bound because it may
    // fill its array with no terminating zero.
    const std::string lines[] = {
        "GPR PROFILE " + name.substr(0, 60),
        "ANTENNA " + std::string(h.szAntenna, strnlen(h.szAntenna, sizeof h.szAntenna)),
        "TRACES " + std::to_string(h.nTraces) + "  SAMPLES " + std::to_string(h.nSamples) + "  TIME WINDOW " +
            std::to_string(h.nTimeRange) + " NS",
        "SAMPLE INTERVAL " + std::to_string(ps) + " PS: TIMES IN NS ARE WRITTEN AS US/1000",
        "SAMPLES IEEE FLOAT (FORMAT 5), BIG-ENDIAN",
        (h.dwFlags & F4F_GEOREF) ? std::string("COORDINATES LON/LAT IN ARC SECONDS, SCALAR -100")
                                 : std::string("X IS THE POSITION ALONG THE LINE IN M, SCALAR -1000"),
        "ELEVATIONS AND OFFSET (ANTENNA SEPARATION) IN M, SCALAR -1000",
    };
    std::string text(3200, ' ');
    for (int i = 0; i < 40; ++i) {
        char head[8];
        // The card number takes four characters ("C 1 ", "C12 "), which leaves 76 for the text.
        std::snprintf(head, sizeof head, "C%2d ", i + 1);
        std::string card = head;
        if (i < int(std::size(lines)))
            card += lines[i];
        else if (i == 38)
            card += "SEG Y REV1";
        else if (i == 39)
            card += "END TEXTUAL HEADER";
        // Pads a short card and cuts a long one. Each replace below then swaps 80 characters for
        // 80, and the text stays at 3200.
        card.resize(80, ' ');
        // The title has lost its non-ASCII bytes by now, but the antenna name has not; such bytes
        // and control characters become blanks.
        for (char& c : card)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = ' ';
        text.replace(size_t(i) * 80, 80, card);
    }
    return text;
}

// Checks the counts before the file is opened, then writes the text header, the binary header and
// one block per trace in that order. The destination changes only at Commit.
bool WriteStandardSegy(CF4Profile& p, const std::string& path, const std::string& title, int* err) {
    const F4ProfileHeader& h = p.m_header;
    // The loop indexes m_pTraceHeaders, so a header count larger than that vector must not set its
    // length.
    const int traces = std::min<int>(h.nTraces, int(p.m_pTraceHeaders.size()));
    const int samples = h.nSamples;
    if (traces < 1 || samples < 1 || samples > 65535) {
        if (err)
            *err = EINVAL;
        return false;
    }
    const int ps = IntervalPs(p);
    CAtomicFile f;
    if (!f.Open(path, err))
        return false;
    try {
        std::string text = StandardSegyText(p, title);
        for (char& c : text)
            c = char(AsciiToEbcdic(static_cast<unsigned char>(c)));
        f.Write(text.data(), text.size());

        // Starts as zeros, so fields not set below are written as 0. Offsets count from the start
        // of this block: offset 16 is byte 3217 of the file, counted from 1.
        uint8_t bin[400] = {};
        Be32(bin + 0, 1);           // job
        Be32(bin + 4, 1);           // line
        Be32(bin + 8, 1);           // reel
        Be16(bin + 12, 1);          // traces per ensemble
        Be16(bin + 16, ps);         // interval
        Be16(bin + 18, ps);
        Be16(bin + 20, samples);
        Be16(bin + 22, samples);
        Be16(bin + 24, 5);          // IEEE float
        Be16(bin + 26, 1);          // fold
        Be16(bin + 28, 1);          // sorting: as recorded
        Be16(bin + 54, 1);          // metres
        Be16(bin + 300, 0x0100);    // revision 1.0
        Be16(bin + 302, 1);         // fixed trace length
        Be16(bin + 304, 0);         // no extended textual headers
        f.Write(bin, sizeof bin);

        const bool geo = (h.dwFlags & F4F_GEOREF) != 0;
        // Room for the longer of the stored trace and the samples in use; only the first nSamples
        // values are written out.
        std::vector<float> trace(size_t(std::max(p.m_nStride, samples)));
        // One trace's block, 240 header bytes and 4 per sample: 2288 bytes for 512 samples.
        std::vector<uint8_t> out(240 + size_t(samples) * 4);
        for (int t = 0; t < traces; ++t) {
            const F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
            // The buffer is reused, so it is cleared for each trace; header fields not set below
            // are then 0.
            std::fill(out.begin(), out.end(), 0);
            uint8_t* th240 = out.data();
            Be32(th240 + 0, t + 1);   // sequence in line
            Be32(th240 + 4, t + 1);   // sequence in file
            Be32(th240 + 8, 1);       // field record
            Be32(th240 + 12, t + 1);  // trace in the record
            Be32(th240 + 20, t + 1);  // ensemble (CDP)
            Be32(th240 + 24, 1);
            Be16(th240 + 28, 1);      // seismic data
            Be16(th240 + 34, 1);      // production
            // Without georeference the position goes out as it is, and the scalar -1000 tells
            // readers to divide: 12345 reads as 12.345 m.
            int64_t x = th.nPosition, y = 0;
            int units = 1;
            if (geo) {
                double lat = 0, lon = 0;
                p.GetTraceLatLon(t, &lat, &lon);
                // Degrees to hundredths of an arc second: 37.5 degrees is 135000 seconds, stored
                // as 13500000, and the scalar -100 undoes the factor. Unit code 2 marks arc
                // seconds, 1 a length.
                x = std::llround(lon * 3600 * 100);
                y = std::llround(lat * 3600 * 100);
                units = 2;
            }
            // The reference height is added only on georeferenced lines; on others the elevation
            // is the trace's own height alone.
            const int64_t elevation = std::llround((geo ? h.dRefHeight : 0.0) + th.nHeight);
            Be32(th240 + 36, h.nAntennaBase); // offset: the antenna separation, mm
            Be32(th240 + 40, elevation); // receiver group elevation
            Be32(th240 + 44, elevation); // surface elevation at source
            Be16(th240 + 68, -1000);     // elevations in mm
            Be16(th240 + 70, geo ? -100 : -1000);
            Be32(th240 + 72, x);
            Be32(th240 + 76, y);
            Be32(th240 + 80, x);
            Be32(th240 + 84, y);
            Be16(th240 + 88, units);
            Be16(th240 + 114, samples);
            Be16(th240 + 116, ps);
            Be32(th240 + 180, x);       // ensemble X, Y
            Be32(th240 + 184, y);
            // One inline of crosslines 1..n: readers that sort by these see a 2D line.
            Be32(th240 + 188, 1);
            Be32(th240 + 192, t + 1);
            // Cleared so that a sample ReadTrace leaves unset goes out as 0 and not as the
            // previous trace's value.
            std::fill(trace.begin(), trace.end(), 0.0f);
            p.ReadTrace(trace.data(), t);
            for (int k = 0; k < samples; ++k)
                BeFloat(out.data() + 240 + size_t(k) * 4, trace[size_t(k)]);
            f.Write(out.data(), out.size());
        }
    } catch (const CFileException& e) {
        // Write failures arrive here as exceptions from any of the three writes; the unfinished
        // output is given up and the error number handed on.
        if (err)
            *err = e.Error();
        f.Abort();
        return false;
    }
    if (!f.Commit()) {
        if (err)
            *err = -1; // Commit has told the user
        return false;
    }
    return true;
}

} // namespace dlv
