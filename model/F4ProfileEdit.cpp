/*
 * Edits a profile's traces in place: reversing, cropping, deleting, duplicating, interpolating,
 * averaging, appending and subtracting. Once its arguments pass, an edit calls BeginReshape so
 * that no cached trace is pending while whole rows are moved in the memory block or in the file.
 * Where rows shift towards the start, the move comes before AllocTraces cuts the size; growing
 * edits call AllocTraces first and then fill the new rows. Trace headers carry positions, marks
 * and picture ids, so they have to follow their rows. Append and SubtractProfile run their workers
 * under ReportFaults, and subtraction reuses the crops to bring both profiles to a common size.
 */
#include "F4Profile.h"

#include "FaultGuard.h"

#include "ImageCodec.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace dlv {
namespace {

// Every edit stamps the profile, also when it refuses its arguments.
struct TouchOnExit {
    CF4Profile& p;
    // Running in the destructor covers early returns too. An edit that calls another one, as
    // DeleteTraces calls CropRight, stamps the profile more than once.
    ~TouchOnExit() { p.TouchModified(); }
};

// Traces are about to move: a dirty cached trace goes to the file first and
// the cache no longer names a trace.
bool BeginReshape(CF4Profile& p) {
    // A failed flush stops the edit before the cache state is reset, so the dirty trace is still
    // marked as unsaved.
    if (p.m_bInFile && !p.FlushCache())
        return false;
    p.m_nCachedTrace = -1;
    p.m_bCacheDirty = false;
    return true;
}

// Sample rows of one profile in either storage mode, stride floats each.
class Rows {
public:
    // The buffer takes its size from the stride at construction, so an edit that changes the
    // stride needs a new Rows afterwards.
    explicit Rows(CF4Profile& p) : m_p(p), m_buf(size_t(p.m_nStride)) {}

    // Memory mode only. The block is asked for on each call, so no pointer is kept across an
    // AllocTraces.
    float* Row(int t) { return m_p.SampleBlock() + size_t(t) * size_t(m_p.m_nStride); }

    bool Read(int t, float* out) {
        if (!m_p.m_bInFile) {
            std::memcpy(out, Row(t), size_t(m_p.m_nStride) * sizeof(float));
            return true;
        }
        return m_p.ReadTrace(out, t);
    }
    bool Write(int t, const float* in) {
        if (!m_p.m_bInFile) {
            std::memmove(Row(t), in, size_t(m_p.m_nStride) * sizeof(float));
            return true;
        }
        return m_p.WriteTrace(in, t);
    }
    // Samples and header of trace from go to trace to.
    bool Move(int from, int to) {
        // The header is copied even when the samples could not be; the result reports only the
        // samples. Callers moving several rows choose the order so that no source is overwritten
        // before it is read.
        bool ok;
        if (!m_p.m_bInFile) {
            std::memmove(Row(to), Row(from), size_t(m_p.m_nStride) * sizeof(float));
            ok = true;
        } else {
            ok = m_p.ReadTrace(m_buf.data(), from) && m_p.WriteTrace(m_buf.data(), to);
        }
        m_p.m_pTraceHeaders[size_t(to)] = m_p.m_pTraceHeaders[size_t(from)];
        return ok;
    }

private:
    CF4Profile& m_p;
    std::vector<float> m_buf;
};

// One trace of another profile, at its own stride; n floats are copied.
bool ReadOther(const CF4Profile& other, int t, float* out, int n) {
    // The caller keeps n within the other profile's sample count, because rows are addressed by
    // that profile's stride and not by the target's.
    if (!other.m_bInFile) {
        std::memcpy(out, other.SampleBlock() + size_t(t) * size_t(other.m_nStride), size_t(n) * sizeof(float));
        return true;
    }
    // Reading through a private buffer leaves the other profile's state as it was.
    std::vector<float> row(static_cast<size_t>(other.m_nStride));
    if (!const_cast<CF4Profile&>(other).ReadTrace(row.data(), t))
        return false;
    std::copy(row.begin(), row.begin() + n, out);
    return true;
}

// The length is bounded by the array, so a text that fills szText without a terminating zero is
// still read correctly.
std::string MarkText(const F4MarkRecord& m) { return std::string(m.szText, strnlen(m.szText, sizeof m.szText)); }

} // namespace

