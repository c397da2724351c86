#pragma once
// The link choice that the port chooser dialog loads from the settings and
// hands back to the port when the user confirms it.
#include "FileUtil.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

inline constexpr const char *kCommSection = "Communication settings";

struct PortChoice {
    int kind = 3;                  // "SerialPortNumber"
    uint32_t radarIP = 0x0A0000C8; // 10.0.0.200, first octet in the top byte
    int radarUdpPort = 6768;       // host byte order
    int programUdpPort = 6767;
    bool showTransport = false; // "UDPdebugWindow"
    bool radioModem = false;    // "RadModem"
    int blockLength = 1;
    bool adapterAutoconfig = false;
    int adapterNum = 0;
    uint32_t adapterIndex = 0;
    // The device of the serial kinds (COM1, COM2, COM3), kept beside the number.
    std::string device;
};

// What the chooser's constructor reads from "Communication settings".
PortChoice LoadPortChoice();

// The modal chooser. Choose may change the choice; false is Cancel.
class IPortChooser {
public:
    virtual ~IPortChooser() = default;
    virtual bool Choose(PortChoice &choice) = 0;
};

// The chooser the GUI installs (not owned); without one the chooser answers
// Cancel, so an open that needs it ends in simulation.
void SetPortChooser(IPortChooser *chooser);
IPortChooser *PortChooser();

// The device path of a serial port name ("COM1:"): the setting "COM1Device"
// of "Communication settings", by default /dev/ttyS0 for COM1, /dev/ttyS1
// for COM2 and /dev/ttyS2 for COM3.
std::string SerialDevicePath(int comNumber);
// The COM number of a serial link kind (1, 2 or 3), 0 for the others.
int ComNumberOfKind(int kind);

// A serial device of this machine, as the chooser lists it.
struct SerialDevice {
    std::string path; // /dev/ttyUSB0, /dev/serial/by-id/...
    std::string name; // readable: "USB: FTDI FT232R (/dev/ttyUSB0)"
};
// /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* and the stable /dev/serial/by-id
// names; devRoot stands for /dev in tests.
std::vector<SerialDevice> ListSerialDevices(const std::string &devRoot = "/dev");

// Why a serial device cannot be opened, as the operator reads it.
std::string SerialOpenErrorText(const std::string &path, int err);

// Gives up the exclusive hold of a serial device and closes it: the hold
// outlives the descriptor while anyone else keeps the device open, and would
// refuse this program's next open of it.
void CloseSerialDevice(int fd);

// The title of the device windows' error boxes, in the interface language.
std::string ErrorCaption();

} // namespace dlv
