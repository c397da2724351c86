#pragma once
// The buttons and number edits the profile view's tool windows share.
#include <QPushButton>

namespace dlv::tooldlg {

inline QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace dlv::tooldlg
