/*
 * Builds, resets and deep-copies a profile, and keeps its marks, pictures and palette in step with
 * their counts. Construct chooses the storage, lets Reset fill the header from the settings and
 * then allocates a single trace. CopyFrom sizes the storage first, moves the samples by a route
 * that depends on whether each side is in memory or in a temporary file, and then takes over the
 * rest. The one-trace cache is shared by these file routes, so it is flushed before and
 * invalidated after them.
 */
#include "F4Profile.h"

#include "ParallelTeam.h"

#include "AppOptions.h"
#include "Bzip2Stream.h"
#include "Codepage.h"
#include "FileTime.h"
#include "NumText.h"
#include "Palette.h"
#include "Settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dlv {
namespace {

// Operator name written into new profiles when the settings give none.
constexpr const char* kDefaultOperator = "Оператор";
constexpr const char* kDefaultColor = "DefaultColor";

} // namespace

CF4Profile::CF4Profile() { Construct(AppOptions::Instance().dataOnDisk.load()); }

CF4Profile::CF4Profile(bool inFile) { Construct(inFile); }

// Construct has to come first: CopyFrom works on storage and members that are already set up.
CF4Profile::CF4Profile(const CF4Profile& other) {
    Construct(other.m_bInFile);
    CopyFrom(other);
}

void CF4Profile::Construct(bool inFile) {
    m_bNormalize = true;
    m_bInFile = inFile;
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(m_cache, 0, sizeof m_cache);
    if (m_bInFile && !OpenTempFile())
        m_bInFile = false; // the user was told; the profile still works in memory
    Reset();
    AllocTraces(1, 1, true);
}

// Every profile that goes, temporary copies included, stores its colour table and threshold, and
// the next Reset reads them back. The threshold loses its fraction on the way.
CF4Profile::~CF4Profile() {
    WriteProfileString("ProfSection", "ColorTableFile", m_strColorTable);
    WriteProfileInt("ProfSection", "TzaThreshold", SaturateToInt(m_header.fThreshold));
    CloseTempFile();
    std::free(m_pSamples);
    m_pSamples = nullptr;
    FreeTraceStores();
}

// Describes a profile of one trace with one sample but does not size the sample block; Construct
// calls AllocTraces right after it for that.
void CF4Profile::Reset() {
    m_bAutoGainRefresh = false;
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(m_gain, 0, sizeof m_gain);
    std::memset(m_depth, 0, sizeof m_depth);
    std::memset(m_palette, 0, sizeof m_palette);
    std::memset(m_palette16, 0, sizeof m_palette16);
    m_header.nTraces = 1;
    m_header.nSamples = 1;
    m_nStride = 256;

    m_header.fThreshold = float(GetProfileInt("ProfSection", "TzaThreshold", 2000));
    m_strColorTable = GetProfileString("ProfSection", "ColorTableFile", kDefaultColor);

    m_header.nWhitePercent = GetProfileInt("Header Init", "WhiteProcent", 100);
    m_header.nBlackPercent = GetProfileInt("Header Init", "BlackProcent", 100);
    m_header.nShiftPercent = GetProfileInt("Header Init", "ShiftProcent", 0);
    m_header.nAmpWinSize = GetProfileInt("Header Init", "AmpWinSize", 25);
    int hor = GetProfileInt("Header Init", "AmpWinSizeHor", 1);
    m_header.nAmpWinSizeHor = hor > 1 ? m_header.nTraces : hor;
    WriteProfileInt("Header Init", "AmpWinSizeHor", INT_MAX);
    m_header.nAntennaBase = GetProfileInt("Header Init", "La", 215);
    // The setting is an integer ten times the permittivity: the default 40 gives 4.0.
    m_header.fEpsilon = float(GetProfileInt("Header Init", "Er10", 40) * 0.1);
    m_header.nStepX = GetProfileInt("Header Init", "Ddx", 5);
    int kraz = GetProfileInt("Header Init", "Kraz", 1);
    // A gain of 0 tells SetGain to keep the curve, and the curve was just zeroed above, so 0 is
    // replaced by 1.
    m_header.fGain = float(kraz == 0 ? 1 : kraz);
    ToAnsiField(GetProfileString("Header Init", "Operator", kDefaultOperator), m_header.szOperator,
                sizeof m_header.szOperator);

    m_header.nVersion = 2;
    m_header.dwMagic = kF4Magic;
    LoadColorTable();
    SetGain(0, m_header.fGain);
    m_fDisplayMin = m_fDisplayMax = 0;

    // Row k holds the cosine and sine of pi / 2^k, the step angle of a radix-2 stage whose halves
    // are 2^k points long: -1 and 0 for k = 0, 0 and 1 for k = 1, up to rounding. Twenty rows
    // cover the 2^20 points FFT allows.
    for (int k = 0; k < 20; ++k) {
        double a = M_PI / std::ldexp(1.0, k);
        m_twiddle[k][0] = std::cos(a);
        m_twiddle[k][1] = std::sin(a);
    }

    m_nCachedTrace = -1;
    m_bSplitChannels = GetProfileInt("Header Init", "SplitMultiChanal", 0) != 0;
    m_bSignedData = false;

    if (AppBzip2Stream().IsCompressed())
        m_header.dwFlags |= F4F_BZIP2;
    else
        m_header.dwFlags &= ~uint32_t(F4F_BZIP2);

    FreePictures();
    m_header.ftCreated = Split(FileTimeNow());
    m_nMaxTraces = EstimateMaxTraces(m_header.nSamples);
    FreeTraceStores();
    m_bLevelData = false;
}

