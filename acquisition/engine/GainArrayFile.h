#pragma once
// "MArray.ini" beside the program: the live profile's gain curve as text,
// one "%f, " per sample, no line breaks. Read back stretched to the current
// samples count and scaled so that its largest factor matches the gain.
#include <string>

namespace dlv {

inline constexpr size_t kGainArrayReadLimit = 200000;

// Where "MArray.ini" is read: the user's copy, else the shipped one of the
// program folder; GainArraySavePath is the user's copy, which the window writes.
std::string GainArrayPath();
std::string GainArraySavePath();

// The file whole (a temporary beside it renamed over it); false when it cannot be written.
bool WriteGainArray(const std::string &path, const float *gain, int samples);
// Into gain[0 .. samples): false, with the curve unchanged, when the file
// cannot be read, holds no value, or holds a value that is no finite number.
bool ReadGainArray(const std::string &path, float *gain, int samples, int kraz);

} // namespace dlv
