#pragma once
// cLogFile: the link's text log, time-stamped lines appended to a file in a
// folder named by "Log Dir " of "DlvOptions.ini" or by SetFolderForLogFile.
// Off until a folder is set.
#include <mutex>
#include <string>

namespace plb {

class cLogFile {
public:
    // Looks for the "Log Dir " line of the options file.
    cLogFile();
    // Creates the folder; true (and logging on) when it exists afterwards.
    bool SetLogFolder(const std::string& folder);
    // One line "h.m.s: text"; dropped while logging is off or another write
    // holds the file.
    void Write(const std::string& text);
    bool Enabled() const { return m_enabled; }
    std::string Path() const;

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    bool m_enabled = false;
};

// The log object, made on first need; EndLogFile deletes it.
cLogFile& LogFile();
// Writes to the log object when there is one.
void WriteLogFile(const std::string& text);
void EndLogFile();

} // namespace plb
