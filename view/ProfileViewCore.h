#pragma once
// The state, renderer and measurements of the profile view, free of any
// window: the image is built into a QImage, overlays and scales are drawn
// with a QPainter through ViewMapping, so all of it can be exercised on an
// image. CDelvora32View (the widget) adds events, commands and printing.
//
// Coordinates: the view's own model is MM_LOMETRIC logical units (0.1 mm,
// y growing upwards). ViewMapping is the one place where they meet the
// device pixels of a screen, an image or a printer page.
#include "CommandTarget.h"
#include "Document.h"

#include <climits>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace dlv {

class CDelvora32Doc;
class CF4Profile;
class CGPRProf;

// Logical units to device pixels: dev = org + (logical - scroll) x k, y flipped.
struct ViewMapping {
    double kx = 1, ky = 1;         // device pixels per logical unit
    double orgX = 0, orgY = 0;     // device point of the logical origin (before scrolling)
    double scrollX = 0, scrollY = 0;
    QPointF ToDevice(double x, double y) const { return {orgX + (x - scrollX) * kx, orgY - (y - scrollY) * ky}; }
    QPointF ToLogical(double dx, double dy) const { return {(dx - orgX) / kx + scrollX, scrollY - (dy - orgY) / ky}; }
};

struct LRect {
    int left = 0, top = 0, right = 0, bottom = 0; // top > bottom (y up)
};

class CProfileViewCore : public CView {
public:
    // Borrows the document; reads the view settings.
    explicit CProfileViewCore(CDelvora32Doc* doc);
    ~CProfileViewCore() override;
    CProfileViewCore(const CProfileViewCore&) = delete;
    CProfileViewCore& operator=(const CProfileViewCore&) = delete;

    CDelvora32Doc* Doc() const { return m_pDoc; }
    // Writes the view settings back.
    void SaveSettings() const;

    // ---- rendering ----
    // Rebuilds m_image from the live profile; false when there is no trace or
    // sample (the previous image stays) or the position map cannot be made.
    bool MakeImage();
    // Live kind and counts from the document.
    void RefreshCounts();
    // Display ranges of the live profile (after its data changed).
    void RefreshRanges();

    // ---- measurement and layout ----
    struct Extent {
        int cx, cy;
    };
    Extent GetProfileExtent();
    static float WhiteLevelAmplitude(CF4Profile* p, int trace);
    static float BlackLevelAmplitude(CF4Profile* p, int trace);
    void AllocColumnTraces(int rows);
    bool CalcScaledImageSize(int* size);
    struct MarkPoint {
        int x, y;
    };
    int CollectMarks(MarkPoint* out, double* coords, int max, QStringList* texts);
    static void RoundTickStep(int* step, int length);
    static bool EllipseRayPoint(double a, double b, double c, double* y, double* x);
    static double HyperbolaTime(double eps, double t0, double x0, double x);
    static double HyperbolaEpsilon(double t1, double t2, double x1, double x2);
    double HodographTime(double c, double x) const;
    bool FormatSpeedReadout(QString& out);
    // The first update from the document: kind, counts, the whole profile as
    // the visible section, the image laid out.
    void InitialUpdate();
    // A later update: the layout again in fixed-scale mode, the image.
    void Update();
    // The visible section the operator chose; lays the image out again.
    bool ApplyVisibleSection(int first, int size, int last);
    // The image 10 % larger or smaller (fixed-scale mode: the horizontal scale).
    bool Zoom(bool in);
    // Lays out the image of size {width, height} pixels (null: the current
    // size) and renders it; MakeImage's result.
    bool SetImageSize(const int* size = nullptr);

    // ---- overlays and scales (drawn through a mapping) ----
    bool DrawMarks(QPainter& p, const ViewMapping& m);
    bool DrawCursorCross(QPainter& p, const ViewMapping& m);
    bool DrawHyperbola(QPainter& p, const ViewMapping& m);
    bool DrawVerticalScale(QPainter& p, const ViewMapping& m, int x);
    bool DrawLabelSheet(QPainter& p, const ViewMapping& m);
    // The distance scale over the logical x range [clipLeft, clipRight] (0: the
    // image's right edge), labels below and above the image.
    bool DrawDistanceScale(QPainter& p, const ViewMapping& m, int clipLeft, int clipRight);
    // Ticks and labels counted from each picket instead of the profile start;
    // false when the profile has no picket. T: the label step, spacing its width.
    bool DrawPicketScale(QPainter& p, const ViewMapping& m, double T, double spacing);
    // The text of the mark record of a trace's mark (UTF-8); empty without one.
    std::string PicketText(int trace) const;
    // Thumbnails of the traces' pictures under the image, thinned to about 30
    // a paint; false always.
    bool DrawPictureThumbnails(QPainter& p, const ViewMapping& m, int clipLeft, int clipRight);
    int m_nThumbStep = 1, m_nThumbnailsDrawn = 0;
    std::map<uint32_t, QImage> m_thumbnails; // by picture id, until the next layout
    bool DrawRebarSheet(QPainter& p, const ViewMapping& m);
    // The statistics lines under the rebar mark list (depths and gaps in mm).
    static QStringList RebarStatistics(const MarkPoint* marks, int n);
    // The hodograph of the drag from m_ptDownDev to m_ptMouseDev, in device units.
    bool DrawHodograph(QPainter& p);
    // rightLimit: the logical x no number may pass (the page's right edge).
    bool DrawPaletteLegend(QPainter& p, const ViewMapping& m, const LRect& drawing, int rightLimit = INT_MAX);
    bool DrawPrintHeader(QPainter& p, const ViewMapping& m, const LRect& drawing, int page, int pages);
    // The image blitted into m_rcImage, then the overlays, as on screen.
    void DrawContents(QPainter& p, const ViewMapping& m, bool printing, bool flip = false, bool sheets = true);
    // Logical x of a trace and y of a sample (relief included) in m_rcImage.
    double TraceToX(int trace);
    double SampleToY(int trace, double sample);

