#pragma once
// Small conversions that several readers share.
#include <climits>
#include <cmath>
#include <string>

namespace dlv {

// A double as int, held to the int range; NaN gives 0 (a plain cast would be undefined).
inline int SaturateToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return int(v);
}

// The text without leading and trailing blanks, tabs and line ends.
inline std::string TrimBlanks(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace dlv
