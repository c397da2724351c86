// The profile document's imports and exports of other makers' files: SEG-Y
// and DZT here, the fixed-record and text formats in Delvora32DocImportRaw.cpp.
#include "Delvora32Doc.h"

#include "DocImportUtil.h"
#include "ForeignFormats.h"

#include "Codepage.h"
#include "DztFile.h"
#include "FileAsk.h"
#include "FileSEGY.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "ProfileTextImports.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "Vec.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace dlv {

// Moves profiles between the document and SEG-Y or DZT files. An import checks the source, fills a
// profile, then gives the document a new path, drops the undo steps and refreshes counts and
// display range. An export asks for a path, fills a file object from the profile and writes it
// out. The work runs inside GuardedImport, and the chosen folder is remembered as the start for a
// later export. RunPendingImport is the entry for new documents, running the format that
// s_pendingImport points at.
const ForeignFormat* CDelvora32Doc::s_pendingImport = nullptr;

namespace {

// Cuts the last n characters: "line.sgy" less 4 is "line". A string of n characters or fewer gives
// "".
std::string WithoutLast(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, s.size() - n) : std::string(); }

// Replaces NaN and infinity from file headers. std::clamp lets a NaN through, and converting one
// to int is undefined.
double FiniteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

constexpr unsigned IDS_DZT_REFUSED = 64340;
constexpr unsigned IDS_DZT_SHORT = 64341;
constexpr unsigned IDS_DZT_BITS = 64342;
constexpr unsigned IDS_DZT_CHANNELS = 64343;
constexpr unsigned IDS_DZT_NO_TRACE = 64344;
constexpr unsigned IDS_CUT_FILE = 64345;
constexpr unsigned IDS_SEGY_REFUSED = 64346;
constexpr unsigned IDS_SEGY_NO_TRACE = 64349;

constexpr int64_t kDztReadBytes = 1 << 20;

// Gives 0 for a file that cannot be examined as well as for an empty one.
int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// A 16-bit word of the file's first header, as the refusal names it.
int HeaderWord(const std::string& path, int offset) {
    // Zeroed first, so a file that does not open yields 0 as its header word.
    uint8_t h[kDztHeaderSize] = {};
    CFile f;
    if (f.Open(path, CFile::modeRead))
        f.ReadAt(0, h, sizeof h);
    return DztU16(h, offset);
}

// The kept samples of one scan, every q-th, as floats: 8- and 16-bit words
// are unsigned around their middle, 32-bit ones signed. A loop per width and
// one for q == 1, so that the common case runs as vector code.
template <class Word> [[gnu::always_inline]] inline void DecodeWords(const uint8_t* scan, int kept, int q, float* out) {
    static_assert(std::endian::native == std::endian::little, "DZT words are read as they lie in memory");
    // step is in bytes: with q = 3 and 16-bit words it is 6, so samples 0, 3, 6 and so on are
    // kept.
    auto decode = [&](size_t step) {
#pragma omp simd
        for (int i = 0; i < kept; ++i) {
            Word w;
            // memcpy because a scan may begin at an address that is not aligned for Word.
            std::memcpy(&w, scan + size_t(i) * step, sizeof(Word));
            // Examples: 8-bit 0, 128 and 255 become -128, 0 and 127; 16-bit 0 and 65535 become
            // -32768 and 32767; 32-bit 0xFFFFFFFF becomes -1. Large 32-bit values are rounded, as
            // a float holds 24 significant bits.
            if constexpr (sizeof(Word) == 1)
                out[i] = float(int(w) - 128);
            else if constexpr (sizeof(Word) == 2)
                out[i] = float(int(w) - 32768);
            else
                out[i] = float(int32_t(w));
        }
    };
    if (q == 1)
        decode(sizeof(Word));
    else
        decode(size_t(q) * sizeof(Word));
}

