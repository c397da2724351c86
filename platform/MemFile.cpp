/*
 * Keeps a file's bytes in a vector it owns, or reads them through a borrowed pointer; a non-null
 * m_view selects the second mode, and Data and Size hide the difference from the reading methods.
 * Read, Write and Seek share the position m_pos, while ReadAt takes its own and leaves m_pos
 * alone.
 */
#include "MemFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace dlv {

CMemFile::CMemFile(size_t growBy) : m_growBy(std::max<size_t>(growBy, 1)) {}

CMemFile::CMemFile(const void* data, size_t size)
    : m_view(static_cast<const uint8_t*>(data)), m_viewSize(size), m_growBy(1) {}

void CMemFile::Close() {
    m_bytes.clear();
    m_view = nullptr;
    m_viewSize = 0;
    m_pos = 0;
}

size_t CMemFile::Read(void* buf, size_t n) {
    size_t got = ReadAt(int64_t(m_pos), buf, n);
    m_pos += got;
    return got;
}

size_t CMemFile::ReadAt(int64_t pos, void* buf, size_t n) const {
    const size_t size = Size();
    if (pos < 0 || size_t(pos) >= size)
        return 0;
    size_t got = std::min(n, size - size_t(pos));
    std::memcpy(buf, Data() + pos, got);
    return got;
}

void CMemFile::Write(const void* buf, size_t n) {
    if (m_view)
        Throw(EBADF);
    if (n == 0)
        return;
    try {
        const size_t need = m_pos + n;
        // Asking for at least double the capacity keeps many small writes cheap: with growBy 1024
        // the first byte reserves 1024, and byte 1025 reserves 2048.
        if (need > m_bytes.capacity())
            m_bytes.reserve(std::max({need, m_bytes.capacity() + m_growBy, m_bytes.capacity() * 2}));
        // After a seek past the end, resize fills the gap with zero bytes.
        if (need > m_bytes.size())
            m_bytes.resize(need);
    } catch (const std::bad_alloc&) {
        Throw(ENOMEM);
    }
    std::memcpy(m_bytes.data() + m_pos, buf, n);
    m_pos += n;
}

int64_t CMemFile::Seek(int64_t off, SeekPosition from) {
    int64_t base = from == begin ? 0 : from == current ? int64_t(m_pos) : int64_t(Size());
    int64_t p = base + off;
    if (p < 0)
        Throw(EINVAL);
    m_pos = size_t(p);
    return p;
}

std::vector<uint8_t> CMemFile::Detach() {
    std::vector<uint8_t> out;
    out.swap(m_bytes);
    m_pos = 0;
    return out;
}

} // namespace dlv