// A false return can come after part of the copy is done: a failed sizing stops before the header
// is taken over, a failed trace store only after samples, marks and pictures are in place.
bool CF4Profile::CopyFrom(const CF4Profile& src, bool samples) {
    if (&src == this)
        return true;
    // Memory from memory is copied whole below: no clearing first.
    const bool inMemory = !m_bInFile && !src.m_bInFile;
    if (!AllocTraces(src.m_header.nTraces, src.m_header.nSamples, !inMemory))
        return false;
    m_header = src.m_header;

    const int traces = src.m_header.nTraces;
    // One stride serves both blocks, so the copy relies on equal sample counts having equal
    // strides.
    const size_t rowBytes = size_t(m_nStride) * sizeof(float);
    CF4Profile& s = const_cast<CF4Profile&>(src); // the source's cache may be refilled
    if (inMemory && !samples) {
        // the caller writes or exchanges the samples
    } else if (inMemory) {
        // By pieces on the team: one thread does not reach the memory's speed.
        constexpr size_t kPiece = size_t(4) << 20;
        const size_t bytes = rowBytes * size_t(traces);
        char* to = reinterpret_cast<char*>(m_pSamples);
        const char* from = reinterpret_cast<const char*>(s.m_pSamples);
        // The count is rounded up and the last piece takes what is left: 10 MiB go as 4, 4 and 2.
        // Pieces do not overlap, so the threads need no lock.
        TeamFor(int((bytes + kPiece - 1) / kPiece), [&](int k) {
            const size_t at = size_t(k) * kPiece;
            std::memcpy(to + at, from + at, std::min(kPiece, bytes - at));
        });
    } else if (s.m_bInFile) {
        // The newest values of one trace may exist only in the source's cache; they must reach its
        // temporary file before that is read.
        s.FlushCache();
        if (!m_bInFile) {
            s.SeekTransfer(m_pSamples, rowBytes * traces, 0, false);
        } else {
            for (int t = 0; t < traces; ++t) {
                // This profile's own cache serves as the row buffer between the two files.
                s.ReadTrace(m_cache, t);
                WriteTrace(m_cache, t);
            }
        }
        s.m_nCachedTrace = -1;
    } else {
        SeekTransfer(s.m_pSamples, rowBytes * traces, 0, true);
    }
    // The cache may now hold a row left from the loop above or from before the copy, so it must
    // count as empty, with nothing to write back.
    m_nCachedTrace = -1;
    m_bCacheDirty = false;

    m_pTraceHeaders = src.m_pTraceHeaders;
    m_pMarks = src.m_pMarks;
    // Taken from the vector and not from the copied header, so that count and records agree.
    m_header.nMarks = int(m_pMarks.size());

    std::memcpy(m_palette16, src.m_palette16, sizeof m_palette16);
    std::memcpy(m_palette, src.m_palette, sizeof m_palette);
    std::memcpy(m_depth, src.m_depth, sizeof m_depth);
    std::memcpy(m_gain, src.m_gain, sizeof m_gain);
    std::memcpy(m_twiddle, src.m_twiddle, sizeof m_twiddle);
    m_fDisplayMin = src.m_fDisplayMin;
    m_fDisplayMax = src.m_fDisplayMax;
    m_strColorTable = src.m_strColorTable;
    m_bNormalize = src.m_bNormalize;
    m_bSignedData = src.m_bSignedData;
    m_bSplitChannels = src.m_bSplitChannels;
    m_bPalette555 = src.m_bPalette555;
    m_nHeightMin = src.m_nHeightMin;
    m_nHeightMax = src.m_nHeightMax;
    m_nHorzWin = src.m_nHorzWin;
    m_nVertWin = src.m_nVertWin;

    // Only the used part of the blob is copied; spare bytes at its end stay behind.
    m_hPictures.assign(src.m_hPictures.begin(), src.m_hPictures.begin() + std::min(src.m_nPictureBytes, src.m_hPictures.size()));
    m_nPictureBytes = m_hPictures.size();
    m_pPictures = src.m_pPictures;
    m_nPictures = int(m_pPictures.size());

    FreeTraceStores();
    if (!src.m_ppStores.empty() && (src.m_header.dwFlags & F4F_MULTICHANNEL)) {
        for (const auto& st : src.m_ppStores) {
            auto copy = std::make_unique<CTraceStore>(0, st->SamplesPerTrace());
            if (!copy->CopyFrom(*st))
                return false;
            m_ppStores.push_back(std::move(copy));
        }
    }
    return true;
}

