#pragma once
// CDibFrame: one picture of a film in memory, laid out as a device-independent
// bitmap: rows bottom-up, each padded to 4 bytes; 24 bits are blue, green,
// red; 32 bits add a fourth byte; 8 bits index a grey table (entry k is grey k).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dlv {

class CDibFrame {
public:
    CDibFrame() = default;

    // Nothing for a width or height below 1 or an unchanged size; otherwise the
    // buffer is made anew and filled black. Bits other than 24 and 32 become 8.
    void SetSize(int width, int height, int bits);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Bits() const { return m_nBits; }
    int BytesPerPixel() const { return m_nBytesPerPixel; }
    // Bytes of one row, padded to a multiple of 4.
    int Stride() const { return m_nStride; }
    // The image size of the bitmap header: stride x height.
    size_t ImageSize() const { return m_bits.size(); }
    bool IsEmpty() const { return m_bits.empty(); }

    uint8_t* Bits8() { return m_bits.data(); }
    const uint8_t* Bits8() const { return m_bits.data(); }
    // Row y counted from the top of the picture.
    uint8_t* Row(int y) { return m_bits.data() + size_t(m_nHeight - 1 - y) * size_t(m_nStride); }
    const uint8_t* Row(int y) const { return m_bits.data() + size_t(m_nHeight - 1 - y) * size_t(m_nStride); }

private:
    int m_nWidth = 0, m_nHeight = 0;
    int m_nBits = 32, m_nBytesPerPixel = 4, m_nStride = 0;
    std::vector<uint8_t> m_bits;
};

} // namespace dlv
