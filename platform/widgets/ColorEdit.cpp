/*
 * Shows a stored colour as the background of a read-only line edit by setting its palette's Base
 * role, starting from the application's button colour.
 */
#include "ColorEdit.h"

#include <QApplication>
#include <QPalette>

namespace dlv {

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    SetBkColor(NormalColor());
}

QColor CColorEdit::NormalColor() { return QApplication::palette().color(QPalette::Button); }

void CColorEdit::SetBkColor(const QColor& c) {
    m_color = c;
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
    repaint();
}

} // namespace dlv
