#pragma once
// CMemFile: a CFile whose bytes are held in memory. Either it owns a buffer
// that grows as it is written, or it is a read-only view of bytes it does
// not own (Attach).
#include "File.h"

#include <vector>

namespace dlv {

class CMemFile : public CFile {
public:
    // The owned buffer grows by at least growBy bytes at a time.
    explicit CMemFile(size_t growBy = 1024);
    // A read-only view; the bytes must outlive the file object.
    CMemFile(const void* data, size_t size);

    void Close() override;
    size_t Read(void* buf, size_t n) override;
    void Write(const void* buf, size_t n) override;
    size_t ReadAt(int64_t pos, void* buf, size_t n) const override;
    int64_t Seek(int64_t off, SeekPosition from) override;
    int64_t GetPosition() const override { return int64_t(m_pos); }
    int64_t GetLength() const override { return int64_t(Size()); }

    const uint8_t* Data() const { return m_view ? m_view : m_bytes.data(); }
    size_t Size() const { return m_view ? m_viewSize : m_bytes.size(); }
    // The owned bytes, taken out of the file (which is then empty).
    std::vector<uint8_t> Detach();

private:
    std::vector<uint8_t> m_bytes;
    const uint8_t* m_view = nullptr;
    size_t m_viewSize = 0;
    size_t m_pos = 0;
    size_t m_growBy;
};

} // namespace dlv
