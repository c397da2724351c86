#pragma once
// CDelvora32View: the window of a profile document. Paints the rendered
// image and its overlays, turns mouse events into the measuring tools,
// carries out the view's own commands and prints page by page.
#include "CommandTarget.h"
#include "ProfileViewCore.h"

#include <QWidget>

#include <memory>

class QAction;
class QPrinter;
class QPainter;

namespace dlv {

class CProfileGainOwner;

struct PrintLayout {
    int marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0; // mm
    int headerHeight = 20;                                                 // mm
    bool flipImage = false;
    bool printTable = true;
};

class CDelvora32View : public QWidget, public CProfileViewCore, public CCmdTarget {
    Q_OBJECT
public:
    // Borrows the document, which must outlive the view.
    explicit CDelvora32View(CDelvora32Doc* doc, QWidget* parent = nullptr);
    ~CDelvora32View() override;

    // Fonts, screen metrics and the first image.
    void OnInitialUpdate();
    // The document changed: ranges, layout (in scale mode) and image again.
    void OnUpdate() override;

    // A command by its numeric id; false when the view does not carry it.
    bool OnCommand(unsigned id);
    // Enabled and checked state of an action whose data() is the command id.
    void UpdateAction(QAction* action);
    // The view's place in the command chain.
    bool OnCmdMsg(unsigned id) override { return OnCommand(id); }
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    bool HasCommand(unsigned id) const override;

    // Prints the pages m_nPrintFrom..m_nPrintTo; the page count.
    int Print(QPrinter& printer, const PrintLayout& layout);
    int m_nPrintFrom = 1, m_nPrintTo = 0xFFFF;

    // Scroll position in logical units (x >= 0, y <= 0).
    bool ScrollByOffset(int dx, int dy);
    QPoint m_ptScroll;
    ViewMapping ScreenMapping() const;
    // Device point to profile coordinates.
    bool PointToProfile(QPointF device, int* trace, int* position, int* sample, int* value);

    QFont m_fontScale, m_fontSmall;
    // The gain dialog of this view (command 32798).
    CProfileGainOwner* GainOwner() { return m_pGain.get(); }
    // The whole drawing (image, scales, sheets) in device pixels.
    QSize sizeHint() const override;

Q_SIGNALS:
    // Text for pane 0 (cursor and readouts) or 1 (permittivity) of the main frame's status bar.
    void statusTextChanged(int pane, const QString& text);

protected:
    void wheelEvent(QWheelEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void OnLButtonDown(QPointF pt);
    void OnRButtonDown(QPointF pt);
    void OnLButtonDblClk();
    void InvertSelection(QPainter& p);
    void DrawRubberLine(QPainter& p);
    QSize TotalSize() const;

    std::unique_ptr<CProfileGainOwner> m_pGain;
};

} // namespace dlv
