#pragma once
// printf-style formatting for the system's own message texts ("%s could not open: %s").
#include <string>

namespace dlv {

std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace dlv
