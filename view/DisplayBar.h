#pragma once
// The main frame's display bar as the document views use it: three groups of
// edit, slider and hidden spin, and the values the bar holds for them. The
// bar is built by the main frame; a view finds it through its main window.
class QLineEdit;
class QSlider;
class QSpinBox;
class QWidget;

namespace dlv {

struct CDisplayBar {
    virtual ~CDisplayBar() = default;

    // Gain group: slider 1425, edit 1428, spin 1431.
    int m_nGain = 1;
    QSlider* m_sliderGain = nullptr;
    QLineEdit* m_editGain = nullptr;
    QSpinBox* m_spinGain = nullptr;
    // Brightness group (shift, -500..500): slider 1426, edit 1429, spin 1432.
    int m_nContrast = 0;
    QSlider* m_sliderContrast = nullptr;
    QLineEdit* m_editContrast = nullptr;
    QSpinBox* m_spinContrast = nullptr;
    // Contrast group: slider 1427, edit 1430, spin 1433; the white and black
    // levels are 1000 less the slider position.
    int m_nBrightness = 100, m_nBrightnessCopy = 100;
    QSlider* m_sliderBrightness = nullptr;
    QLineEdit* m_editBrightness = nullptr;
    QSpinBox* m_spinBrightness = nullptr;

    int m_nGainMode = 0;
    bool m_bAlign = false; // automatic gain alignment

    // The bar of w's main window; null when there is none.
    static CDisplayBar* Of(const QWidget* w);
    // The up-down position: the number its edit holds, kept in the spin's range.
    static int SpinPos(QSpinBox* spin, QLineEdit* edit);
    // A slider moved by program must not run the bar's own copy into the spins.
    static void ShowOnSlider(QSlider* s, int v);
    // After an edit of the gain or brightness group: its value and slider follow the edit.
    void TakeGainEdit();
    void TakeBrightnessEdit();
    // Whether the view w is in the active (or current) window of its MDI area: only it takes the bar's changes.
    static bool IsActiveView(const QWidget* w);
};

} // namespace dlv
