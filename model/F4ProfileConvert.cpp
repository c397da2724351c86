/*
 * Moves profile header values to and from the settings, and fills a profile from a CGPRProf
 * object. Loading and saving the defaults share one settings section and its key names, so a key
 * changed in one must change in the other. The conversion allocates the traces first, then copies
 * samples, tables and header fields over what the allocation left, translates the state fields
 * into flag bits, and last drops the stores and pictures that belonged to the former content.
 */
#include "F4Profile.h"

#include "AppOptions.h"
#include "Codepage.h"
#include "GPRProf.h"
#include "Settings.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace dlv {
namespace {

constexpr const char* kSection = "Header Init";
// Operator name written into new profiles when the settings give none.
constexpr const char* kDefaultOperatorF4ProfileConvert = "Оператор";
// "АБ" in the ANSI code page: comments that start with it name the antenna.
constexpr char kAntennaPrefix[] = "\xC0\xC1";

// Cuts the text to size - 1 characters and fills the rest with zeros, so the field stays
// terminated: a field of 8 takes 7 characters. The size must be at least 1, since size - 1 would
// wrap at 0.
void CopyText(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src, std::min(std::strlen(src), size - 1));
}

} // namespace

void CF4Profile::LoadHeaderDefaults() {
    F4ProfileHeader& h = m_header;
    h.nWhitePercent = GetProfileInt(kSection, "WhiteProcent", 30);
    h.nBlackPercent = GetProfileInt(kSection, "BlackProcent", 80);
    h.nShiftPercent = GetProfileInt(kSection, "ShiftProcent", 0);
    h.nAmpWinSize = GetProfileInt(kSection, "AmpWinSize", 25);
    h.nAmpWinSizeHor = GetProfileInt(kSection, "AmpWinSizeHor", 1);
    h.nAntennaBase = GetProfileInt(kSection, "La", 215);
    // The key holds ten times epsilon, so the default 40 means 4.0.
    h.fEpsilon = float(GetProfileInt(kSection, "Er10", 40) * 0.1);
    h.nStepX = GetProfileInt(kSection, "Ddx", 5);
    // Saving stores the real trace count, so the cap matters: after a profile of 5000 traces the
    // defaults allocate 100.
    const int traces = std::min(GetProfileInt(kSection, "NRel", 64), 100);
    // The gain and depth tables hold no more samples than this.
    const int samples = std::clamp(GetProfileInt(kSection, "NSample", 255), 1, kMaxTraceSamples);
    AllocTraces(traces, samples, true);
    SetGain(0, float(GetProfileInt(kSection, "Kraz", 1)));
    ToAnsiField(GetProfileString(kSection, "Operator", kDefaultOperatorF4ProfileConvert), h.szOperator, sizeof h.szOperator);
    m_bSplitChannels = GetProfileInt(kSection, "SplitMultiChanal", 0) != 0;
}

void CF4Profile::SaveHeaderDefaults() {
    const F4ProfileHeader& h = m_header;
    WriteProfileInt(kSection, "Inversion", (h.dwFlags & F4F_INVERSION) ? 2 : 0);
    // A spectrum leaves these three keys alone, so its percentages do not replace those stored
    // from ordinary profiles.
    if (!(h.dwFlags & F4F_SPECTRA)) {
        WriteProfileInt(kSection, "WhiteProcent", h.nWhitePercent);
        WriteProfileInt(kSection, "BlackProcent", h.nBlackPercent);
        WriteProfileInt(kSection, "ShiftProcent", h.nShiftPercent);
    }
    WriteProfileInt(kSection, "AmpWinSize", h.nAmpWinSize);
    // A window as wide as the profile is stored as INT_MAX, so it is not tied to this trace count:
    // with 200 traces, 200 becomes INT_MAX while 50 stays 50.
    WriteProfileInt(kSection, "AmpWinSizeHor", h.nAmpWinSizeHor == h.nTraces ? INT_MAX : h.nAmpWinSizeHor);
    WriteProfileInt(kSection, "NRel", h.nTraces);
    WriteProfileInt(kSection, "NSample", h.nSamples);
    WriteProfileInt(kSection, "La", h.nAntennaBase);
    WriteProfileInt(kSection, "Kraz", int(h.fGain));
    // The settings key holds what the parameter dialog's spin can show.
    WriteProfileInt(kSection, "Er10", Epsilon10(h.fEpsilon, 1, 5000));
    WriteProfileInt(kSection, "Ddx", h.nStepX);
    WriteProfileString(kSection, "Operator", FromAnsiField(h.szOperator, sizeof h.szOperator));
    WriteProfileInt(kSection, "SplitMultiChanal", m_bSplitChannels ? 1 : 0);
}