// Swaps traces from both ends towards the middle, samples first and headers second, then mirrors
// the positions within the span.
bool CF4Profile::Reverse() {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (n < 2 || !BeginReshape(*this))
        return false;
    // The span has to be known before headers are swapped, as the last loop subtracts each
    // position from it. With a span of 30, positions 0, 10, 30 are swapped to 30, 10, 0 and end as
    // 0, 20, 30.
    const int span = NormalizePositions(true);
    // With an odd count the middle trace has no partner: 5 traces give 2 pairs and trace 2 keeps
    // its place. Its position is still mirrored, since that loop covers all n.
    const int pairs = n / 2;
    const int stride = m_nStride;
    bool ok = true;
    if (!m_bInFile) {
        float* block = SampleBlock();
#pragma omp parallel for if (pairs > 64)
        for (int i = 0; i < pairs; ++i) {
            float* a = block + size_t(i) * size_t(stride);
            float* b = block + size_t(n - 1 - i) * size_t(stride);
            std::swap_ranges(a, a + stride, b);
        }
    } else {
        // Both rows of a pair are read before either is written, so neither overwrites the other's
        // only copy.
        std::vector<float> a(static_cast<size_t>(stride)), b(static_cast<size_t>(stride));
        for (int i = 0; i < pairs && ok; ++i) {
            ok = ReadTrace(a.data(), i) && ReadTrace(b.data(), n - 1 - i) && WriteTrace(b.data(), i) &&
                 WriteTrace(a.data(), n - 1 - i);
        }
    }
    auto& h = m_pTraceHeaders;
#pragma omp parallel for if (pairs > 1000)
    for (int i = 0; i < pairs; ++i)
        std::swap(h[size_t(i)], h[size_t(n - 1 - i)]);
    for (int i = 0; i < n; ++i)
        h[size_t(i)].nPosition = int32_t(int64_t(span) - h[size_t(i)].nPosition);
    return ok;
}

// Keeps samples 0 to sample inclusive, so at least two remain and at least one is dropped.
bool CF4Profile::CropBelow(int sample) {
    TouchOnExit touch{*this};
    const int old = m_header.nSamples;
    if (!(sample > 0 && sample < old - 1) || !BeginReshape(*this))
        return false;
    const int n = sample + 1;
    const int newStride = CalcStride(n), oldStride = m_nStride;
    // The time range follows the ratio of strides, not of sample counts. Multiplying before
    // dividing keeps the integer ratio from becoming 0: a stride going from 512 to 256 turns a
    // range of 100 into 256 * 100 / 512 = 50.
    m_header.nTimeRange = int32_t(uint32_t(newStride) * uint32_t(m_header.nTimeRange) / uint32_t(CalcStride(old)));
    if (newStride < oldStride) {
        const int traces = m_header.nTraces;
        bool ok = true;
        if (!m_bInFile) {
            // Rows only move towards the start, so in place is safe in trace order.
            float* block = SampleBlock();
            // Trace 0 starts at the same place under either stride, so the move begins with trace
            // 1.
            for (int t = 1; t < traces; ++t)
                std::memmove(block + size_t(t) * size_t(newStride), block + size_t(t) * size_t(oldStride),
                             size_t(newStride) * sizeof(float));
        } else {
            std::vector<float> row(static_cast<size_t>(oldStride));
            for (int t = 0; t < traces && ok; ++t)
                ok = ReadTrace(row.data(), t) && WriteTrace(row.data(), t, newStride);
        }
        // AllocTraces stands first in the condition so that it also runs after a failed row copy,
        // when some rows are already packed at the new stride.
        if (!AllocTraces(traces, n, false) || !ok)
            return false;
    } else {
        // With no smaller stride the rows stay where they are and only the count changes.
        m_header.nSamples = n;
    }
    CalcDepthScale();
    UpdateRange();
    return true;
}

