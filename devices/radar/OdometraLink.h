#pragma once
// The maker's distance-sensor library, loaded by name (libOdometra.so in the
// program folder, else the search path). Its one export reads a USB
// odometer's counter.
#include <string>

namespace dlv {

using GetSensorCountFn = int (*)(int *count);

// Status values of getSensorCount that mean something to the callers.
inline constexpr int kOdometraNoDevice = 1;
inline constexpr int kOdometraPortClosed = 2;

// Loads the library; null when it is missing. *fn gets the export, null when
// the library lacks it.
void *OpenOdometra(GetSensorCountFn *fn);
void CloseOdometra(void *handle);

} // namespace dlv