// Swaps the pointers with their allocated sizes and moves no samples. Headers, gain and display
// range stay with their profiles, so it suits a copy made by CopyFrom without samples.
bool CF4Profile::ExchangeSamples(CF4Profile& other) {
    if (m_bInFile || other.m_bInFile || !m_pSamples || !other.m_pSamples || m_nStride != other.m_nStride ||
        m_header.nTraces != other.m_header.nTraces)
        return false;
    std::swap(m_pSamples, other.m_pSamples);
    std::swap(m_nBlockBytes, other.m_nBlockBytes);
    return true;
}

int CF4Profile::FindMark(uint32_t id) const {
    for (size_t i = 0; i < m_pMarks.size(); ++i)
        if (m_pMarks[i].nId == id)
            return int(i);
    return -1;
}

// Ids 0 and 1 are refused. A known id has its text and value overwritten, a new one is appended.
bool CF4Profile::SetMark(uint32_t id, const std::string& text, uint32_t value) {
    if (id < 2)
        return false;
    int i = FindMark(id);
    if (i < 0) {
        F4MarkRecord rec{};
        rec.nId = id;
        m_pMarks.push_back(rec);
        i = int(m_pMarks.size()) - 1;
        m_header.nMarks = int(m_pMarks.size());
    }
    // The reference is taken only after the push_back, which may move the records.
    F4MarkRecord& r = m_pMarks[size_t(i)];
    ToAnsiField(text, r.szText, sizeof r.szText);
    r.dwValue = value;
    return true;
}

