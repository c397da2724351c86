#pragma once
// CSlideToolBar: contrast, brightness and gain, each an edit, a slider and a
// spin. The views read and set the three values; the bar sends nothing itself.
#include <QToolBar>

class QLineEdit;
class QSlider;
class QSpinBox;

namespace dlv {

class CSlideToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CSlideToolBar(QWidget* parent = nullptr);

    // Puts the three values into the controls.
    void SetControls();

    int m_nGain = 1;
    int m_nBrightness = 100, m_nBrightnessCopy = 100;
    int m_nContrast = 0;
    int m_nGainMode = 0;

    QSlider *m_sliderGain, *m_sliderContrast, *m_sliderBrightness;   // 1425, 1426, 1427
    QLineEdit *m_editGain, *m_editContrast, *m_editBrightness;       // 1428, 1429, 1430
    QSpinBox *m_spinGain, *m_spinContrast, *m_spinBrightness;        // 1431, 1432, 1433

private:
    void OnSliderMoved();
};

} // namespace dlv
