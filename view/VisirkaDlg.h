#pragma once
// CVisirkaDlg: the trace sight panel. Follows the cross of the view that
// opened it, draws the trace under it as an oscillogram and edits the
// profile around it (crops, trace delete, duplicate, interpolate, zero
// shift, direct-wave sample). The opener is any view that implements
// ISightOwner and hands over one document and one data pointer.
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QAction;

namespace dlv {

class CDelvora32Doc;
class CF4Profile;
class CGPRProf;
class CTraceHeaderEditDlg;
class CVisirkaDlg;

// What the panel needs of the view it serves.
class ISightOwner {
public:
    virtual ~ISightOwner() = default;
    virtual QWidget* SightParent() = 0;
    // The cross the view draws, written whenever the panel's cross moves.
    virtual void SetSightCross(int trace, int sample) = 0;
    virtual int SightStyle() const = 0;
    virtual void SetSightStyle(int style) = 0;
    // Traces drawn at their stored positions.
    virtual bool SightTruePositions() const = 0;
    // The application's rebar-search mode.
    virtual bool SightRebarSearch() const = 0;
    // A modeless panel's window is gone.
    virtual void SightPanelClosed(CVisirkaDlg* panel) = 0;
    // The trace count changed by a panel command (186..192): the visible
    // section follows and the image is laid out again.
    virtual void SightTracesEdited(unsigned command, int traces) = 0;
    virtual void SightRepaint() = 0;
    // Scrolls the view so that the trace stands in the middle.
    virtual void SightCentreTrace(int trace) = 0;
    // Where the traces start along the line, mm: a block keeps its slice
    // fields where a profile keeps its start.
    virtual double SightStartMm(const CF4Profile& p) const;
};

class CVisirkaDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVisirkaDlg(ISightOwner* owner);
    ~CVisirkaDlg() override;

    // A panel over one profile at a point: `profile` for a kind-1 profile,
    // `gprProf` for an older one; `doc` may be null (its editing commands are then off).
    static CVisirkaDlg* For(ISightOwner* owner, CDelvora32Doc* doc, CF4Profile* profile, CGPRProf* gprProf,
                            const QString& title, int trace, int sample);
    // Shows a panel made by For as a modeless window; one that cannot be shown
    // is deleted and nullptr comes back.
    static CVisirkaDlg* Show(CVisirkaDlg* panel);

    // Modeless; false when nothing can be shown.
    bool Create();
    // Modal picking; QDialog::Accepted when the operator pressed OK.
    int DoModal();
    bool SetPosition(int trace, int sample);
    bool SetPositionAndSlice(int slice, int trace, int sample);
    // The snapshot of the panel's document; false when it could not be taken.
    bool SaveUndo(unsigned nameId);
    void LoadData();

    // Opener's data: one document and one data pointer.
    CDelvora32Doc* m_pProfileDoc = nullptr;
    CGPRProf* m_pGprProf = nullptr;
    CF4Profile* m_pProfile = nullptr;
    QString m_strTitle;

    bool m_bModal = false;
    int m_nSample = 0, m_nTrace = 0, m_nSlice = 0, m_nTraces = 0, m_nSlices = 0, m_nSamples = 0;
    int m_nDirectWaveSample = 0;
    int m_nAmpRange = 2;
    float m_fAmpScale = 2.0f, m_fZoom = 1.0f;
    bool m_bChanged = false;
    bool m_bDepthMode = false;
    bool m_bEditorOpen = false;
    QPointer<CTraceHeaderEditDlg> m_pEditor;
    ISightOwner* Owner() const { return m_pOwner; }

    // Commands of the panel's menu and buttons.
    void OnCrossStyle(int style);
    void OnShiftZero();
    void OnDirectWave();
    void OnCropAbove();
    void OnCropBelow();
    void OnCropLeft();
    void OnCropRight();
    void OnDeleteTrace();
    void OnDuplicateTrace();
    void OnInterpolateTrace();
    void OnProperties();
    void OnCtrlWheel(int delta);
    void ToggleDepthMode();
    void accept() override;
    void reject() override;
    QAction* Command(unsigned id) const;

    // Readouts, as the fields show them.
    QString TraceText() const;
    QString SampleText() const;
    QString ValueText() const;
    QString DistanceText() const;
    QString TimeText() const;
    QLineEdit* TraceField() const { return m_pTraceEdit; }
    QLineEdit* SampleField() const { return m_pSampleEdit; }
    QWidget* Oscillogram() const { return m_pFrame; }
    QSlider* TraceSlider() const { return m_pTraceSlider; }
    QSlider* SampleSlider() const { return m_pSampleSlider; }

    void DrawOscillogram(QPainter& p, const QRect& client);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void OnTraceEdited();
    void OnSampleEdited();
    void ShowTrace();
    void ShowSample();
    void UpdateCommands();
    // The number in the value field, the trace and sample fields.
    int FieldInt(QLineEdit* e) const;
    bool Ask(unsigned textId, int n);
    void AfterTraceEdit(unsigned command, int cross);
    void AfterSampleCrop();
    void Finish(bool ok);
    float RawValue() const;
    void StoreRect();

    ISightOwner* m_pOwner;
    QMenuBar* m_pMenuBar;
    QMenu* m_pSightMenu;
    QMenu* m_pEditMenu;
    QLineEdit *m_pTraceEdit, *m_pSampleEdit, *m_pValueEdit, *m_pDistance, *m_pTime;
    QLabel* m_pKind;
    QWidget* m_pFrame;
    QSlider *m_pTraceSlider, *m_pSampleSlider;
    QPushButton* m_pDirectWave;
    QSpinBox* m_pSliceSpin;
    bool m_bUpdating = false;
    bool m_bClosed = false;
};

} // namespace dlv