// A record holds no length: a picture runs to the next higher offset of any record, or to the end
// of the used bytes. With offsets 0, 500 and 1200 and 2000 bytes used, the second has 700 bytes
// and the third 800. Records need not be in offset order.
bool CF4Profile::GetPictureBytes(uint32_t id, size_t& offset, size_t& size) const {
    const size_t used = std::min(m_nPictureBytes, m_hPictures.size());
    for (size_t i = 0; i < m_pPictures.size(); ++i) {
        if (m_pPictures[i].nId != id)
            continue;
        size_t begin = m_pPictures[i].nOffset;
        size_t end = used;
        for (const F4PictureRecord& r : m_pPictures)
            if (r.nOffset > begin && r.nOffset < end)
                end = r.nOffset;
        if (begin >= end)
            return false;
        offset = begin;
        size = end - begin;
        return true;
    }
    return false;
}

// Traces are detached from the id even when no record has it. Returns the number of pictures left.
int CF4Profile::DeletePicture(uint32_t id) {
    for (F4TraceHeader& th : m_pTraceHeaders)
        if (th.nPictureId == id)
            th.nPictureId = 0;
    auto it = std::find_if(m_pPictures.begin(), m_pPictures.end(), [id](const F4PictureRecord& r) { return r.nId == id; });
    if (it == m_pPictures.end())
        return m_nPictures;
    const size_t used = std::min(m_nPictureBytes, m_hPictures.size());
    // An offset beyond the blob is held to its end, which makes the length 0, so no bytes are
    // removed.
    const size_t begin = std::min<size_t>(it->nOffset, used);
    size_t end = used;
    for (const F4PictureRecord& r : m_pPictures)
        if (r.nOffset > begin && r.nOffset < end)
            end = r.nOffset;
    const size_t len = end - begin;
    m_pPictures.erase(it);
    // Later pictures move down by the removed length: deleting 500..1200 turns offset 1200 into
    // 500. No offset can fall below begin, since end is at most the next higher one.
    for (F4PictureRecord& r : m_pPictures)
        if (r.nOffset > begin)
            r.nOffset -= uint32_t(len);
    m_hPictures.erase(m_hPictures.begin() + begin, m_hPictures.begin() + end);
    m_hPictures.resize(used - len);
    m_nPictureBytes = m_hPictures.size();
    m_nPictures = int(m_pPictures.size());
    return m_nPictures;
}

void CF4Profile::FreePictures() {
    m_pPictures.clear();
    m_hPictures.clear();
    m_hPictures.shrink_to_fit();
    m_nPictures = 0;
    m_nPictureBytes = 0;
}

void CF4Profile::TouchModified() {
    m_header.dwWriterStamp = AppOptions::Instance().writerStamp.load();
    m_header.ftModified = Split(FileTimeNow());
}

// The spectra flag wins when both flags are set.
int CF4Profile::GetDataMode() const {
    if (m_header.dwFlags & F4F_SPECTRA)
        return 1;
    if (m_header.dwFlags & F4F_DATA_KIND2)
        return 2;
    return 0;
}

void CF4Profile::SetPalette555(bool b555) {
    // Converts only on a real change, because entries already in the wanted format would be
    // misread by a second conversion.
    if (b555 != m_bPalette555)
        ConvertPalette16(m_palette16, b555);
    m_bPalette555 = b555;
}

void CF4Profile::MakePalette565() { dlv::MakePalette565(m_palette, m_palette16); }

// A table that cannot be loaded changes the name to the default, which the second test then picks
// up. A palette is thus set either way, the result is true, and the destructor stores the default
// name.
bool CF4Profile::LoadColorTable() {
    if (m_strColorTable != kDefaultColor && !LoadColorSetPalette(m_strColorTable, m_palette, m_palette16))
        m_strColorTable = kDefaultColor;
    if (m_strColorTable == kDefaultColor)
        MakeGreyPalette(m_palette, m_palette16);
    m_bPalette555 = false;
    return true;
}

} // namespace dlv
