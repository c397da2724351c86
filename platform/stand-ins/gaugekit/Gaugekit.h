#pragma once
// Gaugekit: the measurement library, a stand-in of ours. The application
// checks its digest and size before the metrology readout uses it, and the
// readout asks it for distances. Loaded by name (libGaugekit.so) from the
// program folder.
#include <cstdint>

#define GAUGEKIT_API extern "C" __attribute__((visibility("default")))

// The library's file version; 1 on success.
GAUGEKIT_API int MU_GetFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision);
// The MD5 digest of the library's own file. length: in the buffer's size (at
// least 16), out the digest's length in bytes; fileSize: the file's size in
// bytes. 0 on success, else an errno code.
GAUGEKIT_API int MU_GetMD5(uint8_t* digest, int* length, int64_t* fileSize);
// Distance in metres from the antenna unit to a reflector: the two-way time
// between the reference and the reflection position (in samples of a trace
// of sampleCount samples spanning timeRangeNs), in a medium of the given
// permittivity, with transmitter and receiver antennaBase millimetres apart.
// The working: t = (reflectionPosition - referencePosition) x timeRangeNs /
// sampleCount (ns, two-way); h = 0.299792458 / sqrt(permittivity) x t / 2
// (m, one way); b = antennaBase / 2000 (m, half the base); the result is
// sqrt(h^2 - b^2), 0 when h <= b, when sampleCount, timeRangeNs or
// permittivity is not above 0. aux, when given, is set to 0.
GAUGEKIT_API float MU_GetDist(float timeRangeNs, float permittivity, float antennaBase, int sampleCount,
                              float referencePosition, float reflectionPosition, int* aux);
