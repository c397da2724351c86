#pragma once
// CSmartComboBox: the script combo of the main toolbar, with a small font of
// its own and history-style insertion.
#include <QComboBox>

namespace dlv {

class CSmartComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CSmartComboBox(QWidget* parent = nullptr);
    // Inserts text at the top, dropping an entry of the same text in any
    // letter case; -1 for an empty text.
    int AddToHistory(const QString& text);

    int m_nFontHeight = -10;
    int m_nFontWeight = 400;
    QString m_strFontName;
};

} // namespace dlv
