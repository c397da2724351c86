#pragma once
// The antenna-unit parameter record and the built-in table of the 38 antenna
// codes that a radar can report.
#include <cstdint>
#include <string>

namespace dlv {

inline constexpr int kAntennaCodes = 38;

// Thirty slots: 29 integers, then the name.
struct CAntennaRecord {
    int32_t Ant_Kod = 0;
    int32_t Fzgpn = 0;
    int32_t AddTPZ0 = 0;
    int32_t AddPTZ1 = 0;
    int32_t MulDD = 0;
    int32_t PorogDD = 0;
    int32_t MyRaz = 0;      // base sweep, ns
    int32_t Fa = 0;         // lower band edge, MHz
    int32_t Fb = 0;         // upper band edge, MHz
    int32_t La = 0;         // antenna base, mm
    int32_t nModule = 0;
    int32_t C27 = 0;
    int32_t DinDiap = 0;
    int32_t InvPhase = 0;
    int32_t nSlot14 = 0;
    int32_t MultiPoint = 0;
    int32_t nSlot16 = 0;
    uint16_t wCapabilities = 0;
    uint16_t wCapabilities2 = 0;
    int32_t nSlot18 = 0;
    int32_t nMemoryKind = 0;
    int32_t nSlot20 = 0;
    int32_t nUnitKind = 0;
    int32_t nSerial = 0;
    int32_t BitRateADSP = 0;
    int32_t nSlot24 = 0;
    int32_t nWritten1 = 0;
    int32_t nWritten2 = 0;
    uint32_t dwWriteTimeLow = 0;
    uint32_t dwWriteTimeHigh = 0;
    std::string AntName;
};

// Copies the built-in entry of code (clamped to 0..37) into out; returns its
// position in the built-in list, -1 when no entry has the code.
int GetDefaultAntenna(int code, CAntennaRecord* out);

} // namespace dlv
