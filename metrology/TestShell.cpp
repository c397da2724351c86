/*
 * Holds helpers that test windows call to pick a template, colour a verdict, choose a printer and
 * write a log. The combo box functions work as a set: FillTemplateCombo stores an index into paths
 * with each entry, and the two lookups translate through it, so list and paths must be kept
 * together and unchanged between calls. The others keep no state.
 */
#include "TestShell.h"

#include "Codepage.h"
#include "ColorEdit.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "SharedServices.h"
#include "StrFormat.h"
#include "TestMetrology.h"
#include "TestTemplate.h"

#include <QComboBox>
#include <QDateTime>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cerrno>

namespace dlv {

int FillTemplateCombo(QComboBox* list, std::vector<std::string>& paths, const std::string& templatePath) {
    paths.clear();
    list->clear();
    paths = metrology::ListTemplates(metrology::TemplateFolder(templatePath));
    // Titles are sorted for display while paths keeps its own order; the index travels with the
    // title as item data. Equal titles are ordered by index.
    std::vector<std::pair<std::string, int>> entries;
    for (size_t i = 0; i < paths.size(); ++i)
        entries.emplace_back(metrology::TemplateTitle(paths[i]), int(i));
    std::sort(entries.begin(), entries.end());
    for (const auto& [title, index] : entries)
        list->addItem(QString::fromStdString(title), index);
    const int found = list->count();
    // The data 9999 lies outside the empty paths, so TemplateOfEntry returns an empty string for
    // this entry.
    if (found == 0)
        list->addItem("No Set", 9999);
    // Qt selects the first item added to an empty combo box, so the selection has to be cleared
    // afterwards.
    list->setCurrentIndex(-1);
    return found;
}

std::string TemplateOfEntry(const QComboBox* list, const std::vector<std::string>& paths, int index) {
    if (index < 0 || index >= list->count())
        return {};
    const int data = list->itemData(index).toInt();
    return data >= 0 && data < int(paths.size()) ? paths[size_t(data)] : std::string();
}

// An empty path matches nothing; otherwise it would equal the empty result for "No Set".
int FindTemplateEntry(const QComboBox* list, const std::vector<std::string>& paths, const std::string& path) {
    for (int i = 0; i < list->count(); ++i)
        if (!path.empty() && TemplateOfEntry(list, paths, i) == path)
            return i;
    return -1;
}

// A null control is accepted, so callers can pass the result of a failed cast.
void JudgeEdit(CColorEdit* e, double value, const metrology::Limits& l) {
    if (e)
        e->SetBkColor(metrology::IsOutside(value, l) ? CColorEdit::OutsideColor() : CColorEdit::NormalColor());
}

QPrinter* ChoosePrinter(QWidget* parent, std::unique_ptr<QPrinter>& own) {
    // When the hook is set, its printer is returned and own stays as it was.
    if (CTestMetrology::s_printDialog)
        return CTestMetrology::s_printDialog(parent);
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dlg(own.get(), parent);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintToFile, false);
    dlg.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    // The returned pointer is valid only as long as the caller keeps own.
    return dlg.exec() == QDialog::Accepted ? own.get() : nullptr;
}

void SaveTestLog(const std::string& title, std::string base, const std::string& protocol) {
    // A name from the antenna record stays a file name.
    std::replace(base.begin(), base.end(), '/', '-');
    // The clock is read once, so the file name and the title line carry the same minute.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    FileAsk ask;
    ask.save = true;
    ask.filter = "Log files (*.log)|*.log|All files|*.*||";
    ask.proposal = StrFormat("%s %d-%d-%d %d-%02d", base.c_str(), d.year(), d.month(), d.day(), t.hour(), t.minute()) +
                   ".log";
    const std::string path = AskFilePath(ask);
    // An empty path means that no file was chosen, and nothing is written.
    if (path.empty())
        return;
    const std::string text = title +
                             StrFormat("         %d.%d.%d %d:%02d\r\n\r\n", d.year(), d.month(), d.day(), t.hour(),
                                       t.minute()) +
                             protocol;
    const std::string bytes = Utf8ToUtf16LEBytes(text);
    // Clearing errno keeps an older error from being reported; a failure that sets none is shown
    // as EIO.
    errno = 0;
    if (!WriteFileAtomically(path, bytes))
        ShowSystemError(uint32_t(errno ? errno : EIO));
}

} // namespace dlv
