#pragma once
// A temporary file of our own in the private temporary folder, removed when
// closed. The sample storage of both profile kinds keeps its traces in one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dlv {

class CTempFile {
public:
    CTempFile() = default;
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    ~CTempFile() { Close(); }

    // Creates "<prefix>XXXXXX" (closing a file open before); false with errno
    // set, Path() then holding the name that was tried.
    bool Open(const std::string& prefix);
    // Closes and deletes the file; false when none was open.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // Reads or writes all bytes at offset; false (errno set, 0 for a short
    // read at the end) when they did not all go.
    bool Transfer(void* buf, size_t bytes, int64_t offset, bool write) const;
    bool Resize(int64_t bytes) const;
    void Swap(CTempFile& other) noexcept;

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace dlv
