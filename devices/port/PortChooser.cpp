#include "PortChooser.h"

#include "Settings.h"
#include "StrFormat.h"

#include <atomic>

namespace dlv {

namespace {
std::atomic<IPortChooser *> g_chooser{nullptr};
}

PortChoice LoadPortChoice() {
    PortChoice c;
    c.kind = GetProfileInt(kCommSection, "SerialPortNumber", 3);
    c.programUdpPort = GetProfileInt(kCommSection, "ProgramUDPPort", 6767);
    c.radarUdpPort = GetProfileInt(kCommSection, "RadarUDPPort", 6768);
    c.radarIP = static_cast<uint32_t>(GetProfileInt(kCommSection, "RadarIPAddress", 0x0A0000C8));
    c.showTransport = GetProfileInt(kCommSection, "UDPdebugWindow", 0) != 0;
    c.radioModem = GetProfileInt(kCommSection, "RadModem", 0) != 0;
    c.blockLength = GetProfileInt(kCommSection, "BlockLength", 1);
    c.adapterAutoconfig = GetProfileInt(kCommSection, "AdapterAutoconfig", 0) != 0;
    c.adapterNum = GetProfileInt(kCommSection, "CurAdapterNum", 0);
    c.adapterIndex = static_cast<uint32_t>(GetProfileInt(kCommSection, "AdapterIndex", 0));
    return c;
}

void SetPortChooser(IPortChooser *chooser) {
    g_chooser.store(chooser);
}
IPortChooser *PortChooser() {
    return g_chooser.load();
}

std::string SerialDevicePath(int comNumber) {
    return GetProfileString(kCommSection, StrFormat("COM%dDevice", comNumber),
                            StrFormat("/dev/ttyS%d", comNumber - 1));
}

} // namespace dlv