// Drops samples 0 to sample - 1, so old sample s becomes sample 0: cutting 100 of 512 leaves 412.
// First arrival and marks are shifted by the same amount.
bool CF4Profile::CropAbove(int sample) {
    TouchOnExit touch{*this};
    const int old = m_header.nSamples;
    if (!(sample >= 1 && sample < old - 1) || !BeginReshape(*this))
        return false;
    const int s = sample;
    const int n = old - s;
    const int newStride = CalcStride(n), oldStride = m_nStride;
    const int traces = m_header.nTraces;
    m_header.nTimeRange = int32_t(uint32_t(newStride) * uint32_t(m_header.nTimeRange) / uint32_t(CalcStride(old)));

    if (!(m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL) && !(m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE))
        CalcFirstArrival();
    // An arrival inside the removed part becomes 0. The flag set next marks the shifted value as
    // done, so the test above will not compute it again.
    m_header.nFirstArrival = s < m_header.nFirstArrival ? m_header.nFirstArrival - s : 0;
    m_header.dwFlags |= F4F_FIRST_ARRIVAL_DONE;

    bool ok = true;
    if (!m_bInFile) {
        // Destinations never lie beyond the source row, so trace order is safe.
        float* block = SampleBlock();
        // Trace 0 is included here, unlike in CropBelow, because its samples also move, by s.
        for (int t = 0; t < traces; ++t) {
            float* dst = block + size_t(t) * size_t(newStride);
            std::memmove(dst, block + size_t(t) * size_t(oldStride) + s, size_t(n) * sizeof(float));
            std::fill(dst + n, dst + newStride, 0.0f);
        }
    } else {
        // Past the old samples the row reads 0, so the new tail is clear.
        std::vector<float> row(static_cast<size_t>(oldStride) + size_t(newStride), 0.0f);
        for (int t = 0; t < traces && ok; ++t) {
            ok = ReadTrace(row.data(), t);
            // The padding between the sample count and the stride comes from the file and would
            // otherwise slide into the new row. With 500 samples at stride 512, entries 500 to 511
            // are cleared.
            std::fill(row.begin() + old, row.begin() + oldStride, 0.0f);
            ok = ok && WriteTrace(row.data() + s, t, newStride);
        }
    }
    for (F4TraceHeader& h : m_pTraceHeaders)
        if (h.nMarkValue != 0)
            h.nMarkValue = std::min(h.nMarkValue - s, old - 1);
    if (!AllocTraces(traces, n, false) || !ok)
        return false;
    UpdateRange();
    m_header.nCutSamples = 0;
    CalcDepthScale();
    m_bAutoGainRefresh = false;
    if (m_header.dwFlags & F4F_AUTOGAIN)
        SetGain(0, 0.0f);
    return true;
}

// Makes the given trace the first one and moves the profile's start coordinate along with it. At
// least two traces remain.
bool CF4Profile::CropLeft(int trace) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (!(trace >= 1 && trace < n - 1) || !BeginReshape(*this))
        return false;
    const int32_t c = m_pTraceHeaders[size_t(trace)].nPosition;
    // A stored position of 0 gives no distance, so the distance is taken from the step: trace 10
    // at a step of 5 adds 50.
    m_header.llStartCoordinate += c != 0 ? int64_t(c) : int64_t(m_header.nStepX) * trace;
    Rows rows(*this);
    bool ok = true;
    // Ascending order reads each row before a later move overwrites it. Move stands before ok, so
    // the remaining rows still shift after one has failed. The position is reduced after the
    // header has arrived, which puts the new first trace at 0.
    for (int t = trace; t < n; ++t) {
        ok = rows.Move(t, t - trace) && ok;
        m_pTraceHeaders[size_t(t - trace)].nPosition =
            int32_t(int64_t(m_pTraceHeaders[size_t(t - trace)].nPosition) - c);
    }
    if (!AllocTraces(n - trace, m_header.nSamples, false))
        return false;
    UpdateRange();
    return ok;
}

