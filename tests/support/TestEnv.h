#pragma once
// Test support, linked into every test program: before main the process
// gets a private folder of its own (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR, TMPDIR and the program folder below it; no
// session or system bus, no display but a private one) and its own
// single-instance key (DELVORA_INSTANCE_KEY), both handed to every program it
// starts; each test runs with its settings, data, temporary and program
// folders in a fresh folder below that one (a listener sets them before the
// test and removes the folder after), and with a message recorder in place
// of the message box.
#include "MessageSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
// The folder of the current test (settings, data and temporary folders lie
// below it); outside a test, the process's own folder.
const std::string& TestDir();
// The process's own folder, removed when the process ends.
const std::string& ProcessDir();
// Runs f when the current test ends (before its folder goes).
void AtTestEnd(std::function<void()> f);
// For code that keeps files beside the program or library it runs from:
// main calls this first; the program starts again (same process) from a
// folder of the process's own, where every file of the build's program
// folder is linked and what the program writes beside itself is its own.
void RunFromPrivateProgramFolder(char** argv);
// For a program about to replace itself with another one that starts it
// again (exec), or to leave without its static destructors (_Exit): its
// folder goes, and a program started after makes its own.
void LeaveProcessFolder();
std::string TestPath(const std::string& name);
// Files directly in a folder, names only, sorted.
std::vector<std::string> ListDir(const std::string& dir);
// ../shared/samples relative to the repository root; empty when absent.
std::string SamplesDir();

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

} // namespace dlv::test
