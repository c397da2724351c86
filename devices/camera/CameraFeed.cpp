/*
 * Keeps the newest camera picture and a few switches under one mutex, so that one thread can write
 * them while another reads. Frames enter through Replace, which converts them before it takes the
 * lock and then swaps, and leave through Grab as a copy. Closing also drops the connection and the
 * picture, so after reopening Grab fails until SetConnected and Replace have run again.
 */
#include "CameraFeed.h"

namespace dlv {

void CCameraFeed::SetOpen(bool open) {
    std::lock_guard<std::mutex> lk(m_cs);
    m_bOpen = open;
    if (!open) {
        m_bConnected = false;
        m_newest = CImage{};
    }
}

void CCameraFeed::SetConnected(bool connected) {
    std::lock_guard<std::mutex> lk(m_cs);
    m_bConnected = connected;
}

void CCameraFeed::SetAutoFrames(bool on, int step) {
    std::lock_guard<std::mutex> lk(m_cs);
    m_bAuto = on;
    m_nStep = step;
}

void CCameraFeed::Replace(const CameraFrame &frame) {
    // m_staged is written without the lock, so Replace must stay on one thread. The swap then
    // hands the old pixel buffer back for the next conversion.
    const bool ok = ToImage(frame, m_staged);
    std::lock_guard<std::mutex> lk(m_cs);
    if (ok)
        std::swap(m_newest, m_staged);
    else
        m_newest = CImage{};
}

void CCameraFeed::Forget() {
    std::lock_guard<std::mutex> lk(m_cs);
    m_newest = CImage{};
}

bool CCameraFeed::HasFrame() const {
    std::lock_guard<std::mutex> lk(m_cs);
    return !m_newest.IsNull();
}

bool CCameraFeed::Open() const {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_bOpen;
}

bool CCameraFeed::AutoFrames(int *interval) const {
    std::lock_guard<std::mutex> lk(m_cs);
    // The interval is written even when the result is false.
    if (interval)
        *interval = m_nStep;
    return m_bOpen && m_bConnected && m_bAuto && m_nStep != 0;
}

bool CCameraFeed::Marking() const {
    std::lock_guard<std::mutex> lk(m_cs);
    return m_bAuto;
}

bool CCameraFeed::Grab(CImage &image) const {
    std::lock_guard<std::mutex> lk(m_cs);
    if (!m_bConnected || m_newest.IsNull())
        return false;
    image.width = m_newest.width;
    image.height = m_newest.height;
    image.rawFormat = m_newest.rawFormat;
    image.pixels.assign(m_newest.pixels.begin(), m_newest.pixels.end());
    return true;
}

bool CCameraFeed::ToImage(const CameraFrame &f, CImage &image) {
    // A frame is outside input: its size is checked against its bytes first.
    if (f.bytesPerPixel != 3 || f.width <= 0 || f.height <= 0 || f.width > 16384 || f.height > 16384 ||
        f.data.size() != size_t(f.width) * size_t(f.height) * 3)
        return false;
    const size_t n = size_t(f.width) * size_t(f.height);
    image.width = f.width;
    image.height = f.height;
    image.rawFormat = Guid{};
    image.pixels.resize(n);
    const unsigned char *s = f.data.data();
    uint32_t *d = image.pixels.data();
    // Packs opaque ARGB: bytes 0x10, 0x20, 0x30 become 0xFF102030.
    for (size_t i = 0; i < n; ++i, s += 3)
        d[i] = 0xFF000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | uint32_t(s[2]);
    return true;
}

} // namespace dlv
