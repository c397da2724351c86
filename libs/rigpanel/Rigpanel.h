#pragma once
// Rigpanel: the device settings panel library. One modal window shows the
// control unit, the antenna units, the displacement sensors and the GPS
// receiver the host describes; the operator picks the one sensor in use,
// edits its wheel and switches a sensor or the GPS on or off. Every change is
// reported at once through the host's callback. The host loads the library
// by absolute path and calls it on its GUI thread: InitMenuDevice,
// SetDeviceMenuDevice, ShowMenuDevice, DeInitMenuDevice.
//
// The records cross two separately built modules: fixed little-endian
// layouts, int32 numbers, texts UTF-16 in 20 units, always zero-terminated.
#include <cstddef>
#include <cstdint>

#if defined(RIGPANEL_BUILD)
#define RIGPANEL_API __attribute__((visibility("default")))
#else
#define RIGPANEL_API
#endif

namespace rigpanel {

// Device kinds, the first word of every record.
enum DeviceKind : int32_t {
    kControlUnit = 0,
    kAntennaUnit = 1,
    kSmartSensor = 2,
    kEncoder = 3,
    kWheel = 4,
    kOdometer = 5,
    kCoilSensor = 6,
    kInternalSensor = 7,
    kGps = 8,
    kCarryBack = 9,
};

inline constexpr int kTextUnits = 20;

struct ControlUnitRecord {
    int32_t kind;
    int32_t reserved4;
    int32_t generationFlags; // value 4: third generation
    int32_t points;          // third generation only
    int32_t attached;        // 1: GPS receiver, 2: smart sensor on the control unit
    int32_t reserved20;
    char16_t firmware[kTextUnits];
};

struct AntennaRecord {
    int32_t kind;
    char16_t name[kTextUnits];
    int32_t sweep, shift, coarseShift;
    int32_t pairKey;  // second-generation control unit: equal non-zero keys form one unit
    int32_t flags;    // value 4: third-generation antenna unit
    int32_t points;   // used with flags value 4
    int32_t mounts;   // second-generation control unit: 2 external, 4 internal smart sensor offered
    int32_t channel;  // third-generation control unit: equal channels form one unit
    int32_t logicalChannel;
    char16_t firmware[kTextUnits];
};

struct SmartSensorRecord {
    int32_t kind;
    int32_t channel; // 0: on the control unit
    int32_t mount;   // 2 external, 4 internal
    int32_t diameter, pulses;
    int32_t wheelSide;    // 1 right, 2 left, -1 not available
    int32_t serialNumber; // -1 not available
};

struct SimpleSensorRecord {
    int32_t kind;
    int32_t diameter, pulses;
};

struct GpsRecord {
    int32_t kind;
    int32_t enabled;
    int32_t year, month, day, hour; // year: last two digits
    int32_t latitude, longitude;    // units of 1e-7 degree
    int32_t satellites;
};

// The host's last kept sensor choice, handed back.
struct CarryBackRecord {
    int32_t kind;
    int32_t channel, mount, enabled, sensorKind;
};

union DeviceMenuRecord {
    int32_t kind;
    ControlUnitRecord controlUnit;
    AntennaRecord antenna;
    SmartSensorRecord smart;
    SimpleSensorRecord simple;
    GpsRecord gps;
    CarryBackRecord carryBack;
    uint8_t bytes[260];
};

// The host's vector as the library reads it: its first two pointer fields.
struct DeviceMenuRecordVector {
    const DeviceMenuRecord* first;
    const DeviceMenuRecord* last;
};

struct DeviceSaveParams {
    int32_t channel, mount, enabled, kind;
    DeviceMenuRecord record; // the changed device as a record of its kind
};

static_assert(sizeof(DeviceMenuRecord) == 260);
static_assert(sizeof(DeviceSaveParams) == 276);
static_assert(offsetof(ControlUnitRecord, generationFlags) == 8 && offsetof(ControlUnitRecord, points) == 12 &&
              offsetof(ControlUnitRecord, attached) == 16 && offsetof(ControlUnitRecord, firmware) == 24);
static_assert(offsetof(AntennaRecord, name) == 4 && offsetof(AntennaRecord, sweep) == 44 &&
              offsetof(AntennaRecord, shift) == 48 && offsetof(AntennaRecord, coarseShift) == 52 &&
              offsetof(AntennaRecord, pairKey) == 56 && offsetof(AntennaRecord, flags) == 60 &&
              offsetof(AntennaRecord, points) == 64 && offsetof(AntennaRecord, mounts) == 68 &&
              offsetof(AntennaRecord, channel) == 72 && offsetof(AntennaRecord, logicalChannel) == 76 &&
              offsetof(AntennaRecord, firmware) == 80);
static_assert(offsetof(SmartSensorRecord, channel) == 4 && offsetof(SmartSensorRecord, mount) == 8 &&
              offsetof(SmartSensorRecord, diameter) == 12 && offsetof(SmartSensorRecord, pulses) == 16 &&
              offsetof(SmartSensorRecord, wheelSide) == 20 && offsetof(SmartSensorRecord, serialNumber) == 24);
static_assert(offsetof(SimpleSensorRecord, diameter) == 4 && offsetof(SimpleSensorRecord, pulses) == 8);
static_assert(offsetof(GpsRecord, enabled) == 4 && offsetof(GpsRecord, year) == 8 &&
              offsetof(GpsRecord, hour) == 20 && offsetof(GpsRecord, latitude) == 24 &&
              offsetof(GpsRecord, longitude) == 28 && offsetof(GpsRecord, satellites) == 32);
static_assert(offsetof(CarryBackRecord, channel) == 4 && offsetof(CarryBackRecord, mount) == 8 &&
              offsetof(CarryBackRecord, enabled) == 12 && offsetof(CarryBackRecord, sensorKind) == 16);
static_assert(offsetof(DeviceSaveParams, kind) == 12 && offsetof(DeviceSaveParams, record) == 16);

// A record of the kind with every other byte zero.
inline DeviceMenuRecord BlankRecord(int32_t kind) {
    DeviceMenuRecord r;
    for (uint8_t& b : r.bytes)
        b = 0;
    r.kind = kind;
    return r;
}

// Copies a UTF-16 text of at most 19 units and its terminating zero.
inline void PutText(char16_t (&field)[kTextUnits], const char16_t* text) {
    int i = 0;
    for (; text && text[i] && i < kTextUnits - 1; ++i)
        field[i] = text[i];
    for (; i < kTextUnits; ++i)
        field[i] = 0;
}

} // namespace rigpanel

