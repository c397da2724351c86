#pragma once
// CColorEdit: a read-only edit with a background colour of its own, so a
// value outside its limits stands out.
#include <QLineEdit>

namespace dlv {

class CColorEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CColorEdit(QWidget* parent = nullptr);
    // Stores the colour and repaints at once.
    void SetBkColor(const QColor& c);
    QColor BkColor() const { return m_color; }
    // The colour of a value outside its limits, and of one inside.
    static QColor OutsideColor() { return QColor(255, 111, 111); }
    static QColor NormalColor();

private:
    QColor m_color;
};

} // namespace dlv
