#include "ProfileLoadView.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "ProfileViewCore.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace dlv {

namespace {
constexpr qint64 kRedrawMs = 150;
}

CProfileLoadView::CProfileLoadView(CDelvora32Doc* doc, CLoadWatch* watch, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_pWatch(watch), m_pCore(std::make_unique<CProfileViewCore>(doc)) {
    // The pictures are drawn on the GUI thread alone: the team's processors
    // decode the file.
    m_pCore->m_nMaxRenderThreads = 1;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setBackgroundRole(QPalette::Base);
    m_pPicture = new QLabel;
    m_pPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pScroll->setWidget(m_pPicture);
    m_pScroll->setWidgetResizable(false);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    layout->addWidget(m_pScroll, 1);
    layout->addWidget(m_pProgress);
    setFocusProxy(m_pScroll);
}

CProfileLoadView::~CProfileLoadView() = default;

void CProfileLoadView::PostArrival() {
    // One picture waits at a time; it takes whatever has arrived by then. A
    // few pictures a second: each one costs the load a processor.
    if (!m_bRedrawPosted.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                const qint64 wait = m_sinceDrawn.isValid() ? kRedrawMs - m_sinceDrawn.elapsed() : 0;
                if (wait > 0)
                    QTimer::singleShot(int(wait), this, [this] { Redraw(); });
                else
                    Redraw();
            },
            Qt::QueuedConnection);
}

void CProfileLoadView::PostProgress(int pos, int range) {
    QMetaObject::invokeMethod(
        this,
        [this, pos, range] {
            m_pProgress->setRange(0, std::max(1, range));
            m_pProgress->setValue(std::clamp(pos, 0, std::max(1, range)));
        },
        Qt::QueuedConnection);
}

void CProfileLoadView::Redraw() {
    m_bRedrawPosted = false;
    int shown = 0, columns = 0;
    {
        // The loader changes nothing the picture reads but traces outside
        // the spans while the lock is not held and the watch is open.
        std::lock_guard<std::mutex> lock(m_pWatch->mutex);
        if (m_pWatch->closed) {
            // A load that starts over: what was shown may not be where it
            // belongs.
            if (m_pWatch->spans.empty() && m_nShown > 0) {
                m_pPicture->clear();
                m_nShown = 0;
                m_shownSpans.clear();
            }
            return;
        }
        const int arrived = m_pWatch->Arrived();
        if (arrived <= 0)
            return;
        CF4Profile& p = m_pDoc->m_profile;
        p.m_fDisplayMin = m_pWatch->lo;
        p.m_fDisplayMax = m_pWatch->hi;
        CProfileViewCore& v = *m_pCore;
        v.m_bArriving = true;
        v.m_arrived.clear();
        for (const CLoadWatch::Span& s : m_pWatch->spans)
            if (s.end > s.begin)
                v.m_arrived.emplace_back(s.begin, s.end);
        v.RefreshCounts();
        // The whole profile as its window first shows it, across the client.
        v.m_nFirstTrace = 0;
        v.m_nVisibleTraces = v.m_nLastTrace = v.m_nTraces;
        v.m_nImageWidth = std::max(v.m_nImageWidth, m_pScroll->viewport()->width());
        if (!v.MakeImage())
            return;
        m_pPicture->setPixmap(QPixmap::fromImage(v.m_image));
        m_pPicture->resize(v.m_image.size());
        shown = arrived;
        columns = v.m_nDataColumns;
        m_shownSpans = v.m_arrived;
        m_nStreams = int(m_pWatch->spans.size());
    }
    m_sinceDrawn.start();
    m_nShown = shown;
    if (onPicture)
        onPicture(shown, columns);
}

} // namespace dlv