// The argument is the number of traces kept: CropRight(40) leaves traces 0 to 39. Nothing has to
// move, as only the tail goes.
bool CF4Profile::CropRight(int trace) {
    TouchOnExit touch{*this};
    if (!(trace > 0 && trace < m_header.nTraces) || !BeginReshape(*this))
        return false;
    if (!AllocTraces(trace, m_header.nSamples, false))
        return false;
    UpdateRange();
    return true;
}

// Removes up to count traces from first on and closes the gap. The traces behind it keep their
// stored positions, so the distance remains visible there.
bool CF4Profile::DeleteTraces(int first, int count) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (count <= 0)
        count = 1;
    // With 10 traces and a count of 9 only 7 go. A profile of three traces or fewer is left alone,
    // and that counts as success.
    const int m = std::min(n - 3, count); // at least 3 traces stay
    if (m < 1)
        return true;
    // When the range reaches the end, cutting the tail is enough. Here first is at least n - m,
    // which is 3 or more, so the minimum still holds.
    if (first >= n - m)
        return CropRight(first);
    if (first < 0 || !BeginReshape(*this))
        return false;
    Rows rows(*this);
    bool ok = true;
    for (int t = first + m; t < n; ++t)
        ok = rows.Move(t, t - m) && ok;
    if (!AllocTraces(n - m, m_header.nSamples, false))
        return false;
    UpdateRange();
    return ok;
}

bool CF4Profile::DuplicateTrace(int trace) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (trace < 0 || trace >= n || !BeginReshape(*this))
        return false;
    if (!AllocTraces(n + 1, m_header.nSamples, false))
        return false;
    Rows rows(*this);
    bool ok = true;
    // Descending order keeps sources intact: for trace 2 of 5 the moves are 4 to 5, 3 to 4, 2 to
    // 3. The last one makes the copy, header included.
    for (int t = n - 1; t >= trace; --t)
        ok = rows.Move(t, t + 1) && ok;
    auto& h = m_pTraceHeaders;
    // Only the position of the copy has to differ. Behind the last trace it goes one step further;
    // otherwise it lies halfway to the next trace, as 15 between 10 and 20.
    if (trace + 1 == n)
        h[size_t(trace + 1)].nPosition = int32_t(int64_t(h[size_t(trace)].nPosition) + m_header.nStepX);
    else
        h[size_t(trace + 1)].nPosition =
            int32_t((int64_t(h[size_t(trace)].nPosition) + h[size_t(trace + 2)].nPosition) / 2);
    UpdateRange();
    return ok;
}

// Replaces the samples of one trace by the mean of its two neighbours, or by a copy of the only
// neighbour at either end. The header is not changed.
bool CF4Profile::InterpolateTrace(int trace) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (trace < 0 || trace >= n || !BeginReshape(*this))
        return false;
    Rows rows(*this);
    std::vector<float> a(static_cast<size_t>(m_nStride)), b(static_cast<size_t>(m_nStride));
    bool ok;
    if (trace == 0 || trace == n - 1) {
        const int from = trace == 0 ? 1 : trace - 1;
        if (from >= n)
            return false; // a single trace has no neighbour
        ok = rows.Read(from, a.data()) && rows.Write(trace, a.data());
    } else {
        std::vector<float> row(static_cast<size_t>(m_nStride));
        // The trace's own row is read as well, so that values between the sample count and the
        // stride are written back unchanged.
        ok = rows.Read(trace - 1, a.data()) && rows.Read(trace + 1, b.data()) && rows.Read(trace, row.data());
        for (int j = 0; j < m_header.nSamples; ++j)
            row[size_t(j)] = (a[size_t(j)] + b[size_t(j)]) * 0.5f;
        ok = ok && rows.Write(trace, row.data());
    }
    UpdateRange();
    return ok;
}

