#pragma once
// The program's radar on COM1 is the radar model behind the emulator's
// pseudo-terminal, asked without request spacing.
#include "PortChooser.h"
#include "RadarDev.h"
#include "RadarEmulator.h"
#include "Settings.h"

namespace dlv::test {

inline void PutModelOnCom1(const RadarEmulator &emu) {
    CRadarDev::SetRequestSpacing(0);
    WriteProfileInt(kCommSection, "SerialPortNumber", 1);
    WriteProfileString(kCommSection, "COM1Device", emu.SlavePath());
}

} // namespace dlv::test
