#pragma once
// CAtomicFile: a CFile that writes a new version of a file without touching
// the old one until the new one is complete. Open creates a temporary file
// beside the target; Commit flushes it to disk and renames it over the
// target; a file destroyed without Commit removes its temporary file, so a
// failed save leaves the user's file whole. Every saver of the program
// writes through it: one way of naming, flushing and moving, and one mode
// (0666 less the umask, or the mode of the file replaced).
//
// A save cut short by a crash or a kill leaves its temporary file behind:
// "<name>.~dlv.<pid>.<random>". The next save to the same target removes
// those of processes that are gone, and so does the next start of the
// program, from the list of saves in progress it keeps in the user's data
// folder.
#include "File.h"

#include <string>
#include <string_view>

namespace dlv {

class CAtomicFile : public CFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile() override;

    // Creates the temporary file beside target for writing and reading;
    // false with *err set when it cannot.
    bool Open(const std::string& target, int* err = nullptr);
    // Flushes, closes and renames into place. Reports a failure with the
    // system's text naming the target and returns false (the temporary file
    // is then removed); with err given it reports nothing and sets *err.
    bool Commit(int* err = nullptr);
    // Removes the temporary file; the target is untouched.
    void Abort();
    // Hands what was written to the disk as the file grows, so that the
    // flush of Commit waits for the last piece only.
    void Write(const void* buf, size_t n) override;

    // The target's path, so that messages and the extension name the
    // user's file.
    const std::string& GetFilePath() const override { return m_target; }
    const std::string& TempPath() const { return m_path; }

    // Removes the temporaries that saves to target of processes no longer
    // running left beside it.
    static void RemoveStaleTemporaries(const std::string& target);
    // Removes the temporaries of the interrupted saves the list names; the
    // program calls it as it starts. The number removed.
    static int RemoveInterruptedSaves();

private:
    void Forget();

    std::string m_target;
    std::string m_realTarget; // the target behind a symbolic link
    std::string m_journal;    // this save's entry in the list of saves in progress
    int64_t m_nUnhanded = 0;  // bytes written since the disk was last told
};

} // namespace dlv
