#pragma once
// CAtomicFile: a CFile that writes a new version of a file without touching
// the old one until the new one is complete. Open creates a temporary file
// beside the target; Commit flushes it to disk and renames it over the
// target; a file destroyed without Commit removes its temporary file, so a
// failed save leaves the user's file whole.
#include "File.h"

namespace dlv {

class CAtomicFile : public CFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile() override;

    // Creates the temporary file beside target for writing and reading;
    // false with *err set when it cannot.
    bool Open(const std::string& target, int* err = nullptr);
    // Flushes, closes and renames into place. Reports a failure with the
    // system's text and returns false (the temporary file is then removed).
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Abort();
    // Hands what was written to the disk as the file grows, so that the
    // flush of Commit waits for the last piece only.
    void Write(const void* buf, size_t n) override;

    // The target's path, so that messages and the extension name the
    // user's file.
    const std::string& GetFilePath() const override { return m_target; }
    const std::string& TempPath() const { return m_path; }

private:
    std::string m_target;
    std::string m_realTarget; // the target behind a symbolic link
    int64_t m_nUnhanded = 0; // bytes written since the disk was last told
};

} // namespace dlv
