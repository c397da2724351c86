#pragma once
// Message boxes of the plain C++ code, shown with QMessageBox.
#include "MessageSink.h"

class QWidget;

namespace dlv {

class QtMessageSink final : public IMessageSink {
public:
    MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) override;
};

} // namespace dlv
