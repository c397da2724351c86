#include "F4Profile.h"

#include <cmath>
#include <cstring>

namespace dlv {

bool CF4Profile::SetGain(int type, float gain) {
    const int n = m_header.nSamples;
    m_header.fGain = gain;
    if (gain == 1.0f) {
        for (int i = 0; i < m_nStride; ++i)
            m_gain[i] = 1.0f;
    } else if (gain != 0.0f) {
        const float s = gain >= 0 ? 1.0f : -1.0f;
        const float e = gain >= 0 ? gain - 1.0f : gain + 1.0f;
        if (type == 0) {
            const int d = std::max(n, 2) - 1;
            for (int i = 0; i < n; ++i)
                m_gain[i] = float(i) * e / float(d) + s;
        } else if (type == 1) {
            for (int i = 0; i < n; ++i) {
                double x = double(i) / n;
                m_gain[i] = float(1.0 + (std::fabs(e) + 1.0) * x * std::pow(10.0, x - 1.0));
            }
        }
    }
    if (m_header.dwFlags & F4F_AUTOGAIN) {
        if (m_nCachedTrace < 0)
            return false;
        // The amplitude equalisation itself is computed by ApplyAutoGain.
    }
    m_bAutoGainRefresh = false;
    if (m_header.dwFlags & F4F_INVERSION)
        for (int i = 0; i < n; ++i)
            m_gain[i] = -std::fabs(m_gain[i]);
    return true;
}

} // namespace dlv