int CF4Profile::Append(const CF4Profile& other) {
    // Starting from the present count, a fault before the first copied trace returns the old size.
    int reached = m_header.nTraces, result = reached;
    // After a processor fault the caller learns how far the copy came.
    if (!ReportFaults([&] { result = AppendTraces(other, reached); }))
        return reached;
    return result;
}

int CF4Profile::AppendTraces(const CF4Profile& other, int& reached) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    // Taken before the profile grows, because other may be this profile and its count would
    // change. With room for 1000 traces and 900 in use, only 100 of 300 are taken.
    const int b = std::min(other.m_header.nTraces, m_nMaxTraces - n);
    const int samples = m_header.nSamples;
    const int f = std::min(other.m_header.nSamples, samples);
    if (b < 1 || n < 1 || !BeginReshape(*this))
        return n;
    // Appended positions continue from the last old trace: with p0 = 500 a source position of 20
    // becomes 520.
    const int32_t p0 = m_pTraceHeaders[size_t(n - 1)].nPosition;
    if (!AllocTraces(n + b, samples, false))
        return n;
    const bool otherHasPictures = other.m_nPictures > 0 && !other.m_pPictures.empty();
    Rows rows(*this);
    std::vector<float> row(static_cast<size_t>(m_nStride));
    for (int h = 0; h < b; ++h) {
        const int r = n + h;
        // Samples beyond the other's count are cleared rather than left over.
        std::fill(row.begin(), row.end(), 0.0f);
        if (!ReadOther(other, h, row.data(), f) || !rows.Write(r, row.data())) {
            // The unfilled rows are cut off again, so the profile ends with the last trace that
            // was copied whole.
            AllocTraces(r, samples, false);
            UpdateRange();
            return r;
        }
        reached = r + 1;
        const F4TraceHeader& src = other.m_pTraceHeaders[size_t(h)];
        F4TraceHeader& dst = m_pTraceHeaders[size_t(r)];
        dst = F4TraceHeader{};
        dst.nChannel = src.nChannel;
        dst.ftTime = src.ftTime;
        dst.nX = src.nX;
        dst.nY = src.nY;
        dst.nHeight = src.nHeight;
        dst.nPosition = int32_t(int64_t(src.nPosition) + p0);
        // The unsigned comparison catches negative values too: with 512 samples both 600 and -1
        // become 511.
        dst.nMarkValue = uint32_t(src.nMarkValue) > uint32_t(samples - 1) ? samples - 1 : src.nMarkValue;
        dst.nMarkId = src.nMarkId;
        // Ids from 2 up name a record in the source profile's own mark list, so they must be
        // translated. Ids 0 and 1 are taken over as they are.
        if (src.nMarkId >= 2) {
            const int k = other.FindMark(src.nMarkId);
            uint32_t id = 1; // a mark whose record is gone stays a plain mark
            if (k >= 0) {
                // Copied out first: other may be this profile, whose marks may grow.
                const F4MarkRecord mark = other.m_pMarks[size_t(k)];
                // Records are matched by text alone, so an existing one is reused even if its
                // dwValue differs.
                const auto same = std::find_if(m_pMarks.begin(), m_pMarks.end(), [&](const F4MarkRecord& m) {
                    return std::strncmp(m.szText, mark.szText, sizeof m.szText) == 0;
                });
                if (same != m_pMarks.end()) {
                    id = same->nId;
                } else {
                    // The next id by count, unless a record already has it.
                    uint32_t next = uint32_t(m_header.nMarks) + 2;
                    // With records 2, 3 and 5 the count gives 3 + 2 = 5, which is taken, so the
                    // search goes past the highest id and yields 6.
                    if (FindMark(next) >= 0)
                        for (const F4MarkRecord& m : m_pMarks)
                            next = std::max(next, m.nId + 1);
                    id = SetMark(next, MarkText(mark), mark.dwValue) ? next : 1;
                }
            }
            dst.nMarkId = id;
        }
        const uint32_t pictureId = src.nPictureId;
        // Picture ids belong to the profile that holds the picture, so the source id is not
        // carried over; the image itself is added for trace r.
        dst.nPictureId = 0;
        if (otherHasPictures && pictureId != 0) {
            if (auto image = other.GetPicture(pictureId))
                AddPicture(image.get(), r);
        }
    }
    UpdateRange();
    return m_header.nTraces;
}

