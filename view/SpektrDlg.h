#pragma once
// CSpektrDlg: "Спектр фрагмента". Draws the mean amplitude spectrum a view
// computed for a fragment, lets the operator pick a band with two draggable
// markers and filters the document's live profile with it (FIR or
// Butterworth), or builds the inverse or matched filter of the fragment's
// pulse. The opener gives the spectrum and one document.
#include <QDialog>
#include <QPointer>
#include <QString>

#include <complex>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CDelvora32Doc;
namespace band {
struct Spectrum;
}

class CSpektrDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSpektrDlg(QWidget* parent);
    ~CSpektrDlg() override;
    // A shown window over the spectrum sp, titled title; null when it cannot
    // be shown. doc (may be null: nothing to filter) takes the filters.
    static CSpektrDlg* Open(QWidget* owner, const band::Spectrum& sp, bool inverse, CDelvora32Doc* doc,
                            const QString& title);
    // N doubles for the spectrum; false (N = 0) when they cannot be had.
    bool AllocSpectrum();
    bool Create();

    int m_nLastTrace = 0, m_nFirstTrace = 0, m_nLastSample = 0, m_nFirstSample = 0;
    double m_dInverseWeight = 0.85;
    bool m_bInverse = false;
    CDelvora32Doc* m_pProfileDoc = nullptr;
    double m_dFreqStep = 0;
    int m_nBins = 0;
    std::vector<double> m_pSpectrum;
    int m_nF2 = 0, m_nF1 = 0, m_nCursor = 0;
    double m_dPeak = 1;
    int m_nMultiplier = 1;
    QPointer<QWidget> m_hOwnerWnd;
    bool m_bHorizontal = false;
    int m_nFilterSize = 129;
    double m_dRms = 0;
    int m_nWindowKind = 0; // 0 Hamming FIR, 1 Butterworth IIR
    bool m_bLog = true;

    void OnApply();
    void OnInverse();
    void RecordInverse(const std::vector<std::complex<double>>& r, const std::vector<double>& a);
    void OnLogAxis(bool on);
    void OnPrint();
    void accept() override;
    void reject() override;

    // Plot geometry and marker mapping, in the plot widget's pixels.
    QRect PlotRect() const;
    int MarkerX(int pos) const;
    int PosAtX(int x) const;
    // Frequency of a marker position on the current axis.
    double Frequency(int pos) const;
    QString Unit() const;
    // "frequency unit amplitude" at a marker position.
    QString ReadoutAt(int pos) const;
    QString BandText() const;
    void DrawSpectrum(QPainter& p, const QRect& plot, bool print);
    // Normalised band edges of the current markers.
    void Band(double* l, double* h) const;
    QWidget* Plot() const { return m_pPlot; }
    // Drag from near a marker to x: the nearer marker moves there.
    void DropMarker(int x);
    void ShowEdges();

private:
    void StoreSettings(bool ok);
    void ReadEdges();
    QWidget* m_pPlot;
    QLineEdit *m_pF1, *m_pF2, *m_pReadout, *m_pWeight, *m_pRms;
    QCheckBox *m_pLog, *m_pCentre;
    QLabel *m_pBandType, *m_pLabel2;
    QRadioButton *m_pSmall, *m_pMedium, *m_pLarge, *m_pHamming, *m_pButterworth;
    QPushButton* m_pInverse;
    QSlider* m_pSlider;
    QSpinBox* m_pMult;
};

} // namespace dlv
