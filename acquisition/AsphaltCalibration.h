#pragma once
// The road calibration file "Delvora32.cal" of the per-user data folder: the
// mean amplitude of the surface reflection for each sample index of the top
// (16384 little-endian float32, 0 = no data), then the ns per sample at
// which it was recorded (float64).
#include <string>
#include <vector>

namespace dlv {

constexpr int kAsphaltCalibrationSize = 16384;

std::string AsphaltCalibrationPath();

// Whole or not at all; false with the system's text in *error.
bool WriteAsphaltCalibration(const std::string& path, const std::vector<float>& table, double step,
                             std::string* error);
// Table resized to the full size; false with *error on a missing or short file.
bool ReadAsphaltCalibration(const std::string& path, std::vector<float>& table, double& step, std::string* error);

// The velocity in cm/ns from the surface reflection's amplitude against its
// calibrated mean: R = amplitude / entry, v = 30 (1 - R) / (1 + R). False for
// an entry without data and for R = -1, which gives no velocity.
bool CalibratedVelocity(double amplitude, float entry, double* velocity);

} // namespace dlv
