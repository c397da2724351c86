#pragma once
// The edits, names, settings section and file question the series window and
// the run window share.
#include "FileAsk.h"
#include "StringTable.h"

#include <QLineEdit>

#include <string>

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

inline constexpr const char* kSectionSerialFilesDlg = "VedIzevo Init";

// The open box of an existing file; empty when cancelled.
inline std::string AskExisting(unsigned filter, const char* ext, const std::string& folder) {
    FileAsk ask;
    ask.filter = LoadString(filter);
    ask.defExt = ext;
    ask.folder = folder;
    return AskFilePath(ask);
}

} // namespace dlv::seriesdlg
