#pragma once
// The edits and names the series window and the run window share.
#include <QLineEdit>

namespace dlv::seriesdlg {

template <class W>
inline W* Named(W* w, const char* id) {
    w->setObjectName(id);
    return w;
}

inline QLineEdit* ReadOnlyEdit(QWidget* parent, const char* id) {
    auto* e = Named(new QLineEdit(parent), id);
    e->setReadOnly(true);
    return e;
}

} // namespace dlv::seriesdlg
