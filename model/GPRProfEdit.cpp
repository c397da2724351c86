/*
 * Reverses, cuts, extends and repairs the run of traces in place, keeping the header in step.
 * Arguments are checked before anything changes, so a refused request leaves the profile
 * untouched. After that the cache is flushed, traces pass through buffers one stride long, and
 * Allocate sets the new size where it changes. Apart from Reverse, which keeps the same values,
 * the amplitude range is then updated. Copies that shrink the profile run front to back and the
 * one that grows it runs back to front, so no trace is overwritten before it is read.
 */
#include "GPRProf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dlv {

bool CGPRProf::Reverse() {
    const int count = m_nTraces;
    if (count < 2)
        return false;
    FlushCache();
    std::vector<short> a(static_cast<size_t>(m_nStride)), b(static_cast<size_t>(m_nStride));
    for (int s = 0; s < count / 2; ++s) {
        GetTrace(s, a.data());
        GetTrace(count - 1 - s, b.data());
        PutTrace(s, b.data());
        PutTrace(count - 1 - s, a.data());
    }
    uint16_t* marks = m_header.Marks;
    int last = -1;
    for (int i = 0; i < 30; ++i)
        if (marks[i] != 0) {
            // Marks are 1-based, so trace m becomes count - m + 1: with 100 traces, marks 10 and
            // 40 become 91 and 61.
            marks[i] = uint16_t(count - marks[i] + 1);
            last = i;
        }
    // Mirroring left the marks descending; reversing the used part restores ascending order and
    // keeps the unused zeros behind it. Without marks, last is -1 and the range is empty.
    std::reverse(marks, marks + last + 1);
    return true;
}

bool CGPRProf::CropBelow(int sample) {
    const int ns = m_header.NSample;
    // sample is the last index kept, so a cut at the final sample would remove nothing and is
    // refused.
    if (sample < 1 || sample >= ns - 1)
        return false;
    FlushCache();
    // The channel word needs a place behind the samples: sample 254 leaves 255 samples plus that
    // word, which exactly fills 256 words.
    const int newStride = sample < 255 ? 256 : 512;
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    if (newStride < m_nStride) {
        // Traces move to the shorter stride front to back: each lands at or
        // before where it was read, never over a trace still to be read.
        for (int t = 0; t < m_nTraces; ++t) {
            ReadTrace(buf.data(), t, m_nStride);
            buf[size_t(sample + 1)] = buf[size_t(ns)];
            WriteTrace(buf.data(), t, newStride);
        }
        // TimeRange spans the whole stride, so it halves with it: 200 ns over 512 words becomes
        // 100 ns over 256, and the time per sample stays the same.
        m_header.TimeRange = int16_t(m_header.TimeRange * 256 / 512);
        Allocate(m_nTraces, sample + 1);
    } else {
        for (int t = 0; t < m_nTraces; ++t) {
            GetTrace(t, buf.data());
            buf[size_t(sample + 1)] = buf[size_t(ns)];
            PutTrace(t, buf.data());
        }
        m_header.NSample = int16_t(sample + 1);
    }
    BuildDepthTable();
    UpdateAmplitudeRange();
    return true;
}

bool CGPRProf::CropAbove(int sample) {
    const int ns = m_header.NSample;
    if (sample <= 0 || sample >= ns - 1)
        return false;
    FlushCache();
    GprProfHeader& h = m_header;
    if (h.ShiftActive != 0) {
        h.Shift = int16_t(h.Shift + sample);
    } else {
        if (h.FirstArrivalState == 0)
            FindDirectWave();
        // With the first arrival at 40, a cut of 15 moves it to 25. A cut of 60 removes it, and
        // the 20 samples lost below it are recorded as an active shift.
        if (sample < h.FirstArrival) {
            h.FirstArrival = int16_t(h.FirstArrival - sample);
        } else {
            h.Shift = int16_t(sample - h.FirstArrival);
            h.ShiftActive = 1;
        }
    }
    const int d = ns - sample;
    const int oldStride = m_nStride;
    const int newStride = d < 255 ? 256 : 512;
    std::vector<short> buf(static_cast<size_t>(oldStride));
    for (int t = 0; t < m_nTraces; ++t) {
        ReadTrace(buf.data(), t, oldStride);
        // Moves d samples and the channel word behind them, hence d + 1 words. The two ranges can
        // overlap, which memmove permits.
        std::memmove(buf.data(), buf.data() + sample, size_t(d + 1) * sizeof(short));
        WriteTrace(buf.data(), t, newStride);
    }
    if (newStride != oldStride)
        h.TimeRange = int16_t(h.TimeRange * newStride / oldStride);
    Allocate(m_nTraces, d);
    UpdateAmplitudeRange();
    if (h.FirstArrivalState == 0)
        h.FirstArrival = int16_t(std::max(h.FirstArrival - sample, 0));
    BuildDepthTable();
    m_bGainCurrent = false;
    if (h.Kraz == 0)
        SetGain(0, 0);
    return true;
}

