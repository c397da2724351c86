#pragma once
// The big number of the live distance readout: CStaticCounter draws its text
// as seven-segment digits made of lines, with a bar under it and mouse
// editing of its value; C3DBar paints the bar with a three-dimensional edge
// in shades of one base colour; CStaticDC paints off screen and copies the
// picture out at once.
#include "CounterModel.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

namespace dlv {

class C3DBar {
public:
    // The shades of base, each channel by steps of 51.
    void SetColor(QColor base);
    void DrawBar(QPainter& p, const QRect& r) const;
    QColor baseColor, light1, light2, face, dark1, dark2, darkShadow, midShadow, shadow;
    bool HasColor() const { return m_bSet; }

private:
    bool m_bSet = false;
};

// Paints into an image of the area; the destructor copies it to the target.
class CStaticDC {
public:
    CStaticDC(QPainter& target, const QRect& area);
    ~CStaticDC();
    CStaticDC(const CStaticDC&) = delete;
    CStaticDC& operator=(const CStaticDC&) = delete;
    QPainter& Painter() { return *m_pPainter; }

private:
    QPainter& m_target;
    QRect m_area;
    QImage m_image;
    QPainter* m_pPainter = nullptr;
};

class CStaticCounter : public QWidget {
    Q_OBJECT
public:
    explicit CStaticCounter(QWidget* parent = nullptr);

    void SetFormat(const std::string& format);
    void SetValue(int value, bool useRange, float low, float high);
    void SetValueF(float value, bool useRange, float low, float high);
    void SetText(float value, bool newFormat = false, const std::string& format = {});
    void SetDimColor(uint32_t c);
    void SetColors(uint32_t segment, uint32_t background, uint32_t bar);
    // A snapshot from another thread; older ones than the shown one are dropped.
    void Apply(const metrology::CounterModel& m);
    const metrology::CounterModel& Model() const { return m_model; }
    metrology::CounterModel& EditModel() { return m_model; }

    // The segments of a character, bit per segment (top 0x80 .. middle 0x02;
    // the point 0x100, the colon 0x101); 0 draws nothing.
    static int SegmentMask(char c);
    bool m_bShowDimSegments = true;
    bool m_bShowBar = true;
    bool m_bEditable = true;
    int m_nDragDelta = 0;
    int SegmentLength() const { return m_nSegmentLength; }
    int Thickness() const { return m_nThickness; }
    // The bar's filled width for a client width; 0 for an empty range.
    int BarWidth(int clientWidth) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void ComputeSegmentSize();
    void ShowEdited();
    metrology::CounterModel m_model;
    C3DBar m_bar;
    bool m_bSizesValid = false;
    int m_nPenWidth = 1, m_nSegmentLength = 1, m_nThickness = 1;
    int m_nLastX = 0;
    bool m_bLeftDrag = false, m_bRightDrag = false;
};

} // namespace dlv
