#pragma once
// The control names and radio pairs the layers view's export dialogs share.
#include <QButtonGroup>
#include <QRadioButton>
#include <QString>

namespace dlv::layexpdlg {

// Controls are named by their numbers, as tests and the settings find them.
template <class W> W *Named(QWidget *, int id, W *w) {
    w->setObjectName(QString::number(id));
    return w;
}

// Radio buttons of one parent are one exclusive set unless grouped.
inline void Pair(QWidget *owner, QRadioButton *a, QRadioButton *b) {
    auto *group = new QButtonGroup(owner);
    group->addButton(a);
    group->addButton(b);
}

} // namespace dlv::layexpdlg
