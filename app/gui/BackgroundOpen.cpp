/*
 * Loads a profile document on a second thread while the GUI thread waits in a nested event loop,
 * so a load window can paint what has arrived so far. For that time the global message and
 * progress sinks are replaced, user input is filtered and the profile points to a watch object on
 * the opener's stack. All of this is set up before the thread starts and undone only after it is
 * joined. A separate header check tells whether a file is a compressed profile.
 */
#include "BackgroundOpen.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "File.h"
#include "MainFrame.h"
#include "MessageSink.h"
#include "CStartDlg.h"
#include "ProfileLoadView.h"
#include "ProgressSink.h"
#include "SizeFrame.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace dlv {
namespace {

bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

// The message and progress sinks while a load runs on its own thread: what
// the loading thread says is shown on the GUI thread (which waits for the
// answer of a message); the GUI thread's own calls go on as before.
class LoadSinks final : public IMessageSink, public IProgressSink {
public:
    explicit LoadSinks(CProfileLoadView& view)
        : m_view(view), m_pMessages(&MessageSink()), m_pProgress(&ProgressSink()) {
        // The initialisers have already saved the previous sinks; installing this object first
        // would make it forward to itself.
        SetMessageSink(this);
        SetProgressSink(this);
    }
    ~LoadSinks() override {
        SetMessageSink(m_pMessages);
        SetProgressSink(m_pProgress);
    }
    MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) override {
        if (OnGuiThread())
            return m_pMessages->Show(text, caption, icon, buttons);
        // The lambda writes to this local by reference, which works because the loader blocks
        // until the GUI thread has run it. On the GUI thread a blocking call would deadlock, hence
        // the check above.
        MsgAnswer answer = FirstAnswer(buttons);
        QMetaObject::invokeMethod(
            &m_view, [&] { answer = m_pMessages->Show(text, caption, icon, buttons); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    void Begin(const std::string& text, int lo, int hi) override {
        if (OnGuiThread())
            return m_pProgress->Begin(text, lo, hi);
        // Positions are posted relative to the lower bound: Begin with 10 and 60 posts 0 of 50,
        // and SetPos(35) then posts 25 of 50.
        m_nLo = lo;
        m_nRange = hi - lo;
        m_view.PostProgress(0, m_nRange);
    }
    bool SetPos(int pos) override {
        if (OnGuiThread())
            return m_pProgress->SetPos(pos);
        m_view.PostProgress(pos - m_nLo, m_nRange);
        return true;
    }
    void End() override {
        if (OnGuiThread())
            m_pProgress->End();
    }

private:
    CProfileLoadView& m_view;
    IMessageSink* m_pMessages;
    IProgressSink* m_pProgress;
    std::atomic<int> m_nLo{0}, m_nRange{1};
};

// Keeps the user's input to the load window (and to a message it shows)
// while the load runs: nothing else may reach the document yet.
class InputOnlyTo final : public QObject {
public:
    explicit InputOnlyTo(QWidget* window) : m_pWindow(window) { qApp->installEventFilter(this); }
    ~InputOnlyTo() override { qApp->removeEventFilter(this); }
    // Returning true swallows the event. Shortcuts are dropped for every target, while types not
    // listed, such as paint and timer events, pass so that the window keeps drawing.
    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::Close:
            break;
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
        }
        auto* w = qobject_cast<QWidget*>(target);
        if (!w)
            return false;
        // Inside the load window only Close is swallowed, because the opener still uses the frame
        // and deletes it itself.
        if (w == m_pWindow || m_pWindow->isAncestorOf(w))
            return e->type() == QEvent::Close;
        // A message shown for the loader must stay usable, since the loader is blocked until it is
        // answered.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (w == modal || modal->isAncestorOf(w)))
            return false;
        return true;
    }

private:
    QWidget* m_pWindow;
};

} // namespace

BackgroundOpenHooks& BackgroundOpenTestHooks() {
    static BackgroundOpenHooks hooks;
    return hooks;
}

// The suffix is compared in lower case, so "A.GPR2" qualifies and "a.gpr2.bak" does not. A file
// that can't be opened or is shorter than the header gives false.
bool IsCompressedProfileFile(const std::string& path) {
    const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (ext != QLatin1String("gpr") && ext != QLatin1String("gpr2"))
        return false;
    CFile file;
    F4ProfileHeader h{};
    if (!file.Open(path, CFile::modeRead) || file.ReadAt(0, &h, sizeof h) != sizeof h)
        return false;
    return IsF4Magic(h.dwMagic) && (h.dwFlags & F4F_BZIP2);
}

bool OpenProfileBehindWindow(CMainFrame& frame, CDelvora32Doc& doc, const std::string& path) {
    // An open asked for while another loads (a second instance passing its
    // file) loads on the spot.
    static bool s_bLoading = false;
    if (s_bLoading)
        return doc.OnOpenDocument(path);
    s_bLoading = true;
    // Clears the flag on every way out, including the rethrow at the end.
    struct Done {
        ~Done() { s_bLoading = false; }
    } done;
    CLoadWatch watch;
    // The start window would cover the picture; a failed load brings it back.
    QPointer<QWidget> start = frame.m_pStartDlg.data();
    if (start)
        start->hide();
    auto* view = new CProfileLoadView(&doc, &watch);
    CSizeFrame* f = frame.AddFrame(view, QFileInfo(QString::fromStdString(path)).fileName());
    f->canClose = [] { return false; }; // the load cannot leave its document
    if (const auto& made = BackgroundOpenTestHooks().windowMade)
        made(*view);
    watch.onArrival = [view] {
        view->PostArrival();
        if (const auto& after = BackgroundOpenTestHooks().afterArrival)
            after();
    };
    bool ok = false;
    std::exception_ptr fault;
    {
        LoadSinks sinks(*view);
        InputOnlyTo input(f);
        QEventLoop loop;
        doc.m_profile.m_pLoadWatch = &watch;
        std::thread loader([&] {
            try {
                ok = doc.OnOpenDocument(path);
            } catch (...) {
                // An exception leaving a thread's function would terminate the program, so it is
                // carried over to the GUI thread.
                fault = std::current_exception();
            }
            // Being queued, the quit still takes effect if the load finishes before exec() has
            // started.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // Only after the join may ok and fault be read and the sinks, watch and view be taken
        // down.
        loader.join();
        doc.m_profile.m_pLoadWatch = nullptr;
    }
    f->canClose = nullptr;
    // Removing a subwindow from the area does not delete it, hence the explicit delete.
    frame.MdiArea()->removeSubWindow(f);
    delete f;
    if (start && (!ok || fault))
        start->show();
    // Rethrown last, so the caller gets the exception with the frame gone and the start window
    // back.
    if (fault)
        std::rethrow_exception(fault);
    return ok;
}

} // namespace dlv
