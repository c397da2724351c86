/*
 * Turns a range of the 3D view's depth slices into an AVI film while the window stays responsive.
 * OnCreateAvi settles the file name and the list of depths and opens the writer; NextFrame then
 * draws and writes one slice per turn of the event loop, scheduling itself again until the list is
 * used up and Finish closes the film. m_bBusy is true for just that time: it blocks a second
 * start, and clearing it turns a NextFrame call still in the queue into a no-op.
 */
#include "CreateAVIDlg.h"

#include "Delvora32View3d.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "StrFormat.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace dlv {
namespace {

// Texts of the window.
enum : unsigned {
    kTitle = 67700,
    kFromPoint = 67701,
    kToPoint = 67702,
    kFrameRate = 67703,
    kChangeName = 67704,
    kRoundUp = 67705,
    kCreate = 67706,
    kOk = 67707,
    kCancel = 67708,
    kSaved = 67709,
    kFilter = 67710,
    kAchtung = 67711,
    kOverwrite = 33078,
    kWriteError = 51643,
};

// Hands the widget back with its own type, so that it can be named in the expression that makes
// it.
template <class W>
W* Named(W* w, const char* id) {
    w->setObjectName(QString::fromLatin1(id));
    return w;
}

// The encoder works in blocks of 4 x 4 pixels.
int RoundUp4(int v) { return std::max(4, (v + 3) & ~3); }

} // namespace

// Can be replaced, or emptied so that nothing is opened: Finish tests it before the call.
std::function<void(const std::string&)> CCreateAVIDlg::s_openFilm = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
};

// The dialog deletes itself when it closes, so it must be made with new and not used afterwards.
CCreateAVIDlg::CCreateAVIDlg(CDelvora32View3d* owner) : QDialog(owner), m_pOwner(owner) {
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadQString(kTitle));
}

CCreateAVIDlg::~CCreateAVIDlg() = default;

// Builds the controls and shows the window without blocking. m_nDepthCount must be set before, as
// the ranges are taken from it once.
bool CCreateAVIDlg::Create() {
    // Without slices the range is 0 to 0, never negative.
    const int last = std::max(m_nDepthCount - 1, 0);
    auto spin = [this](const char* id, int lo, int hi, int value) {
        auto* s = Named(new QSpinBox(this), id);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setAccelerated(true);
        return s;
    };
    // Starts at the slice the view shows, held within the range: with 10 slices, a view at 12
    // gives 9.
    m_first = spin("1322", 0, last, m_pOwner ? std::clamp(m_pOwner->m_nSliceZ, 0, last) : 0);
    m_last = spin("1323", 0, last, last);
    m_rate = spin("1324", 1, 30, 5);
    m_rate->setAccelerated(false);
    m_changeName = Named(new QCheckBox(LoadQString(kChangeName), this), "1258");
    m_roundUp = Named(new QCheckBox(LoadQString(kRoundUp), this), "1259");
    m_create = Named(new QPushButton(LoadQString(kCreate), this), "1268");
    // Without auto-default this button does not take Enter over from OK when it has the focus.
    m_create->setAutoDefault(false);
    m_progress = Named(new QProgressBar(this), "1069");
    m_progress->setTextVisible(false);
    m_progress->hide();
    auto* ok = Named(new QPushButton(LoadQString(kOk), this), "ok");
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(LoadQString(kCancel), this), "cancel");
    cancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadQString(kFromPoint), this), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(LoadQString(kToPoint), this), 1, 0);
    grid->addWidget(m_last, 1, 1);
    grid->addWidget(new QLabel(LoadQString(kFrameRate), this), 2, 0);
    grid->addWidget(m_rate, 2, 1);
    grid->addWidget(m_changeName, 0, 2);
    grid->addWidget(m_roundUp, 1, 2);
    grid->addWidget(m_create, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(m_progress);
    box->addLayout(buttons);

    connect(m_create, &QPushButton::clicked, this, &CCreateAVIDlg::OnCreateAvi);
    connect(ok, &QPushButton::clicked, this, &CCreateAVIDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CCreateAVIDlg::reject);
    show();
    raise();
    activateWindow();
    return true;
}

