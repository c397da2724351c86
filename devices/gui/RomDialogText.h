#pragma once
// What the two unit memory dialogs share: their fields, the names of unit
// and memory kinds, times, the code file and the warning before a writing.
#include "FileTime.h"
#include "RomImage.h"
#include "SeException.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;

namespace dlv {

inline constexpr unsigned kIdsNone = 65927, kIdsNoFile = 51625;

// A new control named by its resource id.
template <class W>
W *Named(QWidget *parent, int id) {
    auto *w = new W(parent);
    w->setObjectName(QString::number(id));
    return w;
}
// A push button in row that takes no default.
QPushButton *AddButton(QWidget *parent, QBoxLayout *row, int id, const QString &text);
// "Файл", "Прошить" (disabled until a file is loaded), "Параметры", "Обновить".
struct MemoryButtons {
    QPushButton *file, *write, *params, *refresh;
};
MemoryButtons AddMemoryButtons(QWidget *parent, QBoxLayout *row);
// OK (1) and Cancel (2) under the dialog.
void AddOkCancel(QDialog *d, QBoxLayout *v);
// "AMD" and "Atmel" (1165).
QComboBox *RomTypeCombo(QWidget *parent);
// A FILETIME as the two 32-bit values of a parameter block.
inline std::array<int, 2> TimeValues(FileTime t) {
    const FileTimeHalves h = Split(t);
    return {int(h.dwLowDateTime), int(h.dwHighDateTime)};
}
// A handler's fault is reported and the handler ends; the dialog stays.
template <class F>
void Guarded(F &&f) {
    try {
        RunGuardedCall(std::forward<F>(f));
    } catch (SE_Exception e) {
        e.Report();
    }
}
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
// The open-file question for a code file from the stored path; empty on cancel.
std::string AskCodeFile(const std::string &stored);
// The warning before a memory writing; true when answered Yes.
bool AskRomWrite();

// Where a writing's result goes besides the window: the event log of the
// document whose command opened the dialogs (empty: nowhere).
std::function<void(const std::string &line)> &RomEventLog();
// The result of a writing: a box when it succeeded (a failure has shown its
// own reason), and a time-stamped line in the event log either way.
void TellRomResult(bool ok, const std::string &text);

} // namespace dlv