    // ---- mouse tools ----
    // Logical point to profile coordinates.
    bool LogicalToProfile(double lx, double ly, int* trace, int* position, int* sample, int* value);
    bool FitHyperbola();
    bool FormatSlopeResult(QString& out);
    // Mark removal (asking) or a new mark on the end trace; handled: the
    // click already did its job (a picture), so only a refused removal adds one.
    void ToggleMarkAtSelEnd(bool handled = false);
    // Heard by the map window through the widget: the traces under the
    // distance scale just drawn, the trace of the sight cross just drawn, a
    // mark added or removed by the mouse.
    virtual void OnSpanDrawn(int, int) {}
    virtual void OnSightDrawn(int) {}
    virtual void OnMarkEdited(int, bool) {}
    void PickFirstArrival(int trace);

    // ---- display toggles and mouse tools (rows of the view's command table) ----
    void OnTracePositions();
    void OnUpdateTracePositions(CCmdUI& ui);
    void OnGrid();
    void OnUpdateGrid(CCmdUI& ui);
    void OnLabelSheet();
    void OnUpdateLabelSheet(CCmdUI& ui);
    void OnUpdateCircularProfile(CCmdUI& ui);
    void OnUpdateZoomInArea(CCmdUI& ui);
    void OnUpdateZoomOutArea(CCmdUI& ui);
    void OnTraceZ();
    void OnUpdateTraceZ(CCmdUI& ui);
    void OnCircleView();
    void OnUpdateCircleView(CCmdUI& ui);
    void OnGraphMode();
    void OnUpdateGraphMode(CCmdUI& ui);
    void OnShowMarks();
    void OnUpdateShowMarks(CCmdUI& ui);
    void OnShowProfile();
    void OnUpdateShowProfile(CCmdUI& ui);
    void OnExtraDepthScales();
    void OnUpdateExtraDepthScales(CCmdUI& ui);
    void OnBackgroundRemoval();
    void OnUpdateBackgroundRemoval(CCmdUI& ui);
    void OnUpdateSight(CCmdUI& ui);
    void OnSpectrumRect();
    void OnUpdateSpectrumRect(CCmdUI& ui);
    void OnHyperbola();
    void OnUpdateHyperbola(CCmdUI& ui);
    void OnSlope();
    void OnUpdateSlope(CCmdUI& ui);
    void OnHodograph();
    void OnUpdateHodograph(CCmdUI& ui);
    void OnIntervalAverage();
    void OnUpdateIntervalAverage(CCmdUI& ui);
    void OnUpdateOtherCommand(CCmdUI& ui);
    void OnUpdateUserApplet(CCmdUI& ui);
    void OnUpdateUserApplet2(CCmdUI& ui);
    // Set by a rule that leaves the item as it is (the view then reports no rule).
    bool m_bLastRuleSkipped = false;
    void OnZoomInArea();
    void OnZoomOutArea();

    // The application's rebar-search mode, copied by each new view.
    static bool s_bRebarSearch;
    // The application's show-pictures switch.
    static bool s_bShowPictures;
    // Open tool windows of this view (set and cleared by those windows).
    bool m_bPaletteDlg = false, m_bLevelsDlg = false, m_bDeconvDlg = false, m_bDelTracesDlg = false,
         m_bWaveletsDlg = false;

