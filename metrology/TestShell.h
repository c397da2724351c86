#pragma once
// What the equipment test windows share besides their measurements: the
// template list of a folder, the verdict colour of a judged control, the
// printer choice and the ".log" file.
#include "MetrologyMath.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QPrinter;
class QWidget;

namespace dlv {

class CColorEdit;

// Lists the templates of templatePath's folder into list (sorted by title,
// the item data the index into paths); "No Set" when there is none. The
// number found; the list is left without a selection.
int FillTemplateCombo(QComboBox* list, std::vector<std::string>& paths, const std::string& templatePath);
// The list's entry of path, -1 when it has none.
int FindTemplateEntry(const QComboBox* list, const std::vector<std::string>& paths, const std::string& path);
// The template path of the list's entry index, empty when it has none.
std::string TemplateOfEntry(const QComboBox* list, const std::vector<std::string>& paths, int index);

// The outside colour when value breaks l, the normal colour otherwise.
void JudgeEdit(CColorEdit* e, double value, const metrology::Limits& l);

// The printer to print on after the print dialog (or the tests' stand-in),
// null when nothing is to be printed. own keeps a printer made here.
QPrinter* ChoosePrinter(QWidget* parent, std::unique_ptr<QPrinter>& own);

// Asks for a ".log" path proposing "<base> y-m-d h-mm.log" and writes the
// title line with the date, a blank line and the protocol, UTF-16 LE without
// a byte-order mark. A write failure is reported.
void SaveTestLog(const std::string& title, std::string base, const std::string& protocol);

} // namespace dlv
