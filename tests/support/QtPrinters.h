#pragma once
// GoogleTest prints a QString as its text, not as UTF-16 code units.
// Every test program takes this header first; without Qt it is empty.
#if __has_include(<QString>)
#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
#endif
