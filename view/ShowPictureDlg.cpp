/*
 * Runs the picture window from both sides. The view's ShowPicture finds the picture that belongs
 * to a trace, creates the window when there is none, and hands it the image with the trace and
 * picture id. The window keeps the image in two forms, m_pImage for saving and m_shown for
 * painting. Its arrow keys look for the next trace with a picture and go back through ShowPicture,
 * so the lookup stays in one place.
 */
#include "ShowPictureDlg.h"

#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtImageCodec.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "Snapshots.h"
#include "StringTable.h"
#include "VisirkaDlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <functional>

namespace dlv {

namespace {

constexpr unsigned kStrSaveTo = 40022;

// The drawing surface: the picture stretched over it; a click closes the window.
class PictureSurface : public QWidget {
public:
    PictureSurface(CShowPictureDlg* owner, const QImage* shown) : QWidget(owner), m_shown(shown) {
        setFocusPolicy(Qt::NoFocus);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        if (!m_shown->isNull())
            p.drawImage(QRect(0, 0, width(), height()), *m_shown);
    }
    // Acts on release and only while the pointer is still over the surface, so a press can be
    // called off by dragging away.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && clicked)
            clicked();
    }

private:
    // Points at the dialog's own m_shown, which SetImage overwrites in place; a new picture
    // therefore needs just an update() and no new pointer.
    const QImage* m_shown;
};

} // namespace

CShowPictureDlg::CShowPictureDlg(CDelvora32View* view) : QDialog(view, Qt::Window), m_pView(view) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(71340));
}

CShowPictureDlg::~CShowPictureDlg() {
    // Closing the window turns the pictures of every profile window back on.
    if (m_pView)
        CDelvora32View::s_bShowPictures = true;
}

bool CShowPictureDlg::Create() {
    auto* surface = new PictureSurface(this, &m_shown);
    surface->clicked = [this] { SavePlacementAndClose(); };
    m_pPicture = surface;
    const int w = GetProfileInt("SectView", "WidthShowPictureDlg", 0);
    const int h = GetProfileInt("SectView", "HeightShowPictureDlg", 0);
    // A stored width or height of 0 counts as no stored placement, which is also what the defaults
    // give on a first run.
    if (w != 0 && h != 0)
        setGeometry(GetProfileInt("SectView", "LeftShowPictureDlg", 0), GetProfileInt("SectView", "TopShowPictureDlg", 0),
                    w, h);
    else
        resize(320, 240);
    // Sized by hand because Qt holds back the resize event of a hidden window until it is shown.
    m_pPicture->setGeometry(0, 0, width(), height());
    return true;
}

void CShowPictureDlg::SetImage(std::unique_ptr<CImage> image) {
    m_pImage = std::move(image);
    m_shown = m_pImage ? QtImageCodec::ToQImage(*m_pImage) : QImage();
    if (m_pPicture)
        m_pPicture->update();
}

void CShowPictureDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // The surface keeps its corner and reaches the right and bottom edges.
    if (m_pPicture && !isMinimized())
        m_pPicture->setGeometry(m_pPicture->x(), m_pPicture->y(), width() - m_pPicture->x(), height() - m_pPicture->y());
}

void CShowPictureDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left) {
        ShowPrevious();
        return;
    }
    if (e->key() == Qt::Key_Right) {
        ShowNext();
        return;
    }
    // Escape closes without keeping the placement.
    QDialog::keyPressEvent(e);
}

// Scans from m_nTrace in the given direction for a trace with a nonzero picture id. With ids at
// traces 10 and 40 and m_nTrace 10, a step of 1 stops at 40. When the scan runs off either end,
// nothing changes and the present picture stays.
void CShowPictureDlg::Step(int direction) {
    if (!m_pView)
        return;
    const CF4Profile& p = m_pView->Doc()->m_profile;
    // The header's count and the loaded trace headers may differ; the smaller one keeps the index
    // inside the vector.
    const int traces = std::min<int>(p.m_header.nTraces, int(p.m_pTraceHeaders.size()));
    for (int t = m_nTrace + direction; t >= 0 && t < traces; t += direction) {
        if (p.m_pTraceHeaders[size_t(t)].nPictureId == 0)
            continue;
        m_pView->ShowPicture(t);
        if (m_pView->m_bSight && m_pView->SightPanel())
            m_pView->SightPanel()->SetPosition(t, 0);
        return;
    }
}

void CShowPictureDlg::ShowPrevious() { Step(-1); }
void CShowPictureDlg::ShowNext() { Step(1); }

