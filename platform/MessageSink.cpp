#include "MessageSink.h"

#include "StringTable.h"

#include <atomic>
#include <cstdio>

namespace dlv {
namespace {

class StderrSink final : public IMessageSink {
public:
    MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon, MsgButtons buttons) override {
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        return FirstAnswer(buttons);
    }
};

StderrSink g_defaultSink;
std::atomic<IMessageSink*> g_sink{nullptr};

} // namespace

MsgAnswer FirstAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgAnswer::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    }
    return MsgAnswer::Ok;
}

void SetMessageSink(IMessageSink* sink) { g_sink.store(sink); }

IMessageSink& MessageSink() {
    IMessageSink* s = g_sink.load();
    return s ? *s : g_defaultSink;
}

MsgAnswer ShowMessage(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
    return MessageSink().Show(text, caption, icon, buttons);
}

MsgAnswer ShowMessageId(unsigned id, MsgIcon icon, MsgButtons buttons) {
    return ShowMessage(LoadString(id), {}, icon, buttons);
}

} // namespace dlv
