/*
 * Turns the stored link settings into a PortChoice, finds the serial devices that can be offered
 * for it, and words the errors of opening them. LoadPortChoice maps the link kind to a COM number
 * and from there to a device path. ListSerialDevices scans a device directory and uses sysfs to
 * drop dead ports and name USB adapters. The installed chooser is the only state kept here.
 */
#include "PortChooser.h"

#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace dlv {

namespace {
// Atomic for the pointer alone: whoever installs a chooser must keep it alive while callers may
// still use it.
std::atomic<IPortChooser *> g_chooser{nullptr};
}

PortChoice LoadPortChoice() {
    PortChoice c;
    c.kind = GetProfileInt(kCommSection, "SerialPortNumber", 3);
    c.programUdpPort = GetProfileInt(kCommSection, "ProgramUDPPort", 6767);
    c.radarUdpPort = GetProfileInt(kCommSection, "RadarUDPPort", 6768);
    // The cast keeps all 32 bits, so an address stored as a negative int comes back whole:
    // -1062731775 becomes 0xC0A80001, which is 192.168.0.1.
    c.radarIP = static_cast<uint32_t>(GetProfileInt(kCommSection, "RadarIPAddress", 0x0A0000C8));
    c.showTransport = GetProfileInt(kCommSection, "UDPdebugWindow", 0) != 0;
    c.radioModem = GetProfileInt(kCommSection, "RadModem", 0) != 0;
    c.blockLength = GetProfileInt(kCommSection, "BlockLength", 1);
    c.adapterAutoconfig = GetProfileInt(kCommSection, "AdapterAutoconfig", 0) != 0;
    c.adapterNum = GetProfileInt(kCommSection, "CurAdapterNum", 0);
    c.adapterIndex = static_cast<uint32_t>(GetProfileInt(kCommSection, "AdapterIndex", 0));
    // Kinds without a COM number leave the device path empty.
    if (const int com = ComNumberOfKind(c.kind))
        c.device = SerialDevicePath(com);
    return c;
}

void SetPortChooser(IPortChooser *chooser) {
    g_chooser.store(chooser);
}
IPortChooser *PortChooser() {
    return g_chooser.load();
}

std::string SerialDevicePath(int comNumber) {
    // For COM2 this reads "COM2Device" and falls back to /dev/ttyS1, since the kernel counts its
    // ports from 0.
    return GetProfileString(kCommSection, StrFormat("COM%dDevice", comNumber),
                            StrFormat("/dev/ttyS%d", comNumber - 1));
}

// Kinds and COM numbers differ: kind 4 is COM3, while kind 3, the default setting, is no serial
// link and gives 0.
int ComNumberOfKind(int kind) {
    switch (kind) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

namespace {

namespace fs = std::filesystem;

// A file that is missing or unreadable gives an empty string, which the callers take as "no
// information".
std::string ReadLineOf(const fs::path &p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// A ttyS port that the kernel made but no UART stands behind answers with
// type 0 ("unknown") in sysfs; those are left out, as a user cannot use them.
bool RealUart(const std::string &devRoot, const std::string &name) {
    // Sysfs describes the real machine and says nothing about the entries of another root.
    if (devRoot != "/dev")
        return true;
    const fs::path type = fs::path("/sys/class/tty") / name / "type";
    std::error_code ec;
    // Without a type file there is no proof against the port, so it stays listed.
    if (!fs::exists(type, ec))
        return true;
    return ReadLineOf(type) != "0";
}

// The maker and product of a USB serial adapter, from sysfs.
std::string UsbProduct(const std::string &name) {
    std::error_code ec;
    // Resolves the link to the physical device directory and climbs from there, at most four
    // levels, because the product file belongs to the USB device above the tty's own node. If
    // resolving fails, the loop is skipped and the name is empty.
    fs::path dev = fs::canonical(fs::path("/sys/class/tty") / name / "device", ec);
    for (int up = 0; !ec && up < 4 && !dev.empty(); ++up, dev = dev.parent_path()) {
        const std::string product = ReadLineOf(dev / "product");
        if (!product.empty()) {
            const std::string maker = ReadLineOf(dev / "manufacturer");
            return maker.empty() ? product : maker + " " + product;
        }
    }
    return {};
}

} // namespace

std::vector<SerialDevice> ListSerialDevices(const std::string &devRoot) {
    std::vector<SerialDevice> out;
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code passed, a directory that cannot be opened gives an empty loop instead of
    // an exception.
    for (const auto &e : fs::directory_iterator(devRoot, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("ttyS", 0) == 0 || n.rfind("ttyUSB", 0) == 0 || n.rfind("ttyACM", 0) == 0)
            names.push_back(n);
    }
    // The built-in ports first, then the USB adapters; ttyS10 after ttyS9.
    const auto key = [](const std::string &n) {
        // Names sort by kind, then by number as an integer: ttyUSB10 gives (1, 10). A name without
        // digits gets -1 and leads its kind.
        const int kind = n.rfind("ttyS", 0) == 0 ? 0 : n.rfind("ttyUSB", 0) == 0 ? 1 : 2;
        const size_t digits = n.find_first_of("0123456789");
        return std::make_pair(kind, digits == std::string::npos ? -1 : std::atoi(n.c_str() + digits));
    };
    std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) { return key(a) < key(b); });
    for (const std::string &n : names) {
        if (n.rfind("ttyS", 0) == 0 && !RealUart(devRoot, n))
            continue;
        const std::string path = devRoot + "/" + n;
        std::string name;
        if (n.rfind("ttyS", 0) == 0) {
            // Skips the four letters of "ttyS" and adds 1, so ttyS0 is shown as number 1, in line
            // with SerialDevicePath.
            name = StrFormat(LoadString(72270).c_str(), path.c_str(), std::atoi(n.c_str() + 4) + 1);
        } else {
            const std::string product = devRoot == "/dev" ? UsbProduct(n) : std::string();
            name = (product.empty() ? LoadString(72271) : "USB: " + product) + " (" + path + ")";
        }
        out.push_back({path, name});
    }
    // The by-id names survive re-plugging into another socket.
    std::vector<SerialDevice> byId;
    for (const auto &e : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", ec)) {
        // A dangling link is still listed, only without its target. Its own error code keeps this
        // failure apart from the directory scan.
        std::error_code ec2;
        const fs::path target = fs::canonical(e.path(), ec2);
        byId.push_back({e.path().string(), e.path().filename().string() +
                                               (ec2 ? std::string() : " (" + target.string() + ")")});
    }
    // Directory order is unspecified; sorting keeps the list the same from one call to the next.
    std::sort(byId.begin(), byId.end(), [](const SerialDevice &a, const SerialDevice &b) { return a.path < b.path; });
    out.insert(out.end(), byId.begin(), byId.end());
    return out;
}

std::string ErrorCaption() { return LoadString(72800); }

void CloseSerialDevice(int fd) {
    // A negative descriptor is ignored, so a failed open may be passed in. The hold is given up
    // first because the ioctl needs the descriptor still open.
    if (fd < 0)
        return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

std::string SerialOpenErrorText(const std::string &path, int err) {
    // Starts with the path and the system's text; the known groups of errors add a hint, while
    // other errors keep the plain text.
    std::string t = StrFormat(LoadString(72272).c_str(), path.c_str(), ErrnoText(err).c_str());
    if (err == EACCES || err == EPERM)
        t += LoadString(72273);
    else if (err == ENOENT || err == ENODEV || err == ENXIO)
        t += LoadString(72274);
    else if (err == EBUSY || err == EWOULDBLOCK)
        t += LoadString(72275);
    return t;
}

} // namespace dlv
