#pragma once
// Test support: every test runs with XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR
// and the program folder in a fresh folder of its own (a listener sets them
// before each test and removes the folder after), and with a message
// recorder in place of the message box.
#include "MessageSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dlv::test {

struct RecordedMessage {
    std::string text, caption;
    MsgIcon icon;
    MsgButtons buttons;
};

class MessageRecorder final : public IMessageSink {
public:
    MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) override;
    std::vector<RecordedMessage> messages;
    // Answers given in turn; the first button's answer when they run out.
    std::vector<MsgAnswer> answers;
    bool Contains(const std::string& part) const;
    void Clear() { messages.clear(); }
};

// The recorder installed for the current test.
MessageRecorder& Messages();
// The folder of the current test (settings, data and temporary folders lie below it).
const std::string& TestDir();
std::string TestPath(const std::string& name);
// Files directly in a folder, names only, sorted.
std::vector<std::string> ListDir(const std::string& dir);
// ../shared/samples relative to the repository root; empty when absent.
std::string SamplesDir();

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

} // namespace dlv::test
