#pragma once
// How plain C++ code talks to the user: a message box without a GUI dependency.
// The GUI installs a Qt sink; tests install a recorder and check the exact texts.
#include <string>

namespace dlv {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon icon,
                           MsgButtons buttons) = 0;
};

// The installed sink is not owned; nullptr restores the default one, which
// writes to stderr and answers with the first button.
void SetMessageSink(IMessageSink* sink);
IMessageSink& MessageSink();

MsgAnswer ShowMessage(const std::string& text, const std::string& caption = {},
                      MsgIcon icon = MsgIcon::Warning, MsgButtons buttons = MsgButtons::Ok);
// Shows the text of string-table entry id.
MsgAnswer ShowMessageId(unsigned id, MsgIcon icon = MsgIcon::Warning, MsgButtons buttons = MsgButtons::Ok);

// While it lives, the warnings and errors shown on this thread name the file
// being read or written: a text that does not name it gets the path on a
// line of its own. Scopes nest; the innermost file is named.
class MessageFileScope {
public:
    explicit MessageFileScope(std::string path);
    ~MessageFileScope();
    MessageFileScope(const MessageFileScope&) = delete;
    MessageFileScope& operator=(const MessageFileScope&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    const MessageFileScope* m_pOuter;
};

// The answer the default sink gives for a button set.
MsgAnswer FirstAnswer(MsgButtons buttons);

} // namespace dlv
