#pragma once
// CTraceHeaderEditDlg: "Свойства трассы", the editor of one trace's header
// (time, position, X/Y/Z, mark, picture) and of the profile's position and
// coordinate columns. Opened from the sight panel and moving with it.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CF4Profile;
class CVisirkaDlg;

class CTraceHeaderEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTraceHeaderEditDlg(QWidget* owner);
    bool Create();
    // False without a profile or traces.
    bool ShowTrace(int trace);
    // The mark sample spin follows the panel's sample.
    void SetMarkSample(int sample);

    int m_nTraces = 0, m_nSamples = 0;
    CF4Profile* m_pProfile = nullptr;
    bool m_bModal = false;
    int m_nTrace = 0;
    CVisirkaDlg* m_pSightPanel = nullptr;
    int m_nSelFirst = 0, m_nSelLast = 0;
    uint32_t m_crMark = 0, m_crMarkShown = 0;
    int m_nSlice = 0;
    bool m_bHasPicture = false;

    void OnApply();
    void accept() override;
    void reject() override;
    void OnResetPositions();
    void OnComputePositions();
    void OnPositionsByLabels();
    void OnResetCoordinates();
    void OnLinear();
    void OnSpline();
    void OnPrevLabel();
    void OnNextLabel();
    void OnMarkColour();
    void OnPhoto();
    void OnMarkNameEdited(const QString& text);

    // Shown value of a column: stored value plus its origin.
    int64_t Shown(int column, int trace) const;

    QLineEdit *m_pPosition, *m_pX, *m_pY, *m_pZ, *m_pStep;
    QCheckBox* m_pMark;
    QSpinBox* m_pMarkSample;
    QComboBox* m_pMarkName;
    QSlider* m_pTraceSlider;
    QLabel* m_pHeader;
    QLabel* m_pKind;
    QPushButton *m_pColour, *m_pPhoto;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool Differs() const;
    void WriteTrace();
    void Refresh();
    bool Undo(unsigned id);
    void GoTo(int target);
    void PaintColour();
};

} // namespace dlv
