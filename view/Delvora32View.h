#pragma once
// CDelvora32View: the window of a profile document. Paints the rendered
// image and its overlays, turns mouse events into the measuring tools,
// carries out the view's own commands and prints page by page.
#include "CommandTarget.h"
#include "ProfileViewCore.h"
#include "ViewDialogs.h"

#include <QWidget>

#include <memory>

#include <vector>

class QAction;
class QScrollBar;
class QPrinter;
class QPainter;

namespace dlv {

class CProfileGainOwner;

class CDelvora32View : public QWidget, public CProfileViewCore, public CCmdTarget {
    Q_OBJECT
public:
    // Borrows the document, which must outlive the view.
    explicit CDelvora32View(CDelvora32Doc* doc, QWidget* parent = nullptr);
    // The document template's factory: a view of doc, not yet updated.
    static CDelvora32View* CreateObject(CDelvora32Doc* doc) { return new CDelvora32View(doc); }
    ~CDelvora32View() override;

    // Fonts, screen metrics and the first image.
    void OnInitialUpdate();
    // The document changed: layout (in fixed-scale mode) and image again.
    void OnUpdate() override;
    // SetImageSize, then the scroll area follows the new drawing.
    bool SetImageSizeAndScroll(const int* size = nullptr);
    // Screen pixels and physical size, as the layout converts them.
    void MeasureScreen();

    // The view's place in the command chain: its tables, consulted in turn.
    bool OnCmdMsg(unsigned id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    bool HasCommand(unsigned id) const override;
    using Table = CommandTable<CDelvora32View>;
    // One table per area, each beside its handlers in a source file of its
    // own; a new area adds its table to CommandTables() before PendingRules.
    static const std::vector<const Table*>& CommandTables();
    static const Table& DisplayCommands(); // ViewCommands.cpp
    // Update rules of commands carried out elsewhere (ViewCommands.cpp).
    static const Table& PendingRules();

    void OnZoomInAreaTool();
    void OnZoomOutAreaTool();
    void OnScreenColorDepth();
    void OnRadarEmulator();
    void OnZoomIn();
    void OnZoomOut();
    bool ZoomToSelection();
    bool ZoomOutOfSelection();
    static const Table& DialogCommands(); // ViewDialogCommands.cpp
    void OnVisibleSection();
    void OnImageSize();
    void OnLengthCorrection();
    void OnUpdateLengthCorrection(CCmdUI& ui);
    void OnStepTable();
    void OnUpdateNativeOnly(CCmdUI& ui);
    void OnPageSetup();
    void OnFilePrint();
    void OnFilePrintPreview();

    // ---- the gain dialog (ProfileGain.cpp) ----
    static const Table& GainCommands();
    void OnGainCurve();
    void OnUpdateGainCurve(CCmdUI& ui);
    CProfileGainOwner* GainOwner() { return m_pGain.get(); }

    // ---- imports and exports (ViewImportExport.cpp) ----
    static const CommandTable<CDelvora32View>& ImportExportCommands();
    void OnImportCsv();
    void OnSplitChannels();
    void OnExportXls();
    void OnExportCsv();
    void OnExportGpx();
    void OnShowPictures();
    void OnImportHeights();
    void OnImportMarkPositions();
    void OnUpdateMoreThanOneTrace(CCmdUI& ui);
    void OnUpdateProfileLive(CCmdUI& ui);
    void OnUpdateExportGpx(CCmdUI& ui);
    void OnUpdateShowPictures(CCmdUI& ui);

    // ---- windows of other libraries (ViewOutsideWindows.cpp) ----
    static const Table& OutsideWindowCommands();
    void OnShowMap();
    void OnUpdateMapWindow(CCmdUI& ui);
    // A double click on the map at this FILETIME: 0 scrolled, 1 before the
    // first trace, 2 after the last.
    int OnMapDoubleClick(uint32_t timeLo, uint32_t timeHi);
    void OnGainCurveWindow();
    static std::string GetGainCurvePath(const std::string& fileName, const CDelvora32Doc* doc = nullptr);
    void OnNeuroMarkers();
    void OnUpdateNeuroMarkers(CCmdUI& ui);
    // Found objects {trace, sample} from the object detector.
    int OnDetectedObjects(int count, const int32_t* records);
    void DrawObjectMark(QPainter& p, int trace, int sample, uint32_t colour, int radius);
    int m_nMapTrack = -1;
    bool m_bMapShown = false;
    std::string m_strGainCurvePath;
    std::vector<int32_t> m_detectedObjects; // trace, sample pairs
    uint32_t m_detectedColour = 0;
    class CNeuroMarkers* m_pNeuroMarkers = nullptr;
    // Drawn over the profile: found objects and the neural-marker points.
    void PaintOutsideOverlays(QPainter& p);
    // Detaches the gain-profile window and closes the neural-marker window.
    void CloseOutsideWindows();

    // Prints the pages m_nPrintFrom..m_nPrintTo; the page count.
    int Print(QPrinter& printer, const PrintLayout& layout);
    // Pages of the whole drawing: rows x columns of page areas.
    int PageCount(QPrinter& printer, const PrintLayout& layout, int* columns = nullptr, QSizeF* pageMm = nullptr) const;
    int m_nPrintFrom = 1, m_nPrintTo = 0xFFFF;

    // Scroll position in logical units (x >= 0, y <= 0), kept inside the
    // drawing; false when it did not move.
    bool ScrollByOffset(int dx, int dy);
    static constexpr int kLineStep = 200, kPageStep = 2000;
    QScrollBar* m_pHScroll = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    // The part of the widget the drawing shows in (without the scroll bars).
    QRect ClientRect() const;
    QPoint m_ptScroll;
    ViewMapping ScreenMapping() const;
    // Device point to profile coordinates.
    bool PointToProfile(QPointF device, int* trace, int* position, int* sample, int* value);

    QFont m_fontScale, m_fontSmall;
    // The whole drawing (image, scales, sheets) in device pixels.
    QSize sizeHint() const override;

Q_SIGNALS:
    // Text for pane 0 (cursor and readouts) or 1 (permittivity) of the main frame's status bar.
    void statusTextChanged(int pane, const QString& text);

protected:
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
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
    void UpdateScrollBars();
    void ZoomBy(bool in);
    // The image sized so that the dragged rectangle fills the window (in) or
    // the window shrinks into it (out); false when nothing changed.
    bool ZoomBySelection(bool in);
    // The status-bar readout of a point of the profile.
    QString CursorText(int trace, int position, int sample, int value);
    // Depth (cm) of a sample in the live profile's depth table.
    double DepthOfSample(int sample) const;
    CRuletkaDlg* m_pRuletka = nullptr; // the tape measure while it exists
    std::unique_ptr<CProfileGainOwner> m_pGain;
};

} // namespace dlv
