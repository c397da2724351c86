#pragma once
// The device description the acquisition window hands to the sensor
// settings: the control unit and antenna unit as identified, the default
// simple sensors, and the control unit's GPS and smart sensor when it
// reports them.
#include "CWheelPropertes.h"

#include <vector>

namespace dlv {

class CRadarDev;

// Empty when the control unit was not identified.
std::vector<DeviceMenuRecord> BuildRadarDeviceList(const CRadarDev &dev);

// The process-wide list and active-sensor record the scan parameters hand on.
std::vector<DeviceMenuRecord> &ProcessDeviceList();
ActiveSensor &ProcessActiveSensor();

} // namespace dlv
