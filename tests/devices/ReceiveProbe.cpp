// Another copy of the program's radar side, as a process of its own: opens
// the serial port given, identifies the antenna and receives traces with
// command 9, writing each one's samples to a file.
//   receive_probe <device path> <samples> <traces> <output file>
#include "PortChooser.h"
#include "RadarDev.h"
#include "Settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 5)
        return 2;
    using namespace dlv;
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", argv[1]);
    // The emulator answers when the machine gets round to it.
    CSerPort::SetAnswerSlack(10000);
    CRadarDev dev;
    if (dev.Open() != 1)
        return 3;
    dev.LoadAllAntennas();
    int index = 0, err = 0;
    if (!dev.GetAntennaType(&index, &err))
        return 4;
    std::FILE *out = std::fopen(argv[4], "wb");
    if (!out)
        return 5;
    std::fprintf(out, "antenna %d\n", index);
    dev.m_nSamples = std::atoi(argv[2]);
    dev.m_nRange = 2;
    const int traces = std::atoi(argv[3]);
    for (int t = 0; t < traces; ++t) {
        bool ok = false;
        for (int attempt = 0; attempt < 5 && !ok; ++attempt)
            ok = dev.ReceiveTracesK9(9, &err);
        if (!ok)
            return 6;
        std::fprintf(out, "%d", dev.m_nPosition);
        for (int i = 0; i < dev.m_nSamples; ++i)
            std::fprintf(out, " %d", int(dev.m_fTrace[i]));
        std::fprintf(out, "\n");
    }
    dev.StopScan(nullptr);
    std::fclose(out);
    return 0;
}
