/*
 * Moves a profile in from SEG-Y and out to it. Import checks the sample limit, sizes the storage,
 * copies the samples and then derives header values from the file's figures. Export settles the
 * descriptive text and the sample interval first, because creating the file needs both, and then
 * fills in the samples. Both take the same fork: a block in memory is walked by parallel threads,
 * while a profile kept in a file passes through one row buffer, trace by trace.
 */
#include "F4Profile.h"

#include "Codepage.h"
#include "FileSEGY.h"
#include "MessageSink.h"
#include "NumText.h"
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
constexpr unsigned IDS_SEGY_TOO_MANY_SAMPLES = 64104;

std::string LocalTimeText(std::time_t t) {
    std::tm tm{};
    // The reentrant form fills our own structure, so threads do not share a static result.
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, LoadString(IDS_SEGY_TIME).c_str(), &tm);
    return buf;
}

} // namespace

bool CF4Profile::ImportSegy(const CFileSEGY& file) {
    // Cutting traces short would give a profile of another depth without a word.
    if (file.m_nSamples > kMaxTraceSamples) {
        const std::string name = file.m_strPath.empty() ? std::string("SEG-Y") : file.m_strPath;
        ShowMessage(StrFormat(LoadString(IDS_SEGY_TOO_MANY_SAMPLES).c_str(), name.c_str(), file.m_nSamples,
                              kMaxTraceSamples));
        return false;
    }
    const int samples = file.m_nSamples;
    // Surplus traces are left out: with a limit of 10000, a file of 12000 gives its first 10000.
    const int traces = std::min(file.m_nTraces, m_nMaxTraces);
    if (samples <= 0 || traces <= 0)
        return false;
    // This also sets m_nStride, which the copy and the time range below read.
    if (!AllocTraces(traces, samples, true))
        return false;
    // Besides the samples this drops old marks, which AllocTraces leaves alone.
    ClearData();
    if (!m_bInFile) {
        float* block = SampleBlock();
        const int stride = m_nStride;
#pragma omp parallel for schedule(static)
        // Each thread writes whole rows of its own, so no lock is needed.
        for (int t = 0; t < traces; ++t)
            for (int j = 0; j < samples; ++j)
                block[size_t(t) * stride + j] = float(file.GetSample(t, j));
    } else {
        std::vector<float> row(size_t(samples), 0.0f);
        for (int t = 0; t < traces; ++t) {
            for (int j = 0; j < samples; ++j)
                row[size_t(j)] = float(file.GetSample(t, j));
            StoreTrace(row.data(), samples, t);
        }
    }
    SetGain(0, 1.0f);
    // The range spans the whole stride, not just the samples, and is rounded up: interval 100 with
    // stride 512 gives (51200 + 999) / 1000 = 52.
    m_header.nTimeRange = (file.SampleInterval() * m_nStride + 999) / 1000;
    m_header.nAntennaBase = SaturateToInt(file.Offset() * 10.0);
    // Widened before abs, since the lowest int has no positive counterpart. The sign is dropped:
    // -250 gives 250, 0 gives 1.
    m_header.nStepX = int(std::clamp(std::abs(int64_t(file.m_nTraceStep)), int64_t(1), int64_t(10000)));
    CalcDepthScale();
    UpdateRange();
    LoadColorTable();
    m_header.nOrigin = -4;
    m_bLevelData = false;
    TouchModified();
    return true;
}

bool CF4Profile::ExportSegy(CFileSEGY& file, const std::string& source) {
    const std::string now = LocalTimeText(std::time(nullptr));
    const std::string scanned =
        LocalTimeText(std::chrono::system_clock::to_time_t(FromFileTime(Join(m_header.ftCreated))));
    auto field = [](const char* f) { return FromAnsiField(f, 40); };
    // The arguments must keep the order and types of the placeholders in the string resource.
    const std::string text =
        StrFormat(LoadString(IDS_SEGY_TEXT).c_str(), source.c_str(), now.c_str(), scanned.c_str(),
                  field(m_header.szOperator).c_str(), field(m_header.szObject).c_str(),
                  field(m_header.szComment1).c_str(), field(m_header.szComment2).c_str(),
                  field(m_header.szComment3).c_str(), m_header.nTraces, m_header.nSamples, m_header.nTimeRange,
                  m_header.nStepX, m_header.nAntennaBase, double(m_header.fEpsilon));
    // The field is 16 bits: a longer interval is held at its largest value, not wrapped.
    const int interval = int(std::clamp<uint64_t>(uint64_t(uint32_t(m_header.nTimeRange)) * 1000u / uint64_t(m_nStride), 1, 65535));
    if (!file.Create(m_header.nTraces, m_header.nSamples, interval, m_header.nAntennaBase, m_header.nStepX,
                     CFileSEGY::IbmFloat, text))
        return false;
    const int traces = m_header.nTraces, samples = m_header.nSamples;
    if (!m_bInFile) {
        const float* block = SampleBlock();
        const int stride = m_nStride;
#pragma omp parallel for schedule(static)
        for (int t = 0; t < traces; ++t)
            for (int j = 0; j < samples; ++j)
                file.SetSample(t, j, block[size_t(t) * stride + j]);
    } else {
        // ReadTrace delivers a full stride, so the buffer is longer than the samples written from
        // it.
        std::vector<float> row(static_cast<size_t>(m_nStride));
        for (int t = 0; t < traces; ++t) {
            ReadTrace(row.data(), t);
            for (int j = 0; j < samples; ++j)
                file.SetSample(t, j, row[size_t(j)]);
        }
    }
    return true;
}

} // namespace dlv