void CShowPictureDlg::SavePlacementAndClose() {
    if (!isMinimized()) {
        const QRect g = geometry();
        WriteProfileInt("SectView", "HeightShowPictureDlg", g.height());
        WriteProfileInt("SectView", "WidthShowPictureDlg", g.width());
        WriteProfileInt("SectView", "LeftShowPictureDlg", g.left());
        WriteProfileInt("SectView", "TopShowPictureDlg", g.top());
    }
    close();
}

void CShowPictureDlg::contextMenuEvent(QContextMenuEvent* e) {
    // The window menu's "save to" entry, offered on the window itself.
    const std::string text = LoadString(kStrSaveTo);
    if (text.empty())
        return;
    QMenu menu(this);
    connect(menu.addAction(QString::fromStdString(text)), &QAction::triggered, this, [this] { SaveAs(); });
    menu.exec(e->globalPos());
}

bool CShowPictureDlg::SaveAs() {
    static const Guid kNone{};
    // Needs a picture, an encoder id that ShowPicture has filled in, and an image codec; without
    // any one of them the user is not even asked for a name.
    if (!m_pImage || std::memcmp(&m_clsidEncoder, &kNone, sizeof kNone) == 0 || !ImageCodec())
        return false;
    const std::string folder = PicturesFolder();
    std::string name = FreeSnapshotName(folder);
    FileAsk ask;
    ask.save = true;
    ask.filter = "JPEG image|*.jpg||";
    ask.defExt = "jpg";
    ask.folder = folder;
    ask.proposal = name;
    // A cancel saves nothing and keeps the folder.
    name = AskFilePath(ask);
    if (name.empty())
        return false;
    // Keeps the path up to and including its last slash, so "/data/pics/a.jpg" stores
    // "/data/pics/". This happens before the save, so the folder is remembered even if writing the
    // file fails.
    WriteProfileString("ProfSection", "PicturesFolder", name.substr(0, name.rfind('/') + 1));
    if (!SaveImageFile(*m_pImage, m_clsidEncoder, -1, name))
        return false;
    setWindowTitle(QString::fromStdString(name));
    return true;
}

// ---- the view's side ----

CShowPictureDlg* CDelvora32View::PictureDialog() const { return m_pPictureDlg.data(); }

// A negative trace stands for the trace of m_ptSecond. False means that pictures are off, the
// profile has none to show, or the window could not be built. True does not promise a new picture:
// the search below may find none.
bool CDelvora32View::ShowPicture(int trace) {
    RefreshCounts();
    CF4Profile& pr = Doc()->m_profile;
    const int traces = std::min<int>(m_nTraces, int(pr.m_pTraceHeaders.size()));
    if (!s_bShowPictures || m_nProfileKind != 1 || pr.m_nPictures <= 0 || traces < 1)
        return false;
    if (!m_pPictureDlg) {
        auto* dlg = new CShowPictureDlg(this);
        if (!dlg->Create()) {
            delete dlg;
            return false;
        }
        m_pPictureDlg = dlg;
    }
    if (trace < 0)
        trace = m_ptSecond.trace;
    trace = std::clamp(trace, 0, traces - 1);
    const auto& th = pr.m_pTraceHeaders;
    uint32_t id = 0;
    int at = trace;
    if (m_bTruePositions) {
        // The trace at that position, then back to the picture before it.
        at = std::clamp(pr.FindTraceByPosition(std::max(th[size_t(trace)].nPosition, 0)), 0, traces - 1);
        for (int t = at; t >= 0 && id == 0; --t)
            id = th[size_t(t)].nPictureId;
    } else {
        // Looks back at most ten times the horizontal extent: with cx 80 and trace 1000, down to
        // trace 200. The 64-bit product keeps a large extent from overflowing.
        const int64_t back = int64_t(10) * GetProfileExtent().cx;
        for (int t = trace; t >= 0 && t >= trace - back; --t)
            if (th[size_t(t)].nPictureId != 0) {
                id = th[size_t(t)].nPictureId;
                at = t;
                break;
            }
    }
    CShowPictureDlg* dlg = m_pPictureDlg.data();
    // The picture already shown is not fetched and converted again. The id is stored before the
    // fetch, so a picture that cannot be fetched is not tried again until another id has come
    // between.
    if (id != 0 && int(id) != dlg->m_nPictureId) {
        dlg->m_nPictureId = int(id);
        if (std::unique_ptr<CImage> img = pr.GetPicture(id)) {
            dlg->SetImage(std::move(img));
            dlg->m_nTrace = at;
            // SaveAs refuses to work while this id is all zero, so it is looked up along with the
            // picture.
            GetEncoderClsid(ImageFormat::Jpeg, &dlg->m_clsidEncoder);
            dlg->update();
            dlg->show();
        }
    }
    return true;
}

} // namespace dlv