extern "C" {

typedef void (*DeviceSaveCallback)(rigpanel::DeviceSaveParams params);

// 1 when initialised now, 0 when it already was (the first callback stays).
// language: 2 English, 3 Chinese, else Russian.
RIGPANEL_API int32_t InitMenuDevice(int32_t language, DeviceSaveCallback callback);
typedef int32_t (*InitMenuDeviceFn)(int32_t, DeviceSaveCallback);
// 1, or -1 (a kind above 9), -2 (a count or consistency rule broken), -3 (an
// announced GPS receiver or smart sensor without its record); 0 when not
// initialised. The records are read during the call only.
RIGPANEL_API int32_t SetDeviceMenuDevice(const rigpanel::DeviceMenuRecordVector* records);
typedef int32_t (*SetDeviceMenuDeviceFn)(const rigpanel::DeviceMenuRecordVector*);
// Runs the window modally; 1 when it was closed, 0 when not initialised.
RIGPANEL_API int32_t ShowMenuDevice(int32_t x, int32_t y, int32_t width, int32_t height);
typedef int32_t (*ShowMenuDeviceFn)(int32_t, int32_t, int32_t, int32_t);
RIGPANEL_API int32_t DeInitMenuDevice(void);
typedef int32_t (*DeInitMenuDeviceFn)(void);

} // extern "C"
