/*
 * Gives the application its template for 3D blocks: one function opens a block file, the other
 * makes an empty block. Both set up the document first and call Wrap only when that worked; a
 * failure returns an empty OpenedDocument, which AddDocument turns into null. Wrap ties the view
 * to the main frame and leaves callbacks in the document that find its entry when they run. The
 * two file pickers are static and shared by the process, so they ask for the current application
 * on each call.
 */
#include "Block3dTemplate.h"

#include "CStartDlg.h"
#include "Delvora32App.h"
#include "Delvora32Doc3d.h"
#include "Delvora32View3d.h"
#include "EventDlg.h"
#include "FileFilter.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "StringTable.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>

namespace dlv {
namespace {

// Part n of the template's document string (130).
std::string DocPart(int n) { return DocStringPart(LoadString(130), n); }

// The document's window: the view, the status readout, the event log.
OpenedDocument Wrap(CDelvora32App& app, std::unique_ptr<CDelvora32Doc3d> doc) {
    OpenedDocument o;
    // The raw pointer is taken before ownership moves into the result below; the view and both
    // callbacks go on using it.
    CDelvora32Doc3d* d = doc.get();
    auto* view = new CDelvora32View3d(d);
    if (CMainFrame* f = app.MainFrame()) {
        QObject::connect(view, &CDelvora32View3d::statusTextChanged, f, [f](int pane, const QString& text) {
            if (pane == 0)
                f->statusBar()->showMessage(text);
        });
        view->ConnectDisplayBar(f->SlideBar(), f->MdiArea());
        // A block on screen: the start window has done its work.
        if (f->m_pStartDlg)
            f->m_pStartDlg->close();
    }
    view->OnInitialUpdate();
    // No entry exists yet at this point: AddDocument makes it after open or create has returned.
    // So the callback looks it up on each call and does nothing when there is none.
    d->onEventLogToggled = [&app, d](bool shown) {
        DocEntry* e = app.Entry(d);
        if (!e || !e->eventDlg)
            return;
        if (shown) {
            e->eventDlg->AppendDocTitle(d->GetTitle());
            e->eventDlg->Refresh();
            e->eventDlg->show();
        } else {
            e->eventDlg->hide();
        }
    };
    d->onSaved = [&app, d] {
        DocEntry* e = app.Entry(d);
        if (e && e->frame)
            e->frame->setWindowTitle(QString::fromStdString(d->GetTitle()));
        if (e && e->eventDlg)
            e->eventDlg->AppendDocTitle(d->GetTitle());
    };
    o.eventLog = d->m_pEventLog.get();
    o.view = view;
    o.cview = view;
    o.doc = std::move(doc);
    return o;
}

} // namespace

void RegisterBlockTemplate(CDelvora32App& app) {
    // Set only while empty, so a picker put in place earlier is kept.
    if (!CDelvora32Doc3d::s_askProfiles)
        // The application of the moment: the picker outlives the one that set it.
        CDelvora32Doc3d::s_askProfiles = [](const std::string& folder) -> std::vector<std::string> {
            CDelvora32App* app = CDelvora32App::Instance();
            if (!app)
                return {};
            // The profiles' filter, then the files the imports know, made
            // into profiles as a batch before the block takes them.
            const std::string profiles = LoadString(51724);
            // Finds the place just after the second bar, where the first name and pattern pair
            // ends. For "A|B|C|D" the bars are at 1 and 3, so cut is 4 and the import filter goes
            // between "A|B|" and "C|D". With fewer than two bars npos + 1 wraps to 0 and the
            // import filter goes first.
            const size_t cut = profiles.find('|', profiles.find('|') + 1) + 1;
            const std::string filter = profiles.substr(0, cut) + LoadString(64604) + profiles.substr(cut);
            const QStringList paths = QFileDialog::getOpenFileNames(
                app->MainFrame(), QString::fromStdString(LoadString(51764)), QString::fromStdString(folder),
                QString::fromStdString(DialogFilter(filter)));
            std::vector<std::string> out, other;
            for (const QString& p : paths) {
                const QString ext = QFileInfo(p).suffix().toLower();
                (ext == "gpr" || ext == "gpr2" || ext == "gprx" ? out : other).push_back(p.toStdString());
            }
            if (!other.empty()) {
                const std::vector<std::string> made = app->ImportForBlock(other);
                // Converted files follow the ones taken as they are, so a mixed choice loses the
                // order of the dialog.
                out.insert(out.end(), made.begin(), made.end());
            }
            return out;
        };
    if (!CDelvora32Doc3d::s_askSavePath)
        // Like the picker: the application of the moment, never the one that set it.
        CDelvora32Doc3d::s_askSavePath = [](unsigned titleId, const std::string& proposal) {
            CDelvora32App* app = CDelvora32App::Instance();
            return QFileDialog::getSaveFileName(app ? app->MainFrame() : nullptr,
                                                QString::fromStdString(LoadString(titleId)),
                                                QString::fromStdString(proposal),
                                                QString::fromStdString(DialogFilter(DocPart(3))))
                .toStdString();
        };
    DocTemplate t;
    t.id = 130;
    t.extensions = {DocPart(4)};
    t.name = DocPart(2);
    t.filter = DocPart(3);
    t.open = [&app](const std::string& path) {
        auto doc = std::make_unique<CDelvora32Doc3d>();
        // On failure the document is freed here and no window has been made yet.
        if (!doc->OnOpenDocument(path))
            return OpenedDocument{};
        OpenedDocument o = Wrap(app, std::move(doc));
        if (CMainFrame* f = app.MainFrame())
            f->Pane(3)->setText(QString("%1s").arg(static_cast<CDelvora32Doc3d*>(o.doc.get())->m_nLastSerializeSeconds));
        return o;
    };
    t.create = [&app] {
        auto doc = std::make_unique<CDelvora32Doc3d>();
        if (!doc->OnNewDocument())
            return OpenedDocument{};
        return Wrap(app, std::move(doc));
    };
    app.RegisterTemplate(std::move(t));
}

} // namespace dlv
