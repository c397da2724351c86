#pragma once
// The string table for Qt code: the text of id in the current language.
#include "StringTable.h"

#include <QString>

namespace dlv {

inline QString LoadQString(unsigned id) { return QString::fromStdString(LoadString(id)); }

} // namespace dlv
