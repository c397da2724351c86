// SEG-Y import and export of the older profile: 16-bit samples, sample
// interval in picoseconds, offset in centimetres.
#include "GPRProf.h"

#include "Codepage.h"
#include "FileSEGY.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace dlv {
namespace {

constexpr unsigned IDS_SEGY_TIME = 51550;
constexpr unsigned IDS_SEGY_TEXT = 51551;
// One less than the 512 entries that SetGain and BuildDepthTable fill.
constexpr int kMaxSegySamples = 511;
constexpr int kMaxSegyTraces = 65000;

} // namespace

bool CGPRProf::ImportSegy(const CFileSEGY& seg) {
    const int samples = std::min(seg.m_nSamples, kMaxSegySamples);
    const int traces = std::min(seg.m_nTraces, kMaxSegyTraces);
    if (!Allocate(traces, samples))
        return false;
    ClearTraces();
    // Sized after Allocate and by the stride, which must not be less than samples. Entries past
    // samples stay zero in every row.
    std::vector<short> row(static_cast<size_t>(m_nStride), 0);
    for (int t = 0; t < traces; ++t) {
        for (int s = 0; s < samples; ++s)
            row[size_t(s)] = seg.GetSampleInt16(t, s);
        if (!WriteTrace(row.data(), t))
            return false;
    }
    SetGain(m_header.Kraz, 0);
    // Picoseconds to nanoseconds, rounded up: 101 ps over 512 samples is 51712 ps and becomes 52.
    m_header.TimeRange = int16_t(std::min((seg.SampleInterval() * m_nStride + 999) / 1000, 32767));
    // 16-bit fields: the low bits, as the header has always stored them.
    m_header.La = int16_t(int64_t(seg.Offset()) * 10);
    // Widened before abs, because the most negative int has no positive counterpart. A missing
    // step becomes 1.
    m_header.Ddx = int16_t(seg.m_nTraceStep == 0 ? 1 : std::abs(int64_t(seg.m_nTraceStep)));
    // Needs TimeRange and La from the lines above, so it cannot move ahead of them.
    BuildDepthTable();
    UpdateAmplitudeRange();
    LoadColorTable();
    return true;
}

bool CGPRProf::ExportSegy(CFileSEGY& seg, const std::string& sourceName) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char when[64];
    std::strftime(when, sizeof when, LoadString(IDS_SEGY_TIME).c_str(), &tm);
    const GprProfHeader& h = m_header;
    const std::string text = StrFormat(
        LoadString(IDS_SEGY_TEXT).c_str(), sourceName.c_str(), when, AnsiToUtf8(h.Date).c_str(),
        AnsiToUtf8(h.Operator).c_str(), AnsiToUtf8(h.Object).c_str(), AnsiToUtf8(h.Desc1).c_str(),
        AnsiToUtf8(h.Desc2).c_str(), AnsiToUtf8(h.Desc3).c_str(), m_nTraces, int(h.NSample), int(h.TimeRange),
        int(h.Ddx), int(h.La), h.Er10 * 0.1);
    // Reverses the import conversion with truncation: 52 * 1000 / 512 gives back 101 ps. The
    // stride is the divisor here as it was the multiplier there, not NSample.
    if (!seg.Create(m_nTraces, h.NSample, h.TimeRange * 1000 / m_nStride, h.La, h.Ddx, CFileSEGY::Int16, text))
        return false;
    FlushCache();
    std::vector<short> row(static_cast<size_t>(m_nStride), 0);
    bool ok = true;
    for (int t = 0; t < m_nTraces && ok; ++t) {
        ReadTrace(row.data(), t);
        for (int s = 0; s < h.NSample; ++s)
            ok = seg.SetSampleInt16(t, s, row[size_t(s)]);
    }
    return ok;
}

} // namespace dlv
