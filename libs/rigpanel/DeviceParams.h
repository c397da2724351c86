#pragma once
// The library's own objects for the devices the host describes: one
// parameter object per device, reached through a ConsolidatParam handle, and
// how the host's records become them and a changed one becomes the
// callback record.
#include "Rigpanel.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace rigpanel {

struct _ParamBase {
    virtual ~_ParamBase() = default;
    QString name; // page and block title
};

struct _ParamControlUnit : _ParamBase {
    QString firmware;
    int32_t generation = 2; // 2 or 3
    int32_t points = 511;
};

struct _ParamDevice : _ParamBase {
    int32_t channel = 0; // antenna channel; 0 for the control unit
};

struct AntennaSubUnit {
    QString name;
    int32_t sweep = 0, shift = 0, coarseShift = 0, logicalChannel = 0;
};

struct _ParamAntenUnit : _ParamDevice {
    QString firmware;
    int32_t generation = 2;
    int32_t points = 511;
    QList<AntennaSubUnit> subUnits; // in merge order
};

struct _ParamDisSensor : _ParamDevice {
    int32_t enabled = 0; // the pages write 0 or 1
    int32_t mount = 2;   // 2 external, 4 internal
};

struct _SimpleDP : _ParamDisSensor {
    int32_t diameter = 0, pulses = 0; // mm, per revolution
};

struct _ParamDisplacementSensor : _ParamDisSensor {
    int32_t diameter = 0, pulses = 0;
    int32_t wheelSide = -1, serialNumber = -1;
};

struct _ParamGps : _ParamDisSensor {
    int32_t year = 0, month = 0, day = 0, hour = 0;
    int32_t latitude = 0, longitude = 0; // 1e-7 degree
    int32_t satellites = 0;
};

struct ConsolidatParam {
    int32_t kind = 0;
    _ParamBase* param = nullptr; // owned by the DeviceSet that holds this handle
};

// Owns the parameter objects and their handles; `list` is the device list
// in the order the set-up made it.
struct DeviceSet {
    std::vector<std::unique_ptr<_ParamBase>> params;
    std::vector<std::unique_ptr<ConsolidatParam>> handles;
    std::vector<ConsolidatParam*> list;
    ConsolidatParam* Add(int32_t kind, std::unique_ptr<_ParamBase> p, bool listed = true);
};

// The records as the scheme gets them: the device set and the carry-back.
struct DeviceSetup {
    std::unique_ptr<DeviceSet> devices;
    std::optional<CarryBackRecord> carryBack;
};

// Records -> devices: 1 with `out` filled, or -1, -2, -3 with `out` empty.
int32_t BuildDeviceSet(const DeviceMenuRecord* records, size_t count, DeviceSetup& out);

// The callback record for a changed device.
DeviceSaveParams MakeSaveParams(const ConsolidatParam& device);

// Titles the set-up gives; translated in the window's context.
QString SensorTitle(int32_t kind);

QString FromText(const char16_t (&field)[kTextUnits]);

} // namespace rigpanel
