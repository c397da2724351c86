/*
 * Checks the text of a spin box as it is typed: validate() asks IsInRange() and, as a side effect,
 * opens or closes the range tip through ShowRangeTip(). Losing focus or being disabled closes the
 * tip as well. SetRange() has to come first, since it also writes the tip's wording.
 */
#include "DxfFileEditEx.h"

#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "DxfWriter.h"
#include "FileAsk.h"
#include "LayerExportIds.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolTip>
#include <cerrno>
#include <cmath>
#include <fstream>

namespace dlv {

CDxfFileEditEx::CDxfFileEditEx(QWidget *parent) : QSpinBox(parent) {
    setKeyboardTracking(true);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

// A maximum below the minimum is raised to it. The value drops to the minimum even if the old one
// would still fit, so set a value after this call.
void CDxfFileEditEx::SetRange(int min, int max) {
    setRange(min, std::max(min, max));
    setValue(min);
    setToolTip(QString::fromStdString(StrFormat(LoadString(xids::kRangeTip).c_str(), min, max)));
}

bool CDxfFileEditEx::IsInRange(const QString &text) const {
    QString t = text;
    // Grouped digits count as one number, so with a comma as separator "12,000" is tested as
    // 12000.
    t.remove(locale().groupSeparator());
    t.remove(' ');
    bool ok = false;
    const long long v = t.toLongLong(&ok);
    return ok && v >= minimum() && v <= maximum();
}

QValidator::State CDxfFileEditEx::validate(QString &text, int &pos) const {
    const bool in = IsInRange(text);
    ShowRangeTip(!in && !text.isEmpty());
    if (in)
        return QSpinBox::validate(text, pos);
    QString t = text;
    t.remove(locale().groupSeparator());
    bool ok = false;
    t.toLongLong(&ok);
    // A number outside the range may be typed on; the value stays the last one within it.
    return ok || t.isEmpty() || t == "-" ? QValidator::Intermediate : QValidator::Invalid;
}

void CDxfFileEditEx::ShowRangeTip(bool show) const {
    m_tipShown = show;
    if (show && isVisible()) {
        const QLineEdit *e = lineEdit();
        // The tip opens below the field at the caret, found from the width of the text left of it.
        const int x = e->fontMetrics().horizontalAdvance(e->text().left(e->cursorPosition()));
        QToolTip::showText(mapToGlobal(QPoint(x, height())), toolTip(), const_cast<CDxfFileEditEx *>(this));
    } else if (!show)
        QToolTip::hideText();
}

void CDxfFileEditEx::focusOutEvent(QFocusEvent *e) {
    ShowRangeTip(false);
    QSpinBox::focusOutEvent(e);
}

void CDxfFileEditEx::changeEvent(QEvent *e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        ShowRangeTip(false);
    QSpinBox::changeEvent(e);
}

} // namespace dlv
