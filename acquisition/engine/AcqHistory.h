#pragma once
// The last traces of an acquisition, kept for going back over what was on
// the screen: a ring of values (samples plus the channel code per trace),
// 16-bit for the older profile or float with one trace header per trace.
// Not locked itself: the engine uses it under its data lock.
#include "F4Records.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace dlv {

class CAcqHistory {
public:
    enum Kind { kSamples16 = 0, kFloats = 1 };

    // (Re)allocates for traces x values, emptied; negative counts are 0 and
    // a product of 0 frees the ring. The element count.
    int Alloc(int traces, int values, Kind kind = kFloats);
    // Another capacity, the same values per trace: the newest traces it can
    // hold stay. The count in force.
    int SetCapacity(int traces);
    // Another trace length, the same capacity, emptied; the length in force.
    int SetTraceLength(int values);

    Kind GetKind() const { return m_kind; }
    int Capacity() const { return m_nTraces; }
    int Values() const { return m_nValues; }
    int Elements() const { return m_nTraces * m_nValues; }
    int Position() const { return m_nPos; }
    bool Wrapped() const { return m_bWrapped; }
    bool Empty() const { return Elements() == 0; }
    // Whole traces held.
    int Traces() const;

    void PushSample(int16_t value);
    // The index written, -1 while the ring is empty.
    int PushFloat(float value);
    // Steps back by one (from 0 to the end): the position and its value.
    std::pair<int, int16_t> PopSample();
    float PopFloat();
    // The header of the trace tracesBack before the newest; null without headers.
    F4TraceHeader *Header(int tracesBack);
    // The values of the trace tracesBack before the newest (16-bit ones
    // widened); false when the ring does not hold that many.
    bool Trace(int tracesBack, float *out) const;

private:
    int Wrap(int trace) const;

    Kind m_kind = kFloats;
    int m_nTraces = 0, m_nValues = 0;
    int m_nPos = 0;
    bool m_bWrapped = false;
    std::vector<int16_t> m_samples;
    std::vector<float> m_floats;
    std::vector<F4TraceHeader> m_headers;
};

} // namespace dlv