// Any width other than 8 or 16 is decoded as 32-bit words, so the caller must pass one of the
// three. scan must hold at least (kept - 1) * q + 1 words.
DLV_WIDE void DecodeScan(int bits, const uint8_t* scan, int kept, int q, float* out) {
    switch (bits) {
    case 8: DecodeWords<uint8_t>(scan, kept, q, out); break;
    case 16: DecodeWords<uint16_t>(scan, kept, q, out); break;
    default: DecodeWords<uint32_t>(scan, kept, q, out); break;
    }
}

} // namespace

bool CDelvora32Doc::RunPendingImport(bool* asked) {
    *asked = s_pendingImport != nullptr;
    // Both "nothing pending" and "import failed" return false; *asked tells them apart.
    return *asked && RunForeignImport(*this, *s_pendingImport);
}

void CDelvora32Doc::FinishImport(const std::string& path, const float* seen) {
    SetPathName(path);
    ResetUndo();
    RefreshCounts();
    // The gain is set before the range, because the extremes in seen were gathered under unit
    // gain.
    m_profile.SetGain(0, 1.0f);
    if (seen)
        m_profile.UpdateRangeSeen(seen[0], seen[1]);
    else
        m_profile.UpdateRange();
}

// ---- SEG-Y ----

bool CDelvora32Doc::ImportSegyFile(const std::string& path) {
    return GuardedImport([&] {
        CFileSEGY seg(path);
        // A file that yields no traces is refused like an unreadable one; when the reader left no
        // error text, the general "no trace" string explains it.
        if (!seg.SetBytesPerSample() || seg.m_nTraces == 0) {
            const std::string why = seg.m_strError.empty() ? LoadString(IDS_SEGY_NO_TRACE) : seg.m_strError;
            ShowMessage(StrFormat(LoadString(IDS_SEGY_REFUSED).c_str(), path.c_str(), why.c_str()), {},
                        MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        const bool ok = m_nLiveProfile ? m_profile.ImportSegy(seg) : m_oldProfile.ImportSegy(seg);
        if (ok) {
            ShowMessage(seg.GetTextHeader(), {}, MsgIcon::Information, MsgButtons::Ok);
            // The document moves to a .gpr path, so it no longer points at the SEG-Y source.
            SetPathName(WithoutLast(path, 4) + ".gpr");
            ResetUndo();
            RefreshCounts();
            // FinishImport works on m_profile alone, while this import may have filled the older
            // profile; hence the steps are spelled out here and gain and range are left to the
            // newer kind.
            if (m_nLiveProfile) {
                m_profile.SetGain(0, 1.0f);
                m_profile.UpdateRange();
            }
            // Cut short or damaged: the traces before the fault are here.
            if (!seg.m_strWarning.empty())
                ShowMessage(seg.m_strWarning, {}, MsgIcon::Warning, MsgButtons::Ok);
        }
        // The folder is remembered even when the import itself failed, but not when the file was
        // refused above.
        m_strSegyFolder = ChosenFolder(path);
        return ok;
    });
}

void CDelvora32Doc::OnExportSegy() {
    const std::string title = GetTitle().substr(0, 255);
    FileAsk ask;
    ask.save = true;
    ask.filter = LoadString(FindForeignFormat("segy")->filter);
    ask.defExt = "sgy";
    ask.folder = m_strSegyFolder;
    // The title less its extension: cutting four characters would leave
    // "line..sgy" for a ".gpr2" title.
    const std::string ext = Extension(title);
    ask.proposal = title.substr(0, title.size() - ext.size()) + ".sgy";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    GuardedImport([&] {
        CFileSEGY seg;
        // ExportSegy fills seg from the live profile first; the target path is not touched unless
        // that succeeds.
        const bool ok = m_nLiveProfile ? m_profile.ExportSegy(seg, title) : m_oldProfile.ExportSegy(seg, title);
        // Written beside the target and renamed, so a full disk leaves no half file.
        if (ok && !seg.Write(path))
            ShowMessage(FileErrorText(path, errno ? errno : EIO), {}, MsgIcon::Error, MsgButtons::Ok);
        m_strSegyFolder = ChosenFolder(path);
        return ok;
    });
}

// ---- DZT ----

// Why a file was not opened as DZT, as the message says it.
static std::string DztRefusal(const CDztFile& dzt, const std::string& path) {
    std::string why;
    // The size, bit count and channel count are read again from the file, so the message names
    // what the file holds. A missing errno is reported as EIO.
    switch (dzt.OpenResult()) {
    case CDztFile::kNoFile: why = ErrnoText(dzt.OpenErrno() ? dzt.OpenErrno() : EIO); break;
    case CDztFile::kShortRead: why = StrFormat(LoadString(IDS_DZT_SHORT).c_str(), (long long)FileSizeOf(path)); break;
    case CDztFile::kBadBits: why = StrFormat(LoadString(IDS_DZT_BITS).c_str(), HeaderWord(path, dzt::kBits)); break;
    case CDztFile::kBadChannels:
        why = StrFormat(LoadString(IDS_DZT_CHANNELS).c_str(), HeaderWord(path, dzt::kChannels));
        break;
    default: why = LoadString(IDS_DZT_NO_TRACE); break;
    }
    return StrFormat(LoadString(IDS_DZT_REFUSED).c_str(), path.c_str(), why.c_str());
}

bool CDelvora32Doc::ImportDztFile(const std::string& path) {
    return GuardedImport([&] {
        CDztFile dzt;
        if (!dzt.Open(path)) {
            ShowMessage(DztRefusal(dzt, path), {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        const uint8_t* h = dzt.Header(0);
        const std::string antenna = FromAnsiField(reinterpret_cast<const char*>(h + dzt::kAntenna), dzt::kAntennaSize);
        // NTraces here counts scans per channel, so a two-channel file gets twice as many traces
        // in the profile. The 64-bit count is limited to what %d can print.
        ShowMessage(StrFormat("%s: NChanals=%d, NTraces=%d, NSamples=%d, NBits=%d", antenna.c_str(), dzt.m_nChannels,
                              int(std::min<int64_t>(dzt.m_nScans, INT_MAX)), dzt.m_nSamples, dzt.m_nBits),
                    {}, MsgIcon::Information, MsgButtons::Ok);
        // The smallest step that brings the samples within kMaxSamples, a division rounded up. If
        // the limit were 1000, 2500 samples would give q = 2499 / 1000 + 1 = 3 and kept = 833.
        const int q = dzt.m_nSamples > kMaxSamples ? (dzt.m_nSamples - 1) / kMaxSamples + 1 : 1;
        const int kept = dzt.m_nSamples / q;
        // Multiplied in 64 bits and checked before narrowing, since the trace indexes below are
        // ints.
        const int64_t traces = dzt.m_nScans * dzt.m_nChannels;
        if (traces > INT_MAX || !m_profile.AllocTraces(int(traces), kept, true)) {
            ShowMessage("Insofficient memory!");
            return false;
        }
        F4ProfileHeader& ph = m_profile.m_header;
        // The bit that OnExportDzt later reads as "two channels".
        if (dzt.m_nChannels > 1)
            ph.dwFlags |= 0x400;
        const double range = FiniteOr(DztF32(h, dzt::kRange), 0);
        // Clamping in double keeps the conversion to int defined for negative or huge header
        // values.
        ph.nTimeRange = int(std::clamp(range, 0.0, double(INT_MAX)));
        const double spm = FiniteOr(DztF32(h, dzt::kScansPerMetre), 0);
        // Scans per metre become a step in millimetres: 50 gives 20. The min guards against a tiny
        // rate, whose step would overflow an int. Without a usable rate the step is 100, the mode
        // is 1 and the positions below stay 0.
        if (spm > 0) {
            ph.nStepX = int(std::min(1000 / spm, double(INT_MAX)));
            ph.nScanMode = 2;
        } else {
            ph.nStepX = 100;
            ph.nScanMode = 1;
        }
        ph.nAntennaBase = 1;
        ph.fThreshold = 2000;
        // A permittivity no medium has takes the air's, and the user is told.
        const double eps = DztF32(h, dzt::kPermittivity);
        // Infinity is tested before FiniteOr could hide it. A NaN fails both tests and quietly
        // becomes 1 in the other branch, where 0.5 is also raised to 1 and 9 stays 9.
        if (std::isinf(eps) || eps > kMaxPermittivity) {
            ShowMessage(FieldRangeWarning(path, LoadString(70406), eps, 1, kMaxPermittivity, 1), {}, MsgIcon::Warning,
                        MsgButtons::Ok);
            ph.fEpsilon = 1;
        } else {
            ph.fEpsilon = float(std::max(FiniteOr(eps, 1), 1.0));
        }
        // The field's bytes are copied raw at their fixed width, so clearing first is what leaves
        // zeros after them.
        std::memset(ph.szAntenna, 0, sizeof ph.szAntenna);
        std::memcpy(ph.szAntenna, h + dzt::kAntenna, dzt::kAntennaSize);
        std::memset(ph.szOperator, 0, sizeof ph.szOperator);
        std::memcpy(ph.szOperator, h + dzt::kName, dzt::kNameSize);
        ph.ftCreated = Split(DztUnpackDate(DztU32(h, dzt::kCreated)));
        ph.ftModified = Split(DztUnpackDate(DztU32(h, dzt::kModified)));

        // Whole scans of every channel, about a megabyte a read. In memory
        // the scans are decoded straight into their rows (the block came
        // zeroed, but a row's tail is cleared as StoreTrace clears it), and
        // the display range under the unit gain the import ends with is
        // taken from each row while it is in the cache: no second pass.
        const int64_t groupBytes = dzt.ScanBytes() * dzt.m_nChannels;
        // With scans of 1024 bytes and two channels a group is 2048 bytes, so 512 groups go into
        // one read. The max keeps one group per read when a single group is larger than a
        // megabyte.
        const int64_t perRead = std::max<int64_t>(1, kDztReadBytes / groupBytes);
        // Null for a profile kept in a file: its traces then pass through the trace buffer and
        // StoreTrace, and FinishImport measures the range afterwards.
        float* block = m_profile.m_bInFile ? nullptr : m_profile.SampleBlock();
        const size_t stride = size_t(m_profile.m_nStride);
        std::vector<uint8_t> raw;
        std::vector<float> trace(block ? 0 : static_cast<size_t>(kept));
        // Needed before the loop because WidenDisplayRange runs in it; the setting in FinishImport
        // would come too late for that.
        if (block)
            m_profile.SetGain(0, 1.0f);
        float seen[2] = {CF4Profile::kRangeLow, CF4Profile::kRangeHigh};
        bool all = true;
        for (int64_t s0 = 0; s0 < dzt.m_nScans; s0 += perRead) {
            // The last read is shorter when the scans do not divide evenly.
            const int64_t n = std::min(perRead, dzt.m_nScans - s0);
            raw.resize(size_t(n * groupBytes));
            if (!dzt.ReadScans(s0, n, raw.data())) {
                // Traces stay as allocated; the file changed under us.
                all = false;
                break;
            }
            for (int64_t s = s0; s < s0 + n; ++s)
                for (int c = 0; c < dzt.m_nChannels; ++c) {
                    // Channels are interleaved: with two of them, scan 3 fills traces 6 and 7. The
                    // index fits an int because traces was checked above.
                    const int t = int(s * dzt.m_nChannels + c);
                    // Counted from s0, since raw holds only the scans of this read.
                    const uint8_t* scan = raw.data() + size_t(((s - s0) * dzt.m_nChannels + c) * dzt.ScanBytes());
                    if (block) {
                        float* row = block + size_t(t) * stride;
                        DecodeScan(dzt.m_nBits, scan, kept, q, row);
                        std::fill(row + kept, row + stride, 0.0f);
                        m_profile.WidenDisplayRange(row, kept, seen[0], seen[1]);
                    } else {
                        DecodeScan(dzt.m_nBits, scan, kept, q, trace.data());
                        m_profile.StoreTrace(trace.data(), kept, t);
                    }
                    F4TraceHeader& th = m_profile.m_pTraceHeaders[size_t(t)];
                    th.nChannel = c + 1;
                    // Computed from the scan number rather than by adding nStepX, so the rounding
                    // of the step does not build up: at 30 scans a metre the step is 33, yet scan
                    // 300 lies at 10000, not 9900. All channels of a scan share one position.
                    th.nPosition =
                        spm > 0 ? int(std::clamp(double(s) * 1000 / spm, double(INT_MIN), double(INT_MAX))) : 0;
                }
        }
        if (all) {
            // Runs once the trace headers are complete, as it works on them. Its result is ignored
            // because a DZT without a log is a normal case.
            ApplyDzgBeside(path, dzt.m_nChannels);
            const std::string ext = Extension(path);
            // The extension is cut by its real length, so "line.dzt" and a name without one both
            // end in a single ".gpr2".
            FinishImport(path.substr(0, path.size() - ext.size()) + ".gpr2", block ? seen : nullptr);
            // A file cut inside its data: the whole scans are kept, and the user told.
            if (dzt.m_nTailBytes > 0) {
                // The broken tail counts as one more scan: 100 whole scans of two channels are
                // reported as 200 traces read of 202.
                const int64_t announced = (dzt.m_nScans + 1) * dzt.m_nChannels;
                ShowMessage(StrFormat(LoadString(IDS_CUT_FILE).c_str(), path.c_str(), int(traces),
                                      int(std::min<int64_t>(announced, INT_MAX))),
                            {}, MsgIcon::Warning, MsgButtons::Ok);
            }
        }
        m_strSrsFolder = ChosenFolder(path);
        // Stored in the settings too, and reached even after a failed read.
        WriteProfileString(kDocSection, "SRSfolder", m_strSrsFolder);
        return all;
    });
}

void CDelvora32Doc::OnExportDzt() {
    const std::string title = GetTitle();
    const auto dot = title.rfind('.');
    FileAsk ask;
    ask.save = true;
    ask.filter = LoadString(FindForeignFormat("dzt")->filter);
    ask.defExt = "DZT";
    ask.folder = m_strSrsFolder;
    // A title without a dot is given one: "line" proposes "line.DZT", and "a.b.gpr" proposes
    // "a.b.DZT".
    ask.proposal = (dot == std::string::npos ? title + "." : title.substr(0, dot + 1)) + "DZT";
    const std::string path = AskFilePath(ask);
    if (path.empty() || !m_nLiveProfile)
        return;
    GuardedImport([&] {
        const F4ProfileHeader& ph = m_profile.m_header;
        const int channels = (ph.dwFlags & 0x400) ? 2 : 1;
        CDztFile dzt;
        dzt.Prepare(channels);
        // The header's sample count is rounded up to a power of two, at least 2: 500 becomes 512,
        // 512 stays and 513 becomes 1024. WriteScan is still handed only the ph.nSamples real
        // values.
        int samples = 2;
        while (samples < ph.nSamples)
            samples <<= 1;
        // The reverse of the import: a step of 20 gives 50 scans a metre. 0 stands for no known
        // step, which the import reads as no rate.
        const float spm = ph.nStepX > 0 ? 1000.0f / float(ph.nStepX) : 0.0f;
        // Fields every channel's header carries: the file's own reader checks each.
        for (int c = 0; c < channels; ++c) {
            uint8_t* h = dzt.Header(c);
            DztSetU16(h, dzt::kTag, 0x00FF);
            // The samples begin after one header per channel.
            DztSetU16(h, dzt::kDataOffset, uint16_t(channels * kDztHeaderSize));
            DztSetU16(h, dzt::kChannels, uint16_t(channels));
            DztSetU16(h, dzt::kBits, 16);
            DztSetU16(h, dzt::kSamples, uint16_t(samples));
            DztSetF32(h, dzt::kScansPerMetre, spm);
            DztSetF32(h, dzt::kRange, float(ph.nTimeRange));
            DztSetF32(h, dzt::kPermittivity, ph.fEpsilon);
            DztSetU32(h, dzt::kCreated, DztPackDate(Join(ph.ftCreated)));
            DztSetU32(h, dzt::kModified, DztPackDate(Join(ph.ftModified)));
            h[dzt::kByte97] = 0;
            h[dzt::kFlags] = 0x01;
            // A single channel writes 1; with two, the first header carries 3, both bits, and the
            // second carries 2.
            h[dzt::kChannelMask] = uint8_t(c == 0 ? (channels == 1 ? 1 : 3) : 2);
        }
        uint8_t* h0 = dzt.Header(0);
        std::string text;
        // strnlen stops at 40 bytes, so a field filled to the end without a terminator is not read
        // past.
        for (const char* f : {ph.szOperator, ph.szObject, ph.szComment1, ph.szComment2, ph.szComment3})
            text.append(f, strnlen(f, 40));
        // Cut to the room between the text's start and the end of the header, which the memcpy
        // below relies on.
        text = text.substr(0, size_t(kDztHeaderSize - dzt::kTextStart));
        DztSetU16(h0, dzt::kTextLength, uint16_t(text.size()));
        if (!text.empty()) {
            DztSetU16(h0, dzt::kTextOffset, dzt::kTextStart);
            std::memcpy(h0 + dzt::kTextStart, text.data(), text.size());
        }
        // Converted before it is cut, so the limit counts bytes as they lie in the file.
        const std::string name = Utf8ToAnsi(GetTitle()).substr(0, dzt::kNameSize);
        std::memcpy(h0 + dzt::kName, name.data(), name.size());
        std::memcpy(h0 + dzt::kAntenna, ph.szAntenna, dzt::kAntennaSize);
        if (channels == 2) {
            uint8_t* h1 = dzt.Header(1);
            // The second channel takes the first one's range unless the second mark says
            // otherwise.
            int range = ph.nTimeRange;
            if (ph.nMarks > 1 && m_profile.m_pMarks.size() > 1) {
                // The low byte picks the settings section and the upper 24 bits are the range:
                // 0x6403 gives "ANT03" and a range of 100. Upper bits of zero leave the range
                // unchanged.
                const uint32_t v = m_profile.m_pMarks[1].dwValue;
                const std::string key = StrFormat("ANT%2.2d", int(v & 0xFF));
                const std::string ant = Utf8ToAnsi(GetProfileString(key, "AntName", "")).substr(0, dzt::kAntennaSize);
                std::memcpy(h1 + dzt::kAntenna, ant.data(), ant.size());
                if (v >> 8)
                    range = int(v >> 8);
            }
            DztSetF32(h1, dzt::kRange, float(std::max(range, 1)));
        }
        // Comes after the other header fields, because the checksum is taken over the header as it
        // stands; a later change would make it stale.
        for (int c = 0; c < channels; ++c)
            DztSetU16(dzt.Header(c), dzt::kChecksum, DztHeaderChecksum(dzt.Header(c)));

        auto fail = [&](int err) {
            ShowMessage(FileErrorText(path, err ? err : EIO), {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        };
        // Reached only with finished headers. fail returns false, so it can both report the error
        // and end the export.
        if (!dzt.Create(path))
            return fail(dzt.Error());
        // Sized for the larger of the two, as ReadTrace may fill a whole stride while WriteScan
        // reads ph.nSamples values.
        std::vector<float> trace(size_t(std::max(m_profile.m_nStride, ph.nSamples)));
        // Only complete scans are written: 101 traces in two channels make 50 scans, and the last
        // trace is left out.
        const int scans = m_nTraceCount / channels;
        for (int s = 0; s < scans; ++s)
            for (int c = 0; c < channels; ++c) {
                // The same interleaving as in the import: trace s * channels + c belongs to
                // channel c.
                m_profile.ReadTrace(trace.data(), s * channels + c);
                if (!dzt.WriteScan(c, s, trace.data(), ph.nSamples))
                    return fail(dzt.Error()); // the half-written file goes with dzt
            }
        // Only a run through all the scans gets here.
        return dzt.Commit();
    });
}

} // namespace dlv
