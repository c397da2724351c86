#pragma once
// CSlideToolBar: contrast, brightness and gain, each an edit, a slider and a
// spin. The views read and set the three values; the bar sends nothing itself.
#include "DisplayBar.h"

#include <QToolBar>

namespace dlv {

class CSlideToolBar : public QToolBar, public CDisplayBar {
    Q_OBJECT
public:
    explicit CSlideToolBar(QWidget* parent = nullptr);

    // Puts the three values into the controls.
    void SetControls();

    // The values and controls are CDisplayBar's.

private:
    void OnSliderMoved();
};

} // namespace dlv
