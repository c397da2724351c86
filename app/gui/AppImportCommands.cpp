// The File menu's import commands: each sets the application's pending flag
// for its format, makes a new profile document (whose initialisation runs the
// import) and clears the flag again; a document only gets a window when the
// import succeeded.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"
#include "QtFileAsker.h"
#include "QtProgressSink.h"
#include "StringTable.h"

#include <QApplication>
#include <QGuiApplication>

namespace dlv {

namespace {
QtFileAsker g_fileAsker;
} // namespace

void CDelvora32App::RegisterImportCommands() {
    SetFileAsker(&g_fileAsker);
    CDelvora32Doc::s_pending = {&m_bImportSegy, &m_bImportSrs, &m_bImportDt,
                                &m_bImportDzt,  &m_bImportTxt, &m_bImportScan};
    const struct {
        unsigned id;
        bool* flag;
    } rows[] = {
        {32869, &m_bImportSegy}, {32993, &m_bImportSrs}, {33119, &m_bImportDt},
        {33121, &m_bImportDzt},  {33221, &m_bImportTxt}, {33223, &m_bImportScan},
    };
    for (const auto& r : rows) {
        bool* flag = r.flag;
        m_pMainFrame->AddCommand(r.id, QString::fromStdString(LoadString(r.id)), [this, flag] { OnImportCommand(*flag); });
    }
}

CDelvora32Doc* CDelvora32App::OnImportCommand(bool& flag) {
    auto doc = std::make_unique<CDelvora32Doc>();
    flag = true;
    bool ok = false;
    {
        ProgressWindowScope scope(m_pProgress.get(), m_pMainFrame.get());
        ok = doc->OnNewDocument();
    }
    flag = false;
    if (!ok)
        return nullptr;
    return AddProfileDocument(std::move(doc))->doc.get();
}

} // namespace dlv