bool CGPRProf::CropLeft(int trace) {
    const int count = m_nTraces;
    // trace becomes the new first trace, and at least two traces must remain.
    if (trace <= 0 || trace >= count - 1)
        return false;
    FlushCache();
    m_header.StartPos += trace * m_header.Ddx;
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    for (int t = trace; t < count; ++t) {
        ReadTrace(buf.data(), t);
        WriteTrace(buf.data(), t - trace);
    }
    Allocate(count - trace, m_header.NSample);
    UpdateAmplitudeRange();
    uint16_t* marks = m_header.Marks;
    int n = 0;
    while (n < 30 && marks[n] != 0)
        ++n;
    int kept = 0;
    // Marks are 1-based and trace is 0-based, so mark trace + 1 is the first survivor and becomes
    // 1. Survivors close up in order and the freed places return to 0, the value for unused.
    for (int i = 0; i < n; ++i)
        if (marks[i] > trace)
            marks[kept++] = uint16_t(marks[i] - trace);
    for (int i = kept; i < n; ++i)
        marks[i] = 0;
    return true;
}

bool CGPRProf::CropRight(int trace) {
    if (trace <= 0 || trace >= m_nTraces)
        return false;
    FlushCache();
    Allocate(trace, m_header.NSample);
    UpdateAmplitudeRange();
    return true;
}

bool CGPRProf::DeleteTrace(int trace) {
    const int count = m_nTraces;
    if (trace < 0 || trace >= count)
        return false;
    // The last trace needs no copying. For a profile of one trace this calls CropRight(0), which
    // refuses, so the only trace cannot be deleted.
    if (trace == count - 1)
        return CropRight(count - 1);
    FlushCache();
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    for (int t = trace + 1; t < count; ++t) {
        ReadTrace(buf.data(), t);
        WriteTrace(buf.data(), t - 1);
    }
    Allocate(count - 1, m_header.NSample);
    UpdateAmplitudeRange();
    return true;
}

bool CGPRProf::DuplicateTrace(int trace) {
    const int count = m_nTraces;
    if (trace < 0 || trace >= count)
        return false;
    FlushCache();
    const GprProfHeader keep = m_header;
    if (!Allocate(count + 1, m_header.NSample)) {
        // A failed resize leaves the block or the file as it was: keep the profile.
        m_header = keep;
        m_nTraces = count;
        return false;
    }
    std::vector<short> buf(static_cast<size_t>(m_nStride));
    // The loop includes trace itself, which therefore ends up at both trace and trace + 1.
    for (int t = count - 1; t >= trace; --t) {
        ReadTrace(buf.data(), t);
        WriteTrace(buf.data(), t + 1);
    }
    UpdateAmplitudeRange();
    return true;
}

bool CGPRProf::InterpolateTrace(int trace) {
    const int count = m_nTraces;
    if (trace < 0 || trace >= count)
        return false;
    if (count < 2)
        return true;
    FlushCache();
    std::vector<short> a(static_cast<size_t>(m_nStride)), b(static_cast<size_t>(m_nStride));
    // An end trace has one neighbour and takes a full copy of it, channel word included.
    if (trace == 0 || trace == count - 1) {
        GetTrace(trace == 0 ? 1 : count - 2, a.data());
        PutTrace(trace, a.data());
    } else {
        GetTrace(trace - 1, a.data());
        GetTrace(trace + 1, b.data());
        // The sum is formed in int, so two 16-bit values cannot overflow it; halves are cut toward
        // zero. Only the samples are averaged, so the channel word comes from trace - 1.
        for (int j = 0; j < m_header.NSample; ++j)
            a[size_t(j)] = short((int(a[size_t(j)]) + b[size_t(j)]) / 2);
        PutTrace(trace, a.data());
    }
    UpdateAmplitudeRange();
    return true;
}

} // namespace dlv
