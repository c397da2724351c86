#pragma once
// CDelvora32SrvrItem: the picture of a document's older profile with its
// distance and depth scales, for drawing outside the profile window. The
// picture is rebuilt by BuildPicture only; OnDraw just stretches it. While
// the document's live profile is the float profile nothing is drawn.
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace dlv {

class CDelvora32Doc;

class CDelvora32SrvrItem {
public:
    explicit CDelvora32SrvrItem(CDelvora32Doc* doc) : m_pDoc(doc) {}

    // Rebuilds the picture from the older profile: at least about 200
    // columns (a trace's columns interpolated from the trace before), 16- or
    // 32-bit pixels as the screen has them.
    void BuildPicture();
    // Draws picture and scales into target of painter.
    bool OnDraw(QPainter& painter, const QRect& target);
    // The logical size of the drawing, 0.2 mm per pixel (HIMETRIC).
    QSize OnGetExtent();

    // One scale's ticks: the step in cm, the unit text and the labels.
    struct Ticks {
        int step = 0;
        QString unit;
        std::vector<int> labels;
    };
    // The distance scale of a profile lengthCm long of traces traces; no
    // ticks when the length is 0.
    static Ticks DistanceTicks(int lengthCm, int traces);

    int m_nHeight = 0, m_nWidth = 0, m_nColumnsPerTrace = 1;
    int m_nTraces = 0, m_nSamples = 0;
    QRect m_rcPlot;
    int m_nLengthCm = 0, m_nMaxDepth = 0;
    int m_nExtentX = 0, m_nExtentY = 0;
    int m_nScreenBits = 32; // from the screen on each build
    QImage m_picture;

private:
    void RefreshCounts();
    void DrawDistanceScale(QPainter& p);
    void DrawDepthScale(QPainter& p);

    CDelvora32Doc* m_pDoc; // borrowed
};

} // namespace dlv