    // ---- state (names as the operator's settings and tools know them) ----
    int m_nProfileKind = 1;
    double m_dApexOffset = 0;
    int m_nImageWidth = 400, m_nImageHeight = 500;
    double m_dToolEps = 0;
    int m_nApexTrace = 0, m_nApexSample = 0;
    int m_nMouseMode = 1, m_nPrevMouseMode = 1;
    int m_nLastTrace = 1, m_nVisibleTraces = 1, m_nFirstTrace = 0;
    int m_nRop = 13; // R2_COPYPEN; 100 solid coloured pens
    int m_nSightSample = 0, m_nSightTrace = 0;
    bool m_bSight = false;
    int m_nTraces = 0, m_nSamples = 0;
    LRect m_rcImage;
    bool m_bShowMarks = true;
    bool m_bGraphMode = false;
    std::vector<uint32_t> m_pixels; // width x (height + 1) words 0x00RRGGBB, row 0 time zero
    QImage m_image;                 // over m_pixels; null when nothing is to be drawn
    bool m_bTruePositions = false;
    std::vector<int> m_pColumnTraces; // [0] width, then one trace per column per thread
    bool m_bGrid = false;
    bool m_bRecording = false, m_bReplaying = false;
    bool m_bTrueTraceZ = false;
    bool m_bCircular = false, m_bCircleView = false;
    int m_nMagnitPorog = 100, m_nMagnitLevel = 5000;
    int m_nAmpGr = 15, m_nScaleGr = 4;
    bool m_bFill = true;
    bool m_bTraceLevels = false;
    int m_nVertStep = 0, m_nHorStep = 0;
    bool m_bScaleMode = false;
    int m_nVertScale = 100, m_nHorScale = 100;
    int m_nDeconvLength = 16, m_nDeconvLag = 12, m_nDeconvMode = 0;
    bool m_bCsvGain = false;
    int m_nKrazType = 0, m_nBmpFilter = 1, m_nSubPercent = 1;
    float m_fAverSubScale = 1.0f;
    bool m_bLabelSheet = false, m_bRebarMode = false, m_bExtraDepthScales = false, m_bShowProfile = true;
    bool m_bBackgroundRemoval = false;
    LRect m_rcLabelSheet;
    Extent m_sizeTotal{0, 0};       // the whole drawing in logical units
    double m_dEpsilon = 1;          // permittivity of the live profile
    bool m_bRadial = false;         // header flag of a radial profile
    bool m_bPositionsValid = false; // trace positions drawn and pickets labelled
    int m_nPictureStrip = 60;       // pixels
    int m_nPositionSpan = -1;       // cm, of the last layout; -1 not measured
    // Label table: extent of its heading and its row height (logical units).
    int m_nLabelTableWidth = 880, m_nLabelRowHeight = 40;
    // Screen metrics: pixels and physical size in 0.1 mm.
    int m_nScreenPixelsX = 1920, m_nScreenPixelsY = 1080, m_nScreenSizeX = 5080, m_nScreenSizeY = 2858;
    // Mouse state (trace, sample pairs).
    struct TS {
        int trace = 0, sample = 0;
    };
    TS m_ptSelStart, m_ptSelEnd, m_ptSecond, m_ptRightClick;
    QPointF m_ptDownDev, m_ptMouseDev, m_ptRightDev;
    double m_dDownPos = 0, m_dDownValue = 0, m_dCurPos = 0, m_dCurValue = 0;
    bool m_bLeftDown = false, m_bRightDown = false;
    // Text height of the scale font in logical units (fonts are the widget's).
    int m_nTextHeight = 40, m_nTextWidth5 = 120;
    QString m_strStatus[2]; // status panes 0 and 1
    // User applet library probes: null not yet probed, kNoApplet cannot be loaded.
    static inline void* const kNoApplet = reinterpret_cast<void*>(-1);
    void* m_hUserApplet = nullptr;
    void* m_hUserApplet2 = nullptr; // held loaded once found
    int m_nRenderThreads = 0; // threads the last render used
    int m_nMaxRenderThreads = 0; // a cap below the processor rule, 0 none (measurements)
    // While the profile loads (m_bArriving): only the traces of the spans
    // [first, second) may be read, the rest are drawn blank.
    bool m_bArriving = false;
    std::vector<std::pair<int, int>> m_arrived;
    // Columns of the last plain colour picture drawn from data (not blank).
    int m_nDataColumns = 0;

private:
    CDelvora32Doc* m_pDoc; // borrowed; outlives the view
    int Stride() const;
    double ReliefFactor(bool* relief);
    // The steps of MakeImage (ProfileRender.cpp): what a frame needs, and its
    // graph, position and column drawings.
    struct Frame;
    void DrawGraph(const Frame& f);
    bool DrawPositions(const Frame& f);
    void DrawColumns(const Frame& f);
    void DrawIndicator(const Frame& f, uint32_t* col, int trace, bool posMode) const;
    void SeedToolEpsilon();
    // After a display toggle: the layout in fixed-scale mode, else the image.
    void RedrawAfterToggle();
};

// Numeric command ids of the view.
namespace viewcmd {
enum : unsigned {
    kTruePositions = 205, kGridLines = 212, kLabelSheet = 248, kCircularProfile = 275, kZoomInArea = 276,
    kZoomOutArea = 277, kTrueTraceZ = 1289, kCircleView = 1381, kGraphMode = 32801, kShowMarks = 32842,
    kShowProfile = 32843, kSpectrumRect = 32859, kHyperbola = 32860, kSlope = 32881, kHodograph = 32882,
    kExtraDepthScales = 32883, kIntervalAverage = 32902, kBackgroundRemoval = 40102, kSight = 32804, kUserApplet = 269, kUserApplet2 = 33055,
    kScreenColorDepth = 32780, kZoomIn = 32911, kZoomOut = 32910, kVisibleSection = 32841, kImageSize = 32877,
    kLengthCorrection = 33120, kStepTable = 33081,
};
}

} // namespace dlv
