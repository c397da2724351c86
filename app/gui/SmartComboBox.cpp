#include "SmartComboBox.h"

namespace dlv {

CSmartComboBox::CSmartComboBox(QWidget* parent) : QComboBox(parent) {
    // The one place where the dialog font of the original is mapped.
    m_strFontName = "DejaVu Sans";
    QFont f(m_strFontName);
    f.setPixelSize(-m_nFontHeight);
    f.setWeight(QFont::Normal);
    setFont(f);
}

int CSmartComboBox::AddToHistory(const QString& text) {
    if (text.isEmpty())
        return -1;
    for (int i = count() - 1; i >= 0; --i)
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            removeItem(i);
    insertItem(0, text);
    return 0;
}

} // namespace dlv
