/*
 * Carries a port choice into the Ethernet dialog and back, and stores a choice in the settings.
 * Choose changes the choice only after OK and saves nothing in the profile itself; SavePortChoice
 * is a separate step for the caller.
 */
#include "EthernetPortChooser.h"

#include "CEthernetProp.h"
#include "Settings.h"
#include "StrFormat.h"

#include <arpa/inet.h>

namespace dlv {

bool CEthernetPortChooser::Choose(PortChoice& c) {
    if (c.kind != 3)
        return false;
    CEthernetProp d(m_pParent);
    d.m_radarPort = c.radarUdpPort;
    d.m_programPort = c.programUdpPort;
    d.m_radarAddress = htonl(c.radarIP);
    d.m_debugWindow = c.showTransport;
    d.m_blockSize = c.blockLength;
    d.m_radioModem = c.radioModem;
    d.m_autoConfigure = c.adapterAutoconfig;
    d.m_adapterIndex = c.adapterNum;
    // Needs the fields above, since it fills the controls from them.
    d.OnInitDialog();
    if (d.exec() != QDialog::Accepted)
        return false;
    c.radarUdpPort = d.m_radarPort;
    c.programUdpPort = d.m_programPort;
    c.radarIP = ntohl(d.m_radarAddress);
    c.showTransport = d.m_debugWindow;
    c.blockLength = d.m_blockSize;
    c.radioModem = d.m_radioModem;
    c.adapterAutoconfig = d.m_autoConfigure;
    c.adapterNum = d.m_adapterIndex;
    // The interface index identifies the adapter to the system, while adapterNum is only its
    // position in the dialog's list.
    c.adapterIndex = uint32_t(d.m_adapterInterface);
    return true;
}

void SavePortChoice(const PortChoice& c) {
    WriteProfileInt(kCommSection, "SerialPortNumber", c.kind);
    WriteProfileInt(kCommSection, "ProgramUDPPort", c.programUdpPort);
    WriteProfileInt(kCommSection, "RadarUDPPort", c.radarUdpPort);
    WriteProfileInt(kCommSection, "RadarIPAddress", int(c.radarIP));
    WriteProfileInt(kCommSection, "UDPdebugWindow", c.showTransport);
    WriteProfileInt(kCommSection, "RadModem", c.radioModem);
    WriteProfileInt(kCommSection, "BlockLength", c.blockLength);
    WriteProfileInt(kCommSection, "AdapterAutoconfig", c.adapterAutoconfig);
    WriteProfileInt(kCommSection, "CurAdapterNum", c.adapterNum);
    WriteProfileInt(kCommSection, "AdapterIndex", int(c.adapterIndex));
    // A device name is written only for a kind with a COM number, under a key such as
    // "COM2Device"; an empty name leaves the stored one alone.
    if (const int com = ComNumberOfKind(c.kind); com && !c.device.empty())
        WriteProfileString(kCommSection, StrFormat("COM%dDevice", com), c.device);
}

} // namespace dlv
