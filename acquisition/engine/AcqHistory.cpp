/*
 * Stores traces end to end in one flat vector and treats it as a ring: pushes write single values
 * at m_nPos, the next index to fill, and set m_bWrapped once the end has been reached. Reading
 * goes by trace, counted back from the one that holds index m_nPos - 1, so callers push whole
 * traces of m_nValues values before they read. Alloc must give the ring a size first; SetCapacity
 * copies the kept traces into a second ring and moves it in, while SetTraceLength starts empty.
 */
#include "AcqHistory.h"

#include <algorithm>
#include <new>

namespace dlv {

int CAcqHistory::Alloc(int traces, int values, Kind kind) {
    traces = std::max(traces, 0);
    values = std::max(values, 0);
    // Multiplied in 64 bits, since two large counts could overflow an int; either count at 0
    // clears both, so Alloc(0, 513) leaves Values() at 0 too.
    if (int64_t(traces) * values == 0)
        traces = values = 0;
    const size_t count = size_t(traces) * size_t(values);
    try {
        // A failed allocation keeps the ring as it was.
        std::vector<int16_t> samples(kind == kSamples16 ? count : 0);
        std::vector<float> floats(kind == kFloats ? count : 0);
        std::vector<F4TraceHeader> headers(kind == kFloats ? size_t(traces) : 0);
        m_samples.swap(samples);
        m_floats.swap(floats);
        m_headers.swap(headers);
    } catch (const std::bad_alloc &) {
        return Elements();
    }
    m_kind = kind;
    m_nTraces = traces;
    m_nValues = values;
    m_nPos = 0;
    m_bWrapped = false;
    return Elements();
}

int CAcqHistory::SetCapacity(int traces) {
    traces = std::max(traces, 0);
    if (traces == m_nTraces)
        return m_nTraces;
    // The newest traces stay, oldest first from the ring's start: what the
    // screen held is still there to be handed over.
    const int keep = std::min(Traces(), traces);
    CAcqHistory next;
    // The second ring began empty, so 0 for a nonzero product means the memory was refused; this
    // ring is still untouched then.
    if (next.Alloc(traces, m_nValues, m_kind) == 0 && int64_t(traces) * m_nValues != 0)
        return m_nTraces;
    std::vector<float> tr(size_t(std::max(m_nValues, 0)));
    for (int back = keep - 1; back >= 0; --back) {
        Trace(back, tr.data());
        const int at = (keep - 1 - back) * m_nValues;
        if (m_kind == kFloats) {
            std::copy(tr.begin(), tr.end(), next.m_floats.begin() + at);
            next.m_headers[size_t(keep - 1 - back)] = *Header(back);
        } else {
            for (int i = 0; i < m_nValues; ++i)
                next.m_samples[size_t(at + i)] = int16_t(tr[size_t(i)]);
        }
    }
    // A full ring writes next over its oldest trace, at index 0; otherwise writing goes on behind
    // the kept ones, at 1539 for 3 traces of 513 values.
    next.m_nPos = keep == traces ? 0 : keep * m_nValues;
    next.m_bWrapped = keep == traces && keep > 0;
    *this = std::move(next);
    return m_nTraces;
}

int CAcqHistory::SetTraceLength(int values) {
    if (values != m_nValues)
        Alloc(m_nTraces, values, m_kind);
    return m_nValues;
}

int CAcqHistory::Traces() const {
    if (Empty())
        return 0;
    return m_bWrapped ? m_nTraces : m_nPos / m_nValues;
}

void CAcqHistory::PushSample(int16_t value) {
    if (m_samples.empty())
        return;
    if (m_nPos < 0 || m_nPos >= int(m_samples.size()))
        m_nPos = 0;
    m_samples[size_t(m_nPos)] = value;
    if (++m_nPos >= int(m_samples.size())) {
        m_nPos = 0;
        m_bWrapped = true;
    }
}

int CAcqHistory::PushFloat(float value) {
    if (m_floats.empty())
        return -1;
    if (m_nPos < 0 || m_nPos >= int(m_floats.size()))
        m_nPos = 0;
    const int written = m_nPos;
    m_floats[size_t(written)] = value;
    if (++m_nPos >= int(m_floats.size())) {
        m_nPos = 0;
        m_bWrapped = true;
    }
    return written;
}

std::pair<int, int16_t> CAcqHistory::PopSample() {
    if (m_samples.empty())
        return {m_nPos, 0};
    m_nPos = m_nPos <= 0 ? int(m_samples.size()) - 1 : m_nPos - 1;
    return {m_nPos, m_samples[size_t(m_nPos)]};
}

float CAcqHistory::PopFloat() {
    if (m_floats.empty())
        return 0;
    m_nPos = m_nPos <= 0 ? int(m_floats.size()) - 1 : m_nPos - 1;
    return m_floats[size_t(m_nPos)];
}

int CAcqHistory::Wrap(int trace) const {
    // Needs m_nTraces above 0. The remainder keeps the sign in C++: with 10 traces, -1 stays -1
    // and then becomes 9.
    trace %= m_nTraces;
    if (trace < 0)
        trace += m_nTraces;
    return std::min(trace, m_nTraces - 1);
}

F4TraceHeader *CAcqHistory::Header(int tracesBack) {
    if (m_headers.empty())
        return nullptr;
    // The trace holding the last value written: just after a wrap that is
    // the ring's last trace, not its first.
    const int p = m_nPos - 1;
    // With 4 traces of 3 values, m_nPos 6 gives trace 1; m_nPos 0 gives -1, which Wrap turns into
    // 3.
    const int newest = p >= 0 ? p / m_nValues : -1;
    return &m_headers[size_t(Wrap(newest - tracesBack))];
}

bool CAcqHistory::Trace(int tracesBack, float *out) const {
    if (Empty() || tracesBack < 0 || tracesBack >= Traces())
        return false;
    const int p = m_nPos - 1;
    const int index = Wrap((p >= 0 ? p / m_nValues : -1) - tracesBack);
    const ptrdiff_t at = ptrdiff_t(index) * m_nValues;
    if (m_kind == kFloats)
        std::copy_n(m_floats.begin() + at, m_nValues, out);
    else
        std::copy_n(m_samples.begin() + at, m_nValues, out);
    return true;
}

} // namespace dlv
