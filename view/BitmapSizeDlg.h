#pragma once
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace dlv {

// "Размеры изображения": the image size in pixels or through scales 1:N.
class CBitmapSizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBitmapSizeDlg(QWidget* parent = nullptr);
    int exec() override;
    int m_nHeight = 0, m_nWidth = 0, m_nThird = 0;
    int m_nVertScale = 1, m_nHorScale = 1, m_nThirdScale = 1;
    bool m_bScaleMode = false, m_bScaleForbidden = false;
    int m_nScreenPixelsY = 0, m_nScreenPixelsX = 0, m_nScreenSizeY = 0, m_nScreenSizeX = 0;
    int64_t m_nVertExtent = 1, m_nHorExtent = 1;
    int m_nHorStep = 0, m_nVertStep = 0;
    int m_nGraphInterval = 8, m_nGraphAmplitude = 4;
    bool m_bFill = true;

    QSpinBox *m_pWidth, *m_pHeight, *m_pThird, *m_pHorScale, *m_pVertScale, *m_pThirdScale;
    QSpinBox *m_pHorStep, *m_pVertStep, *m_pInterval, *m_pAmplitude;
    QCheckBox* m_pFill;
    QRadioButton *m_pSizeMode, *m_pScaleModeBtn;

    void OnInitDialog();
    void UpdateModeControls();
    // The sizes from the scales; false when a size hit its cap (the scale then moves).
    bool UpdateScaledSize();
    void accept() override;
};

} // namespace dlv
