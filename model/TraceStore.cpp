/*
 * Keeps sample values and trace headers in two vectors that grow and shrink together, one header
 * for each run of m_nSamples floats. The constructor, Shrink and Resize allocate through
 * TryResize, which turns a lack of memory into false, and record the new capacity only afterwards.
 */
#include "TraceStore.h"

#include <algorithm>
#include <new>

namespace dlv {

// If resize runs out of memory the vector keeps its old content; shrink_to_fit then asks for the
// spare memory back.
bool CTraceStore::TryResize(std::vector<float>& v, size_t n) {
    try {
        v.resize(n);
        v.shrink_to_fit();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CTraceStore::TryResize(std::vector<F4TraceHeader>& v, size_t n) {
    try {
        v.resize(n);
        v.shrink_to_fit();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CTraceStore::CTraceStore(int traces, int samples) {
    m_nSamples = (samples >= 1 && samples <= 16383) ? samples : 16383;
    // Reserves half the expected traces, at most 10000: 3000 gives 1500, an unknown count 10000.
    int capacity = traces <= 0 ? 10000 : std::min(traces / 2, 10000);
    if (traces > 0)
        m_nLimit = traces;
    // Halves the request until it fits (10000, 5000, 2500); at 1 or less it settles for an empty
    // store.
    while (capacity > 0 && !TryResize(m_samples, size_t(capacity) * m_nSamples)) {
        capacity /= 2;
        if (capacity <= 1) {
            capacity = 0;
            break;
        }
    }
    // Samples without headers are of no use, so the samples are released too.
    if (capacity > 0 && !TryResize(m_headers, size_t(capacity))) {
        TryResize(m_samples, 0);
        capacity = 0;
    }
    m_nSampleCapacity = m_nHeaderCapacity = capacity;
}

bool CTraceStore::Shrink() {
    if (int64_t(m_nUsed) * m_nSamples >= int64_t(m_nSampleCapacity) * m_nSamples)
        return true;
    if (!TryResize(m_samples, size_t(m_nUsed) * m_nSamples) || !TryResize(m_headers, size_t(m_nUsed)))
        return false;
    m_nSampleCapacity = m_nHeaderCapacity = m_nUsed;
    return true;
}

bool CTraceStore::Resize(int traces, int samples) {
    if (traces <= 0 || samples < 1 || samples > 16383)
        return false;
    if (!TryResize(m_samples, size_t(traces) * samples) || !TryResize(m_headers, size_t(traces)))
        return false;
    m_nSampleCapacity = m_nHeaderCapacity = traces;
    // Another sample count shifts where each trace begins, so the old contents no longer count as
    // used.
    if (samples != m_nSamples) {
        m_nUsed = 0;
        m_nSamples = samples;
    } else {
        m_nUsed = std::max(m_nUsed, traces);
    }
    return true;
}

void CTraceStore::Free() {
    m_samples.clear();
    m_samples.shrink_to_fit();
    m_headers.clear();
    m_headers.shrink_to_fit();
    m_nUsed = m_nSampleCapacity = m_nHeaderCapacity = 0;
    m_nKey = -1;
}

bool CTraceStore::CopyFrom(const CTraceStore& other) {
    if (this == &other)
        return true;
    if (other.m_nSampleCapacity > 0 && Resize(other.m_nSampleCapacity, other.m_nSamples)) {
        std::copy(other.m_samples.begin(), other.m_samples.end(), m_samples.begin());
        std::copy(other.m_headers.begin(), other.m_headers.end(), m_headers.begin());
    }
    m_nUsed = other.m_nUsed;
    m_nKey = other.m_nKey;
    m_nLimit = other.m_nLimit;
    m_nFixed = other.m_nFixed;
    return true;
}

} // namespace dlv
