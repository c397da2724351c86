#pragma once
// The window of a profile while its compressed file loads behind it: the
// traces that have arrived, drawn as the profile window draws them, in a
// scroll area the user can move about, with the load's progress below.
#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QScrollArea;

namespace dlv {

class CDelvora32Doc;
class CProfileViewCore;
struct CLoadWatch;

class CProfileLoadView : public QWidget {
    Q_OBJECT
public:
    // Borrows the document and the watch of its load; both outlive the window.
    CProfileLoadView(CDelvora32Doc* doc, CLoadWatch* watch, QWidget* parent = nullptr);
    ~CProfileLoadView() override;

    // From any thread: traces arrived (the picture is made again on the GUI
    // thread), or the load got to pos of range.
    void PostArrival();
    void PostProgress(int pos, int range);

    // Traces the picture shows (0 before the first one), and where they are.
    int ShownTraces() const { return m_nShown; }
    const std::vector<std::pair<int, int>>& ShownSpans() const { return m_shownSpans; }
    // Parts of the file that bring traces apart (its streams), as last drawn.
    int Streams() const { return m_nStreams; }
    QScrollArea* ScrollArea() const { return m_pScroll; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    // On the GUI thread after each new picture: the traces it shows and the
    // columns drawn from them.
    std::function<void(int traces, int columns)> onPicture;

private:
    void Redraw();

    CDelvora32Doc* m_pDoc;
    CLoadWatch* m_pWatch;
    std::unique_ptr<CProfileViewCore> m_pCore;
    QScrollArea* m_pScroll;
    QLabel* m_pPicture;
    QProgressBar* m_pProgress;
    std::atomic<bool> m_bRedrawPosted{false};
    QElapsedTimer m_sinceDrawn;
    int m_nShown = 0;
    int m_nStreams = 0;
    std::vector<std::pair<int, int>> m_shownSpans;
};

} // namespace dlv
