// The object detector: the maker's library "Findling" gets the whole live
// profile through a table of trace pointers, and its form sends back the
// objects it found, which the view draws over the profile.
#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "FindlingApi.h"
#include "MessageSink.h"
#include "ProgramLibrary.h"

#include <QWidget>

#include <algorithm>
#include <new>

namespace dlv {

namespace {

constexpr unsigned kCmdFindling = 33118;
constexpr unsigned kStrNoLibrary = 33109, kStrNoCreateForm = 33110, kStrNoDataFree = 33111, kStrNoForm = 33112,
                   kStrNoDataGet = 33117;

} // namespace

// Starts the detector library, hands it a private copy of the profile and takes its answers back
// as Qt events. OnFindling loads the library, creates the form and passes the trace table; event()
// then receives the results and the notice that the form has closed. m_hFindling is the shared
// state: non-null means loaded. The copied buffers must stay unchanged while the library may read
// them, so they are replaced or freed only after it has let go.
const CDelvora32View::Table& CDelvora32View::DetectorCommands() {
    static const Table table = {
        {kCmdFindling, &CDelvora32View::OnFindling, &CDelvora32View::OnUpdateFindling},
    };
    return table;
}

// The command stays enabled while the detector runs, because choosing it again sends the current
// profile afresh.
void CDelvora32View::OnUpdateFindling(CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(m_hFindling != nullptr);
}

// The first call loads the library and shows its form; later calls reuse both and only renew the
// data.
void CDelvora32View::OnFindling() {
    const bool running = m_hFindling != nullptr;
    if (!running) {
        m_hFindling = LoadProgramLibrary("Findling.dll");
        if (!m_hFindling) {
            ShowMessageId(kStrNoLibrary);
            return;
        }
    }
    auto create = reinterpret_cast<FindlingCreateForm>(LibrarySymbol(m_hFindling, "_CreateForm"));
    if (!create) {
        // The handle is reset along with the unload, so the next call starts from the beginning
        // and not in the running branch.
        FreeProgramLibrary(m_hFindling);
        m_hFindling = nullptr;
        ShowMessageId(kStrNoCreateForm);
        return;
    }
    // The library must drop the previous pointers before the buffers behind them are cleared
    // below.
    if (running) {
        if (auto dataFree = reinterpret_cast<FindlingDataFree>(LibrarySymbol(m_hFindling, "_DataFree")))
            dataFree();
        else
            ShowMessageId(kStrNoDataFree);
    } else {
        auto* form = static_cast<QWidget*>(create());
        if (!form) {
            // Without a form nothing will report its closing: back to idle.
            FreeProgramLibrary(m_hFindling);
            m_hFindling = nullptr;
            ShowMessageId(kStrNoForm);
            return;
        }
        form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        form->setGeometry(800, 600, 395, 175);
        form->show();
    }
    auto dataGet = reinterpret_cast<FindlingDataGet>(LibrarySymbol(m_hFindling, "_DataGet"));
    if (!dataGet) {
        ShowMessageId(kStrNoDataGet);
        return;
    }
    // Objects found in the earlier data do not belong to the new copy.
    m_detectedObjects.clear();
    m_ppDetectorTraces.clear();
    m_detectorSamples.clear();
    CF4Profile& p = Doc()->m_profile;
    const int traces = p.m_header.nTraces, samples = p.m_header.nSamples, stride = p.m_nStride;
    // The form reads the traces until it closes, while the profile may be
    // edited, reallocated or closed: it gets a copy of its own.
    const float* block = p.SampleBlock();
    try {
        // One entry more than there are traces, all null at first: 3 traces give 4 pointers, the
        // last of which stays null.
        m_ppDetectorTraces.assign(size_t(std::max(traces, 0)) + 1, nullptr);
        m_detectorHeaders.assign(p.m_pTraceHeaders.begin(), p.m_pTraceHeaders.end());
        if (traces > 0 && stride > 0) {
            // Rows are laid out by stride, not by sample count. With a stride of 512, trace 2
            // starts at element 1024.
            m_detectorSamples.assign(size_t(traces) * size_t(stride), 0.0f);
            if (block)
                std::copy(block, block + size_t(traces) * size_t(stride), m_detectorSamples.begin());
            else // a profile kept in its file
                for (int t = 0; t < traces; ++t)
                    p.ReadTrace(m_detectorSamples.data() + size_t(t) * size_t(stride), t);
        }
    } catch (const std::bad_alloc&) {
        // A partial copy is of no use, so all three buffers are emptied and dataGet is not called.
        // The form stays open.
        m_ppDetectorTraces.clear();
        m_detectorSamples.clear();
        m_detectorHeaders.clear();
        ShowMessageId(33115, MsgIcon::Error);
        return;
    }
    // Pointers are taken only now that the sample vector has its final size; resizing it would
    // leave them dangling.
    for (int t = 0; !m_detectorSamples.empty() && t < traces; ++t)
        m_ppDetectorTraces[size_t(t)] = m_detectorSamples.data() + size_t(t) * size_t(stride);
    // The view passes itself as the QObject to which the library's events are addressed.
    const int r = dataGet(traces, samples, m_ppDetectorTraces.data(), p.m_header.nStepX, m_detectorHeaders.data(),
                          p.m_header.nAntennaBase, p.m_header.nTimeRange, static_cast<QObject*>(this));
    switch (r) {
    case -10: ShowMessageId(33113, MsgIcon::Error); break;
    case -20: ShowMessageId(33114, MsgIcon::Error); break;
    case -30: ShowMessageId(33115, MsgIcon::Error); break;
    case -40: ShowMessageId(33116, MsgIcon::Error); break;
    default: break;
    }
    update();
}

// Clearing a vector keeps its capacity, so shrink_to_fit follows to give back a copy as large as
// the profile. The null handle makes the next OnFindling load the library again.
void CDelvora32View::OnDetectorClosed() {
    m_ppDetectorTraces.clear();
    m_ppDetectorTraces.shrink_to_fit();
    m_detectorSamples.clear();
    m_detectorSamples.shrink_to_fit();
    m_detectorHeaders.clear();
    m_detectorHeaders.shrink_to_fit();
    FreeProgramLibrary(m_hFindling);
    m_hFindling = nullptr;
}

// Shuts the detector down from the view's side: the library releases its data first, then the
// buffers and the library itself go. Without a loaded library it does nothing.
void CDelvora32View::ReleaseDetector() {
    if (!m_hFindling)
        return;
    if (auto dataFree = reinterpret_cast<FindlingDataFree>(LibrarySymbol(m_hFindling, "_DataFree")))
        dataFree();
    OnDetectorClosed();
}

// Handles the two detector events itself and leaves all others to QWidget.
bool CDelvora32View::event(QEvent* e) {
    if (e->type() == DetectorResultEvent::kType) {
        const auto* r = static_cast<DetectorResultEvent*>(e);
        OnDetectedObjects(r->m_nCount, r->m_pRecords);
        return true;
    }
    if (e->type() == DetectorClosedEvent::kType) {
        OnDetectorClosed();
        return true;
    }
    return QWidget::event(e);
}

} // namespace dlv
