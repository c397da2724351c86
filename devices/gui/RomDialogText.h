#pragma once
// What the two unit memory dialogs share: their fields, the names of unit
// and memory kinds, times, the code file and the warning before a writing.
#include "FileTime.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

namespace dlv {

inline constexpr unsigned kIdsNone = 65927, kIdsNoFile = 51625;

QString Q(unsigned id);
// A read-only field of the "old" column named by its resource id.
QLineEdit *OldField(QWidget *parent, int id);
// Sets the text of the field id of dlg.
void Text(QWidget *dlg, int id, const std::string &text);
// The control-unit model of a type code, "None" outside 0..count-1.
std::string UnitTypeName(int type, int count);
// The first count control-unit models, item data = type code; reversed:
// the last first, so that the index is count - 1 - type.
QComboBox *UnitTypeCombo(QWidget *parent, int count, bool reversed = false);
// "AMD", "Atmel", else "None".
std::string RomTypeName(int kind);
QString OnOff(bool on);
// A local-time FILETIME as "year.mm.dd<tab>hh:mm:ss".
std::string TimeText(FileTime local);
// The whole code file and its modification time as local time; false (and
// nothing) for an empty file or one that cannot be read whole.
bool ReadCodeFile(const std::string &path, std::vector<uint8_t> *data, FileTime *localTime);
// The open-file question for a code file from the stored path; empty on cancel.
std::string AskCodeFile(const std::string &stored);
// The warning before a memory writing; true when answered Yes.
bool AskRomWrite();

} // namespace dlv
