// The File menu's import commands, one for each row of the foreign formats'
// table: each makes the row the pending import of a new profile document
// (whose initialisation runs the import) and clears it again; a document only gets a window when the
// import succeeded. Several files chosen in the import's dialog are imported
// one after the other into .gpr2 files.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "ForeignFormats.h"
#include "MainFrame.h"
#include "QtFileAsker.h"
#include "QtProgressSink.h"
#include "StringTable.h"

#include "FileUtil.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "StrFormat.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>

#include <set>

namespace dlv {

namespace {
QtFileAsker g_fileAsker;

// The importer's open question as a dialog that takes several files: one
// file goes to the importer, several are kept for the batch (and the
// importer sees a cancel). With a fixed answer no dialog is shown.
class ImportAsker final : public IFileAsker {
public:
    std::string Ask(const FileAsk& ask) override {
        if (ask.save || m_asked)
            return g_fileAsker.Ask(ask);
        m_asked = true;
        if (m_fixed)
            return m_answer;
        chosen = g_fileAsker.AskMany(ask);
        return chosen.size() == 1 ? chosen.front() : std::string();
    }
    void Fix(std::string path) {
        m_fixed = true;
        m_answer = std::move(path);
    }
    std::vector<std::string> chosen;

private:
    bool m_asked = false, m_fixed = false;
    std::string m_answer;
};

// Installs an asker for a scope.
struct AskerScope {
    explicit AskerScope(IFileAsker* a) { SetFileAsker(a); }
    ~AskerScope() { SetFileAsker(&g_fileAsker); }
};

// The messages of one file of a batch: the first warning or error is why it
// was refused; questions get their first answer, nothing is shown.
class BatchMessages final : public IMessageSink {
public:
    MsgAnswer Show(const std::string& text, const std::string&, MsgIcon icon, MsgButtons buttons) override {
        if (icon == MsgIcon::Warning || icon == MsgIcon::Error) {
            if (reason.empty())
                reason = text;
            said.push_back(text);
        }
        return FirstAnswer(buttons);
    }
    std::string reason;             // the first warning: why a file was refused
    std::vector<std::string> said;  // every warning, of a file imported too
};

class SilentProgress final : public IProgressSink {
public:
    void Begin(const std::string&, int, int) override {}
    bool SetPos(int) override { return true; }
    void End() override {}
};

std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

} // namespace

void CDelvora32App::RegisterImportCommands() {
    SetFileAsker(&g_fileAsker);
    CDelvora32Doc::s_chooseItem = [](const std::string& title, const std::vector<std::string>& items) {
        QInputDialog dlg(QApplication::activeWindow());
        dlg.setWindowTitle(QString::fromStdString(title));
        dlg.setLabelText(QString::fromStdString(title));
        QStringList list;
        for (const std::string& i : items)
            list << QString::fromStdString(i);
        dlg.setComboBoxItems(list);
        dlg.setComboBoxEditable(false);
        if (dlg.exec() != QDialog::Accepted)
            return -1;
        return int(list.indexOf(dlg.textValue()));
    };
    for (const ForeignFormat& f : ForeignFormats())
        m_pMainFrame->AddCommand(f.command, QString::fromStdString(LoadString(f.command)),
                                 [this, format = &f] { OnImportCommand(*format); });
}

CDelvora32Doc* CDelvora32App::OnImportCommand(const ForeignFormat& format) {
    auto doc = std::make_unique<CDelvora32Doc>();
    ImportAsker asker;
    CDelvora32Doc::s_pendingImport = &format;
    bool ok = false;
    {
        AskerScope askers(&asker);
        ProgressWindowScope scope(m_pProgress.get(), m_pMainFrame.get());
        ok = doc->OnNewDocument();
    }
    CDelvora32Doc::s_pendingImport = nullptr;
    if (asker.chosen.size() > 1) {
        RunBatchImport(format, asker.chosen);
        return nullptr;
    }
    if (!ok)
        return nullptr;
    return AddProfileDocument(std::move(doc))->doc.get();
}

void CDelvora32App::RunBatchImport(const ForeignFormat& format, const std::vector<std::string>& files) {
    std::vector<BatchFile> batch;
    for (const std::string& f : files)
        batch.push_back({f, &format});
    ImportBatch(batch, false);
}

std::vector<std::string> CDelvora32App::ImportForBlock(const std::vector<std::string>& files) {
    std::vector<BatchFile> batch;
    for (const std::string& f : files)
        batch.push_back({f, ForeignFormatOfPath(f)});
    return ImportBatch(batch, true);
}

std::vector<std::string> CDelvora32App::ImportBatch(const std::vector<BatchFile>& files, bool takeMade) {
    if (files.empty())
        return {};
    const MsgAnswer where = ShowMessage(LoadString(70010), {}, MsgIcon::Question, MsgButtons::YesNoCancel);
    if (where == MsgAnswer::Cancel)
        return {};
    std::string folder;
    if (where == MsgAnswer::No) {
        QFileDialog dlg(m_pMainFrame.get(), QString::fromStdString(LoadString(70011)));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        dlg.setDirectory(QString::fromStdString(FolderPart(files.front().path)));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        folder = dlg.selectedFiles().first().toStdString();
    }

    struct Refused {
        std::string file, why;
    };
    std::vector<Refused> refused, warned;
    std::vector<std::string> profiles;
    int imported = 0, taken = 0;
    {
        ProgressWindowScope window(m_pProgress.get(), m_pMainFrame.get());
        IProgressSink& progress = ProgressSink();
        IMessageSink& messages = MessageSink();
        progress.Begin(LoadString(70012), 0, int(files.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            progress.SetPos(int(i));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            const std::string& file = files[i].path;
            const std::string name = FileNamePart(file);
            const std::string ext = CDelvora32Doc::Extension(name);
            const std::string target =
                (folder.empty() ? FolderPart(file) : folder) + "/" + name.substr(0, name.size() - ext.size()) + ".gpr2";
            BatchMessages said;
            SilentProgress quiet;
            SetMessageSink(&said);
            SetProgressSink(&quiet);
            bool ok = false;
            std::string why;
            if (!files[i].format) {
                why = LoadString(64602);
            } else if (QFileInfo::exists(QString::fromStdString(target))) {
                // Made from this file before: the block takes it, a plain batch leaves it alone.
                if (takeMade) {
                    ok = true;
                    ++taken;
                } else {
                    why = StrFormat(LoadString(70013).c_str(), target.c_str());
                }
            } else {
                auto doc = std::make_unique<CDelvora32Doc>();
                ImportAsker asker;
                asker.Fix(file);
                AskerScope askers(&asker);
                CDelvora32Doc::s_pendingImport = files[i].format;
                ok = doc->OnNewDocument();
                CDelvora32Doc::s_pendingImport = nullptr;
                if (!ok)
                    why = said.reason.empty() ? LoadString(70014) : said.reason;
                else if (!(ok = doc->OnSaveDocument(target)))
                    why = said.reason.empty() ? StrFormat(LoadString(70015).c_str(), target.c_str()) : said.reason;
                else
                    ++imported;
            }
            SetProgressSink(&progress);
            SetMessageSink(&messages);
            if (why.rfind(file + ": ", 0) == 0)
                why.erase(0, file.size() + 2);
            if (ok) {
                profiles.push_back(target);
                // A half-cut or damaged file that still opened: what it was told stays in the summary.
                for (std::string w : said.said) {
                    if (w.rfind(file + ": ", 0) == 0)
                        w.erase(0, file.size() + 2);
                    warned.push_back({file, OneLine(w)});
                }
            } else {
                refused.push_back({file, OneLine(why)});
            }
        }
        progress.SetPos(int(files.size()));
        progress.End();
    }
    const int all = int(files.size());
    std::string summary = folder.empty() ? StrFormat(LoadString(70016).c_str(), imported, all)
                                         : StrFormat(LoadString(70017).c_str(), imported, all, folder.c_str());
    if (taken > 0)
        summary += "\n" + StrFormat(LoadString(64603).c_str(), taken);
    if (!refused.empty()) {
        summary += LoadString(70018);
        for (const Refused& r : refused)
            summary += "\n" + FileNamePart(r.file) + ": " + r.why;
    }
    if (!warned.empty()) {
        std::set<std::string> files;
        for (const Refused& w : warned)
            files.insert(w.file);
        summary += StrFormat(LoadString(64619).c_str(), int(files.size()));
        for (const Refused& w : warned)
            summary += "\n" + FileNamePart(w.file) + ": " + w.why;
    }
    ShowMessage(summary, {}, refused.empty() && warned.empty() ? MsgIcon::Information : MsgIcon::Warning,
                MsgButtons::Ok);
    return profiles;
}

} // namespace dlv
