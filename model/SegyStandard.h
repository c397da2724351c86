#pragma once
// SEG-Y as other programs read it by default: revision 1, big-endian,
// EBCDIC textual header, IEEE floats (format 5), coordinates with their
// scalar. The time axis is GPR's: nanoseconds written as microseconds'
// thousandths, so the interval field holds picoseconds.
#include "F4Profile.h"

#include <string>

namespace dlv {

// The 3200-byte textual header's 40 cards of 80 characters, in ASCII.
std::string StandardSegyText(const CF4Profile& profile, const std::string& title);
// ASCII to EBCDIC (code page 037); characters it lacks become blanks.
unsigned char AsciiToEbcdic(unsigned char c);

// Writes the profile to path beside-and-rename; false with *err (errno,
// or -1 when the failure has been shown already).
bool WriteStandardSegy(CF4Profile& profile, const std::string& path, const std::string& title, int* err);

} // namespace dlv
