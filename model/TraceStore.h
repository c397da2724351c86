#pragma once
// A growable store of traces with 4-byte samples and one 44-byte trace header
// each. Multichannel profiles carry an array of them; nothing fills one.
#include "F4Records.h"

#include <cstdint>
#include <vector>

namespace dlv {

class CTraceStore {
public:
    CTraceStore(int traces, int samples);

    bool Shrink();
    bool Resize(int traces, int samples);
    void Free();
    bool CopyFrom(const CTraceStore& other);

    int Used() const { return m_nUsed; }
    void SetUsed(int n) { m_nUsed = n; }
    int SamplesPerTrace() const { return m_nSamples; }
    int SampleCapacity() const { return m_nSampleCapacity; }
    int HeaderCapacity() const { return m_nHeaderCapacity; }
    int Limit() const { return m_nLimit; }
    int Key() const { return m_nKey; }
    void SetKey(int key) { m_nKey = key; }
    float* Samples() { return m_samples.data(); }
    F4TraceHeader* Headers() { return m_headers.data(); }

private:
    static bool TryResize(std::vector<float>& v, size_t n);
    static bool TryResize(std::vector<F4TraceHeader>& v, size_t n);

    std::vector<float> m_samples;
    std::vector<F4TraceHeader> m_headers;
    int m_nUsed = 0;
    int m_nSamples = 16383;
    int m_nSampleCapacity = 0; // in traces
    int m_nHeaderCapacity = 0; // in traces
    int m_nFixed = 1000;
    int m_nLimit = 0x7FFFFFFF;
    int m_nKey = -1;
};

} // namespace dlv