// Both ends are included and at least two traces are needed: 3 to 6 averages 4. Sums are finished
// before the profile grows, so a failed read leaves the trace count as it was.
bool CF4Profile::AppendMeanTrace(int first, int last) {
    TouchOnExit touch{*this};
    const int n = m_header.nTraces;
    if (first >= last || first < 0 || last >= n || !BeginReshape(*this))
        return false;
    const int samples = m_header.nSamples;
    std::vector<double> sum(static_cast<size_t>(samples), 0.0);
    Rows rows(*this);
    std::vector<float> row(static_cast<size_t>(m_nStride));
    for (int t = first; t <= last; ++t) {
        if (!rows.Read(t, row.data()))
            return false;
        for (int j = 0; j < samples; ++j)
            sum[size_t(j)] += row[size_t(j)];
    }
    const int32_t pos = m_pTraceHeaders[size_t(n - 1)].nPosition;
    if (!AllocTraces(n + 1, samples, false))
        return false;
    // The buffer still holds the last trace read, and its values beyond the sample count must not
    // reach the new row.
    std::fill(row.begin(), row.end(), 0.0f);
    for (int j = 0; j < samples; ++j)
        row[size_t(j)] = float(sum[size_t(j)] / double(last - first + 1));
    Rows grown(*this);
    if (!grown.Write(n, row.data()))
        return false;
    m_pTraceHeaders[size_t(n)] = F4TraceHeader{};
    m_pTraceHeaders[size_t(n)].nPosition = int32_t(int64_t(pos) + 1);
    return true;
}

bool CF4Profile::SubtractProfile(const CF4Profile& other) {
    bool ok = false;
    return ReportFaults([&] { ok = SubtractTraces(other); }) && ok;
}

// Reduces this profile to the other's extent where that is smaller, then subtracts sample by
// sample. The cut is lasting: 200 traces minus 150 leaves 150.
bool CF4Profile::SubtractTraces(const CF4Profile& other) {
    TouchOnExit touch{*this};
    const int ot = other.m_header.nTraces, os = other.m_header.nSamples;
    if (ot < 2 || os < 2)
        return false;
    if (ot < m_header.nTraces && !CropRight(ot))
        return false;
    // CropBelow takes the last sample to keep, hence os - 1, whereas CropRight takes a count.
    if (os < m_header.nSamples && !CropBelow(os - 1))
        return false;
    if (!BeginReshape(*this))
        return false;
    const int traces = m_header.nTraces, samples = m_header.nSamples;
    if (!m_bInFile && !other.m_bInFile) {
        float* block = SampleBlock();
        const float* src = other.SampleBlock();
        // The two profiles may have different strides, so each row start is computed with its own.
        const size_t s1 = size_t(m_nStride), s2 = size_t(other.m_nStride);
#pragma omp parallel for if (traces > 16)
        for (int t = 0; t < traces; ++t) {
            float* x = block + size_t(t) * s1;
            const float* y = src + size_t(t) * s2;
            for (int j = 0; j < samples; ++j)
                x[j] -= y[j];
        }
        return true;
    }
    Rows rows(*this);
    std::vector<float> x(static_cast<size_t>(m_nStride)), y(static_cast<size_t>(samples));
    for (int t = 0; t < traces; ++t) {
        // A failure here ends the loop with the earlier traces already subtracted.
        if (!rows.Read(t, x.data()) || !ReadOther(other, t, y.data(), samples))
            return false;
        for (int j = 0; j < samples; ++j)
            x[size_t(j)] -= y[size_t(j)];
        if (!rows.Write(t, x.data()))
            return false;
    }
    return true;
}

} // namespace dlv