// Every early return lies before m_bBusy is set, and accept relies on that to tell whether a film
// was started.
void CCreateAVIDlg::OnCreateAvi() {
    if (m_bBusy || !m_pOwner)
        return;
    // Read before the questions below, so the film uses the values as they stood at the click.
    const int rate = m_rate->value(), first = m_first->value(), last = m_last->value();
    std::string path = m_strBaseName + ".avi";
    if (m_changeName->isChecked()) {
        FileAsk ask;
        ask.save = true;
        ask.filter = LoadString(kFilter);
        ask.defExt = "avi";
        ask.folder = ChosenFolder(path);
        ask.proposal = path;
        // The save dialog asks before it names an existing file.
        path = AskFilePath(ask);
        if (path.empty())
            return;
    } else {
        std::error_code ec;
        // On failure file_size returns the largest value, which is also above 0, so ec must be
        // tested as well. A missing or empty file is replaced without a question.
        if (std::filesystem::file_size(path, ec) > 0 && !ec &&
            ShowMessage(StrFormat(LoadString(kOverwrite).c_str(), path.c_str()), LoadString(kAchtung), MsgIcon::Question,
                        MsgButtons::OkCancel) != MsgAnswer::Ok)
            return;
    }
    // From 3 to 5 gives 3, 4, 5, and with the way back 3, 4, 5, 5, 4, 3. A first slice above the
    // last gives an empty list, and the film is closed without a frame.
    m_depths.clear();
    for (int d = first; d <= last; ++d)
        m_depths.push_back(d);
    // Back and forth: the last slice ends the way down and starts the way up.
    if (m_roundUp->isChecked())
        for (int d = last; d >= first; --d)
            m_depths.push_back(d);
    // Opened only after the questions, so that cancelling one leaves no temporary file behind.
    if (!m_writer.Open(path, rate))
        return;
    const QSize client = m_pOwner->viewport()->size();
    // The size is taken once for the whole film, since the writer refuses a frame of another size.
    // A view of 1021 x 700 gives pictures of 1024 x 700.
    m_image = QImage(RoundUp4(client.width()), RoundUp4(client.height()), QImage::Format_RGB888);
    m_image.fill(Qt::white);
    m_frame.SetSize(m_image.width(), m_image.height(), 24);
    // With a maximum of 0 the bar would show an endless busy animation, hence at least 1.
    m_progress->setRange(0, std::max(int(m_depths.size()), 1));
    m_progress->setValue(0);
    m_progress->show();
    m_create->setEnabled(false);
    m_nNext = 0;
    m_bBusy = true;
    QTimer::singleShot(0, this, &CCreateAVIDlg::NextFrame);
}

void CCreateAVIDlg::RenderFrame(int depth) {
    // Without its view the picture keeps its last content.
    if (m_pOwner) {
        // The slice is built in the view itself, not in a copy, so the view's own picture changes
        // with the film.
        m_pOwner->BuildSliceXY(depth);
        m_image.fill(Qt::white);
        QPainter p(&m_image);
        p.setRenderHint(QPainter::Antialiasing, false);
        m_pOwner->Render3D(p);
    }
    const int w = m_image.width();
    for (int y = 0; y < m_image.height(); ++y) {
        const uchar* src = m_image.constScanLine(y);
        uint8_t* dst = m_frame.Row(y);
        for (int x = 0; x < w; ++x) {
            // QImage's RGB888 holds red, green, blue in memory, while the writer reads 24-bit
            // frames as blue, green, red: 10, 20, 30 is stored as 30, 20, 10.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
}

void CCreateAVIDlg::NextFrame() {
    // The call queued before a cancel still arrives; it must not draw or write any more.
    if (!m_bBusy)
        return;
    if (m_nNext >= m_depths.size()) {
        Finish();
        return;
    }
    RenderFrame(m_depths[m_nNext]);
    // A frame that cannot be written is skipped; the film goes on.
    m_writer.AddFrame(m_frame);
    // Counts skipped frames too, so the bar reaches its end and the loop finishes even if no frame
    // could be written.
    m_progress->setValue(int(++m_nNext));
    // The window follows the slice as the film goes.
    if (m_pOwner)
        m_pOwner->viewport()->update();
    // Going through the event loop lets clicks on Cancel and repaints be handled between two
    // frames.
    QTimer::singleShot(0, this, &CCreateAVIDlg::NextFrame);
}

void CCreateAVIDlg::Finish() {
    // Cleared before the messages below, which run an event loop of their own: a cancel made there
    // finds no film to abort.
    m_bBusy = false;
    // The file has its final name only after this call, so the messages and the player come later.
    const std::string name = m_writer.Close();
    m_image = QImage();
    m_progress->hide();
    m_create->setEnabled(true);
    if (name.empty()) {
        ShowMessageId(kWriteError, MsgIcon::Error);
    } else {
        ShowMessage(LoadString(kSaved) + "\n   " + name, {}, MsgIcon::Information);
        if (s_openFilm)
            s_openFilm(name);
    }
    // Sent for success and failure alike; an empty name means there is no film.
    emit filmFinished(QString::fromStdString(name));
    // Calls the base class, because this class's own accept would start another film.
    if (m_bCloseWhenDone)
        QDialog::accept();
}

// OK makes the film and closes the window once it is done. If a film is already running, OK only
// asks for the closing. If none was started, for instance because the file question was cancelled,
// the window closes at once.
void CCreateAVIDlg::accept() {
    if (!m_bBusy)
        OnCreateAvi();
    if (m_bBusy)
        m_bCloseWhenDone = true;
    else
        QDialog::accept();
}

// Cancelling drops the unfinished film, and an existing file of that name stays as it was. Closing
// the window by its frame comes here too, since QDialog's close event calls reject.
void CCreateAVIDlg::reject() {
    if (m_bBusy) {
        m_bBusy = false;
        m_writer.Abort();
        m_image = QImage();
        // Whoever waits for the film learns of its end here, as Finish will not run any more.
        emit filmFinished(QString());
    }
    QDialog::reject();
}

} // namespace dlv
