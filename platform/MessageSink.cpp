/*
 * Routes messages to one process-wide sink, or to stderr while none is installed. ShowMessage adds
 * the path of the calling thread's innermost MessageFileScope to warnings and errors before the
 * sink sees the text, and ShowMessageId goes through it with a text from the string table.
 */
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

namespace {
thread_local const MessageFileScope* t_fileScope = nullptr;
} // namespace

MessageFileScope::MessageFileScope(std::string path) : m_path(std::move(path)), m_pOuter(t_fileScope) {
    t_fileScope = this;
}

// Putting the outer scope back is right only when scopes end in reverse order on the thread that
// made them, as local variables do.
MessageFileScope::~MessageFileScope() { t_fileScope = m_pOuter; }

MsgAnswer ShowMessage(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
    const std::string* path = t_fileScope ? &t_fileScope->Path() : nullptr;
    // A text that already contains the path stays as it is: "Cannot open /a/b" inside a scope for
    // /a/b gets no second line.
    if (path && !path->empty() && (icon == MsgIcon::Warning || icon == MsgIcon::Error) &&
        text.find(*path) == std::string::npos)
        return MessageSink().Show(text + "\n" + *path, caption, icon, buttons);
    return MessageSink().Show(text, caption, icon, buttons);
}

MsgAnswer ShowMessageId(unsigned id, MsgIcon icon, MsgButtons buttons) {
    return ShowMessage(LoadString(id), {}, icon, buttons);
}

} // namespace dlv
