#include "SliderValueTips.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QToolTip>

namespace dlv {

QString SliderValueTips::TipText(const QSlider* slider) {
    const QString caption = slider->accessibleName();
    const QString value = QString::number(slider->value());
    return caption.isEmpty() ? value : caption + ": " + value;
}

bool SliderValueTips::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the program passes here: the type is the cheap test, so it comes first.
    const QEvent::Type type = event->type();
    if (type != QEvent::ToolTip && type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::KeyPress && type != QEvent::Wheel)
        return false;
    auto* slider = qobject_cast<QSlider*>(watched);
    if (!slider)
        return false;
    switch (type) {
    case QEvent::ToolTip:
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), TipText(slider), slider);
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // After the slider has moved: the value it now has.
        QMetaObject::invokeMethod(
            slider,
            [slider] {
                QToolTip::showText(slider->mapToGlobal(slider->rect().center()), TipText(slider), slider);
            },
            Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

} // namespace dlv
