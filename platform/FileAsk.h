#pragma once
// How plain C++ code asks the user for a file: an open or save dialog
// without a GUI dependency. The GUI installs a Qt asker; without one every
// question is answered with a cancel.
#include <functional>
#include <string>

namespace dlv {

struct FileAsk {
    bool save = false;
    std::string title;    // empty: the dialog's own
    std::string filter;   // "Name|*.a;*.b|All|*.*||" as the Windows dialogs take it
    std::string defExt;   // appended to a name without extension ("dzt", no dot)
    std::string folder;   // initial folder, may be empty
    std::string proposal; // proposed file name (or path)
    // A save question whose caller asks about an existing file itself.
    bool noOverwriteQuestion = false;
    // A button of the caller's below the dialog's own (its text), and what it does while the dialog stays.
    std::string extraButton;
    std::function<void()> onExtra;
};

class IFileAsker {
public:
    virtual ~IFileAsker() = default;
    // The chosen path, empty when the user cancelled.
    virtual std::string Ask(const FileAsk& ask) = 0;
};

// The installed asker is not owned; nullptr restores the cancelling one.
void SetFileAsker(IFileAsker* asker);
std::string AskFilePath(const FileAsk& ask);

// The folder of a chosen path (without its separator), as the importers keep it.
std::string ChosenFolder(const std::string& path);

} // namespace dlv