bool CF4Profile::LoadFromGprProf(CGPRProf& old) {
    const int traces = old.GetTraceCount();
    const int samples = old.GetSampleCount();
    if (!AllocTraces(traces, samples, true))
        return false;
    const GprProfHeader& oh = old.m_header;
    std::fill(m_pTraceHeaders.begin(), m_pTraceHeaders.end(), F4TraceHeader{});
    m_pMarks.clear();
    m_header.nMarks = 0;

    // One buffer of full stride length serves all traces; the part past the sample count stays 0.
    std::vector<float> row(static_cast<size_t>(m_nStride), 0.0f);
    for (int t = 0; t < traces; ++t) {
        for (int j = 0; j < samples; ++j)
            row[size_t(j)] = float(old.GetSample(t, j));
        WriteTrace(row.data(), t);
        m_pTraceHeaders[size_t(t)].nPosition = oh.Ddx * t;
    }
    // The traces were just rewritten, so the cached one is dropped and marked unchanged; otherwise
    // old samples could be served or written back over the new ones.
    m_nCachedTrace = -1;
    m_bCacheDirty = false;

    std::memcpy(m_palette16, old.m_palette16, sizeof old.m_palette16);
    std::memcpy(m_palette, old.m_palette, sizeof old.m_palette);
    for (int i = 0; i < 512; ++i) {
        m_depth[i] = float(old.m_depth[i]);
        m_gain[i] = old.m_gain[i];
    }
    m_fDisplayMin = float(old.m_nMin);
    m_fDisplayMax = float(old.m_nMax);
    m_strColorTable = old.m_strColorTable;
    m_bNormalize = old.m_bNormalize;
    m_bSignedData = old.m_bSigned;
    m_bSplitChannels = old.m_bSplitChannels;
    m_bPalette555 = old.m_bPalette555;

    F4ProfileHeader& h = m_header;
    h.nAmpWinSize = old.m_nAmpWin;
    h.nAmpWinSizeHor = old.m_nAmpWinHor;
    h.fThreshold = float(old.m_nThreshold);
    h.nBlackPercent = old.m_nBlack;
    h.nWhitePercent = old.m_nWhite;
    h.nShiftPercent = 0;
    h.nProfileNumber = oh.Word1;
    // A source stride of 256 halves the time range, 100 becoming 50; with other strides it is
    // taken as it is.
    h.nTimeRange = old.m_nStride == 256 ? oh.TimeRange / 2 : oh.TimeRange;
    h.fEpsilon = float(oh.Er10 * 0.1);
    h.nStepX = oh.Ddx;
    h.nAntennaBase = oh.La;
    h.nFirstArrival = oh.FirstArrival;
    h.nCutSamples = oh.Shift;
    // Going through uint32_t keeps a 32-bit start with its top bit set positive instead of
    // sign-extending it.
    h.llStartCoordinate = int64_t(uint32_t(oh.StartPos));
    h.fGain = float(oh.Kraz);
    h.nOrigin = -3;

    // Only the bits that the source decides are cleared here; the others keep what the allocation
    // left.
    uint32_t flags = h.dwFlags & ~uint32_t(F4F_SPECTRA | F4F_INVERSION | F4F_FIRST_ARRIVAL_GIVEN |
                                           F4F_FIRST_ARRIVAL_DONE | F4F_IGNORE_FIRST_ARRIVAL | F4F_APERTURE_DONE);
    if (old.m_bSpectrum)
        flags |= F4F_SPECTRA;
    if (old.m_nInversion < 0)
        flags |= F4F_INVERSION;
    if (oh.FirstArrivalState == 2)
        flags |= F4F_FIRST_ARRIVAL_GIVEN;
    else if (oh.FirstArrivalState == 1)
        flags |= F4F_FIRST_ARRIVAL_DONE;
    if (oh.ShiftActive)
        flags |= F4F_IGNORE_FIRST_ARRIVAL;
    // With this flag set SyntheticAperture() returns at once, so the summation is not applied a
    // second time.
    if (oh.Migrated)
        flags |= F4F_APERTURE_DONE;
    h.dwFlags = flags;

    CopyText(h.szOperator, sizeof h.szOperator, oh.Operator);
    CopyText(h.szObject, sizeof h.szObject, oh.Object);
    CopyText(h.szComment1, sizeof h.szComment1, oh.Desc1);
    CopyText(h.szComment2, sizeof h.szComment2, oh.Desc2);
    CopyText(h.szComment3, sizeof h.szComment3, oh.Desc3);
    // The whole first comment is copied as the antenna name, and it also stays in szComment1.
    if (std::strncmp(oh.Desc1, kAntennaPrefix, 2) == 0)
        CopyText(h.szAntenna, sizeof h.szAntenna, oh.Desc1);
    h.nScanMode = 3;
    FileTime created = 0;
    if (ParseHeaderDate(&created, oh.Date))
        h.ftCreated = Split(created);
    // Entries of 0 or beyond the last trace are skipped, which keeps the index in range. Marks
    // live on only as nMarkId in the trace headers, as m_pMarks was emptied above.
    for (uint16_t m : oh.Marks)
        if (m != 0 && m < traces)
            m_pTraceHeaders[m].nMarkId = 1;

    FreeTraceStores();
    // The trace headers were cleared, so every height is 0.
    m_nHeightMin = traces > 0 ? 0 : 2147483646;
    // Without traces the minimum lies above the maximum, which forms an empty range.
    m_nHeightMax = traces > 0 ? 0 : -2147483647;
    FreePictures();
    TouchModified();
    return true;
}

} // namespace dlv
