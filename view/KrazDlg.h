#pragma once
// CKrazDlg: the gain dialog. It edits one gain factor, a gain curve over the
// samples of a trace (a chain of points dragged sideways, drawn freehand or
// set by a law), the automatic gain's two windows and the inversion, and
// hands the result to its owner's apply operation on Apply and OK.
#include <QDialog>
#include <QImage>
#include <QPoint>

#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CKrazDlg;

// What a window that opens the gain dialog provides: its apply operation,
// and notice that its dialog is gone (so it can forget its pointer).
class IGainDialogOwner {
public:
    virtual ~IGainDialogOwner() = default;
    virtual void ApplyKZat(CKrazDlg& dlg) = 0;
    virtual void GainDialogClosed(CKrazDlg& dlg) = 0;
};

class CKrazCurveArea;

class CKrazDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 16384;
    static constexpr int kMaxGain = 30000;

    // owner may be null (modal use: Apply then calls nobody).
    CKrazDlg(IGainDialogOwner* owner, QWidget* parent);
    ~CKrazDlg() override;

    // Filled by the owner before Create().
    int m_nMaxHorWindow = 0;
    int m_nHorWindow = 1;
    int m_nVertWindow = 1;
    int m_nPreviewWidth = 0, m_nPreviewHeight = 0;
    std::vector<double> m_GainCurve = std::vector<double>(kMaxSamples, 1.0);
    int m_nSamples = 0;
    int m_nGainFactor = 1;
    bool m_bInversion = false;
    double m_dKZat = 1;
    std::vector<int> m_pDepth; // empty: no physical law
    QImage m_previewImage;     // the owner's picture, or null
    int m_nOwnerKind = 0;      // 0 none, 1 profile view, 2 layer view, 3 3D block view, 4 acquisition
    bool m_bModal = false;
    bool m_bLocal = false;
    std::vector<float> m_pPreviewTrace;

    // Builds the controls from the members above and places the dialog
    // beside ownerPicture (global rectangle), when it is given.
    void Create(const QRect& ownerPicture = {});
    // The owner's picture changed height: the curve area follows it.
    void DockToOwner(int pictureHeight, const QRect& ownerPicture);

    // Apply (button "Применить"; OK runs it and closes).
    void OnApply();

    // Read-only views for owners and tests.
    bool Physical() const { return m_bPhysical; }
    bool AutoGain() const;
    int PointCount() const { return int(m_points.size()); }
    const std::vector<QPoint>& Points() const { return m_points; }
    QRect CurveRect() const;
    QWidget* CurveArea() const;

private:
    friend class CKrazCurveArea;

    void CurveToPoints();
    void PointsToShape(int divisor);
    void MakeInfluenceWeights();
    void OnLinearLaw();
    void OnExponentLaw();
    void OnAutoGain(bool on);
    void OnPhysical(bool on);
    void PhysicalCurve();
    void OnSmooth();
    void OnGainSlider(int action);
    void SetGainFactor(int f, bool moveSlider);
    void SetLawControlsEnabled(bool on);
    void AreaResized();
    int PointIndexAt(int y) const;

    // Mouse in the curve area (its own coordinates).
    void AreaPress(QMouseEvent* e);
    void AreaMove(QMouseEvent* e);
    void AreaRelease(QMouseEvent* e);
    void PaintArea(QPainter& p);

    IGainDialogOwner* m_pOwner;
    bool m_bPhysical = false;
    bool m_bShapeCosine = true, m_bShapeParabola = false;
    std::vector<double> m_SavedCurve = std::vector<double>(kMaxSamples, 1.0);
    int m_nSavedGainFactor = 1;
    std::vector<QPoint> m_points, m_dragPoints, m_dragStart;
    std::vector<float> m_weights; // [0] the half-width u, then u + 1 weights
    int m_nDragIndex = -1;
    int m_nPointStep = 3;
    int m_nGridLines = 3;
    bool m_bPaintMode = false;
    int m_nLastPainted = -1;

    CKrazCurveArea* m_area = nullptr;
    QSpinBox *m_gainSpin = nullptr, *m_baseSpin = nullptr, *m_vertSpin = nullptr, *m_horSpin = nullptr,
             *m_attSpin = nullptr;
    QSlider *m_gainSlider = nullptr, *m_widthSlider = nullptr;
    QLabel* m_widthText = nullptr;
    QPushButton *m_linear = nullptr, *m_exponent = nullptr, *m_auto = nullptr, *m_maxWidth = nullptr,
                *m_physical = nullptr, *m_smooth = nullptr, *m_paint = nullptr, *m_apply = nullptr;
    QCheckBox *m_inversion = nullptr, *m_physicalMirror = nullptr;
    QRadioButton *m_cosine = nullptr, *m_parabola = nullptr, *m_local = nullptr, *m_global = nullptr;
    QPushButton* m_preview = nullptr;
};

} // namespace dlv
