#pragma once
// Every slider of the program tells its value: hovering shows it, and while
// the handle is dragged the value follows the pointer. Installed once on the
// application, so sliders of windows made later take part too.
#include <QObject>

class QSlider;

namespace dlv {

class SliderValueTips : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // "Caption: value" (the caption is the slider's accessible name or
    // its tooltip caption when it has one).
    static QString TipText(const QSlider* slider);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace dlv
