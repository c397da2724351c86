#pragma once
// CWaveletsDlg: "Wavelets testing". Replaces the traces of the view's
// profile by their wavelet decomposition, or reconstructs them from one, and
// runs the fixed 2-D FFT deconvolution of the profile image.
#include "Wavelets.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CDelvora32View;

class CWaveletsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWaveletsDlg(CDelvora32View* view);
    ~CWaveletsDlg() override;

    QPointer<CDelvora32View> m_pParentView;
    bool m_bDecompose = true;
    int m_nOrder[4] = {1, 8, 6, 3};
    int m_nFamily = 0;
    int m_nLevels = 1;
    bool m_bApproximation = true, m_bDetail = true;
    float m_fBalance = 0.5f;

    void OnTypeChanged(int index);
    void OnApplay();
    void OnDeconvolution();

    QComboBox* m_pType;
    QSpinBox *m_pOrder, *m_pLevels;
    QRadioButton *m_pDecomposition, *m_pReconstruction;
    QCheckBox *m_pApprox, *m_pDetailBox;
    QSlider* m_pBalance;

private:
    void AfterChange();
};

} // namespace dlv
