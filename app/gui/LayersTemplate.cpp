// The layers document kind (template 131): its start-up registration, the
// profile window's command that opens the same file as layers, and
// CDelvora32App::OpenAsLayers.
#include "Delvora32App.h"

#include "Delvora32Doc.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "EventDlg.h"
#include "LayerDialogs.h"
#include "LayersStringIds.h"
#include "MainFrame.h"
#include "MessageSink.h"
#include "RecentFileList.h"
#include "SizeFrame.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>

namespace dlv {

namespace {
constexpr unsigned kOpenAsLayers = 33015;
const char* const kLayerFilter = "Delvora32 layer Files (*.ldt)";
} // namespace

// Works without a main frame too: the document hooks and the template are set either way, and only
// the menu command at the end needs the frame. The hooks are static members of the document class,
// so one set serves every layers document and the latest registration replaces the earlier one.
void CDelvora32App::RegisterLayersTemplate() {
    CDelvora32DocL::s_editProps = [this](LayerProps& p) { return EditLayerProps(m_pMainFrame.get(), p); };
    CDelvora32DocL::s_askSavePath = [this](const std::string& proposal) {
        // Looked up at each call, so an asker set after registration still takes effect. A
        // cancelled file dialog gives an empty path.
        if (m_savePathAsker)
            return m_savePathAsker(57604, proposal);
        return QFileDialog::getSaveFileName(m_pMainFrame.get(), QString::fromStdString(LoadString(57604)),
                                            QString::fromStdString(proposal), kLayerFilter)
            .toStdString();
    };
    DocTemplate t;
    t.id = kLayersTemplateId;
    t.extensions = {".ldt"};
    t.filter = "Delvora32 layer Files (*.ldt)";
    t.open = [this](const std::string& path) {
        OpenedDocument opened;
        auto doc = std::make_unique<CDelvora32DocL>();
        // Set before the file is opened, so a series text reported during opening already reaches
        // the pane.
        if (m_pMainFrame)
            doc->onSeriesText = [this](const std::string& text) {
                m_pMainFrame->Pane(1)->setText(QString::fromStdString(text));
            };
        // The document dies here with its pointer; the caller sees the failure as an empty doc.
        if (!doc->OnOpenDocument(path))
            return opened;
        if (m_pMainFrame) {
            auto* view = new CDelvora32ViewL(doc.get());
            QObject::connect(view, &CDelvora32ViewL::statusTextChanged, m_pMainFrame.get(),
                             [this](int pane, const QString& text) {
                                 if (pane == 0)
                                     m_pMainFrame->statusBar()->showMessage(text);
                             });
            view->OnInitialUpdate();
            opened.view = view;
            opened.cview = view;
        }
        // Moving the pointer changes the owner, not the object's address, so the view's pointer to
        // the document stays valid.
        opened.doc = std::move(doc);
        return opened;
    };
    t.attach = [this](DocEntry& e) {
        // The cast relies on open above, which makes no other class of document.
        auto* doc = static_cast<CDelvora32DocL*>(e.otherDoc.get());
        if (!m_pMainFrame || !doc)
            return;
        e.eventDlg = new CEventDlg(doc->m_pEventLog.get(), m_pMainFrame.get());
        e.eventDlg->AppendDocTitle(doc->GetTitle());
        CEventDlg* dlg = e.eventDlg;
        dlg->onHidden = [doc] { doc->m_bEventLogShown = false; };
        // The title is set again at each switch, so one that changed since attach is picked up.
        doc->onEventLogShown = [dlg, doc](bool show) {
            dlg->AppendDocTitle(doc->GetTitle());
            dlg->setVisible(show);
        };
    };
    RegisterTemplate(std::move(t));

    if (!m_pMainFrame)
        return;
    m_pMainFrame->AddCommand(
        kOpenAsLayers, QString::fromStdString(LoadString(kOpenAsLayers)),
        [this] {
            CDelvora32Doc* doc = ActiveDocument();
            if (!doc || doc->GetPathName().empty())
                return;
            // The layers read the file as it is on disk.
            if (doc->IsModified()) {
                const MsgAnswer a = ShowMessage(StrFormat(LoadString(63508).c_str(), doc->GetTitle().c_str()),
                                                LoadString(128), MsgIcon::Question, MsgButtons::YesNoCancel);
                // Yes goes on only after a successful save, No opens the file as last saved, and
                // Cancel or a failed save opens nothing.
                if (a == MsgAnswer::Cancel || (a == MsgAnswer::Yes && !SaveDocument(doc, false)))
                    return;
            }
            // A container's layers live beside its unpacked profile and are packed with it.
            const bool container = !doc->m_strUnpackFolder.empty() && !doc->m_strInnerProfile.empty() &&
                                   QString::fromStdString(doc->GetPathName()).endsWith(".gprx", Qt::CaseInsensitive);
            // For a modified or unmodified container alike the inner profile's path is passed; a
            // ".gprx" without an unpack folder or inner profile falls back to its own path.
            OpenAsLayers(container ? doc->m_strInnerProfile : doc->GetPathName());
        },
        [this](QAction* a) { a->setEnabled(ActiveDocument() && !ActiveDocument()->GetPathName().empty()); });
}

// Picks the template by its id, not by the file's extension, so a profile file can be opened as
// layers. Returns nullptr when opening gives no entry or no such template is registered.
CDocument* CDelvora32App::OpenAsLayers(const std::string& path) {
    for (const DocTemplate& t : m_templates) {
        if (t.id != kLayersTemplateId || !t.open)
            continue;
        DocEntry* e = AddDocument(t.open(path), t.id);
        if (!e)
            return nullptr;
        auto* doc = static_cast<CDelvora32DocL*>(e->otherDoc.get());
        if (e->frame)
            e->frame->setWindowTitle(QString::fromStdString(doc->GetTitle()));
        // The path is taken from the document, which need not equal the argument.
        RecentFiles().Add(doc->GetPathName());
        // Comes after AddDocument because attach reads the document from the entry.
        if (t.attach)
            t.attach(*e);
        return doc;
    }
    return nullptr;
}

} // namespace dlv
