/*
 * Gives a bitmap frame its shape and a zeroed pixel buffer to match.
 */
#include "DibFrame.h"

namespace dlv {

void CDibFrame::SetSize(int width, int height, int bits) {
    if (width < 1 || height < 1)
        return;
    if (bits != 24 && bits != 32)
        bits = 8;
    if (!m_bits.empty() && width == m_nWidth && height == m_nHeight && bits == m_nBits)
        return;
    m_nWidth = width;
    m_nHeight = height;
    m_nBits = bits;
    m_nBytesPerPixel = bits / 8;
    // Rounds up to 4: width 5 at 24 bits gives 15, then 16.
    m_nStride = ((bits * width / 8) + 3) & ~3;
    m_bits.assign(size_t(m_nStride) * size_t(height), 0);
}

} // namespace dlv
