/*
 * Turns what a radar device object holds about its modules into an ordered list of menu records.
 * The control unit comes first, then simple sensors with default values, then the smart sensor,
 * GPS and antenna unit where their conditions hold. Numbers are mostly read from raw module bytes
 * as 16-bit words. The two functions at the end keep one shared list and one shared active-sensor
 * record, which the builder itself does not touch.
 */
#include "SensorDevices.h"

#include "Codepage.h"
#include "RadarDev.h"
#include "Settings.h"


namespace dlv {

using namespace rigpanel;

namespace {

// Low byte first: bytes 0x34, 0x12 at 2i and 2i+1 give 0x1234. The result runs from 0 to 65535,
// and the caller must keep i inside the record.
int32_t WordSensorDevices(const uint8_t *rec, int i) { return rec[2 * i] | rec[2 * i + 1] << 8; }

void PutUtf8(char16_t (&field)[kTextUnits], const std::string &text) {
    const std::u16string u = Utf8ToUtf16(text);
    PutText(field, u.c_str());
}

} // namespace

std::vector<DeviceMenuRecord> BuildRadarDeviceList(const CRadarDev &dev) {
    std::vector<DeviceMenuRecord> list;
    if (dev.m_strUnitIdent.empty())
        return list;
    const uint8_t *unit = dev.m_Modules[0];
    // The control unit's module words 1, 5, 6, 7 and 8; the fourth is its flag word.
    DeviceMenuRecord cu = BlankRecord(kControlUnit);
    cu.controlUnit.reserved4 = WordSensorDevices(unit, 0);
    cu.controlUnit.generationFlags = WordSensorDevices(unit, 4);
    cu.controlUnit.points = WordSensorDevices(unit, 5);
    cu.controlUnit.attached = WordSensorDevices(unit, 6);
    cu.controlUnit.reserved20 = WordSensorDevices(unit, 7);
    PutUtf8(cu.controlUnit.firmware, dev.m_strUnitIdent);
    list.push_back(cu);
    const int32_t defaults[5][2] = {{500, 36}, {215, 32}, {480, 32}, {160, 20}, {50, 32}};
    for (int32_t kind = kEncoder; kind <= kInternalSensor; ++kind) {
        DeviceMenuRecord r = BlankRecord(kind);
        // The row is the kind less kEncoder, so the kinds of this range must stay consecutive and
        // in the order of the table.
        r.simple = {kind, defaults[kind - kEncoder][0], defaults[kind - kEncoder][1]};
        list.push_back(r);
    }
    // attached is a bit mask: 3 adds both the smart sensor and the GPS, 2 the smart sensor alone.
    if (cu.controlUnit.attached & 2) {
        const uint8_t *s = dev.m_SensorRecA[0];
        DeviceMenuRecord r = BlankRecord(kSmartSensor);
        // The integer division drops the fraction: a first word of 1234 becomes 123.
        r.smart = {kSmartSensor, 0, 2, (s[0] | s[1] << 8) / 10, s[2] | s[3] << 8, s[10] | s[11] << 8, s[6] | s[7] << 8};
        list.push_back(r);
    }
    if (cu.controlUnit.attached & 1) {
        DeviceMenuRecord r = BlankRecord(kGps);
        r.gps.kind = kGps;
        r.gps.enabled = GetProfileInt("GPSConnection", "EnableGPSMU", 0);
        list.push_back(r);
    }
    // The antenna unit as identified, or as its code found it in the table.
    if (!dev.m_strIdent.empty() || dev.m_Antenna.Ant_Kod > 0) {
        const CAntennaRecord &a = dev.m_Antenna;
        const uint8_t *block = dev.m_Modules[1];
        DeviceMenuRecord r = BlankRecord(kAntennaUnit);
        // The name prefers the table entry and the firmware text the identified string; each falls
        // back on the other.
        PutUtf8(r.antenna.name, a.AntName.empty() ? dev.m_strIdent : a.AntName);
        r.antenna.sweep = a.MyRaz;
        r.antenna.shift = a.AddTPZ0;
        r.antenna.coarseShift = a.AddPTZ1;
        r.antenna.pairKey = 0;
        r.antenna.flags = a.wCapabilities;
        r.antenna.points = 512;
        r.antenna.mounts = WordSensorDevices(block, 6);
        r.antenna.channel = WordSensorDevices(block, 7);
        r.antenna.logicalChannel = WordSensorDevices(block, 7);
        PutUtf8(r.antenna.firmware, dev.m_strIdent.empty() ? a.AntName : dev.m_strIdent);
        list.push_back(r);
    }
    return list;
}

std::vector<DeviceMenuRecord> &ProcessDeviceList() {
    static std::vector<DeviceMenuRecord> list;
    return list;
}

ActiveSensor &ProcessActiveSensor() {
    static ActiveSensor a;
    return a;
}

} // namespace dlv
