// Splitting a multichannel profile into one native file per channel.
#include "F4Profile.h"

#include "AntennaTable.h"
#include "AtomicFile.h"
#include "Bzip2Stream.h"
#include "Codepage.h"
#include "File.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dlv {
namespace {

constexpr unsigned IDS_CHANNEL_FILE = 51512;
constexpr unsigned IDS_CHANNELS_LOST = 64355;
constexpr unsigned IDS_CHANNEL_LOSS = 64356;
constexpr unsigned IDS_NOT_SPLIT = 64357;
constexpr unsigned IDS_ONE_CHANNEL = 64359;
// Valid channels run from 1 to 99; tables indexed by channel have 100 entries and leave entry 0
// unused.
constexpr int kMaxChannel = 99;

// Where the extension of the file name part begins (npos when none).
size_t ExtensionAt(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot inside a folder name does not count: in "data.v1/scan" the last dot lies before the
    // last slash, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Uses m_header and m_gain as the working copy for each channel: they are patched, written out and
// put back from saved copies. Each channel then takes its own walk over all traces. A profile
// without the multichannel flag returns true with nothing written. Both gps and gainCurves may be
// null.
bool CF4Profile::SaveChannels(bool useSpan, const std::string& path, ChannelGpsWriter* gps, const float* gainCurves) {
    F4ProfileHeader& h = m_header;
    if (!(h.dwFlags & F4F_MULTICHANNEL))
        return true;
    if (m_bLevelData && !(h.dwFlags & F4F_LEVEL_DATA))
        h.dwFlags |= F4F_LEVEL_TRACES;
    const size_t ext = ExtensionAt(path);
    const std::string base = ext == std::string::npos ? path : path.substr(0, ext);
    const std::string extension = ext == std::string::npos ? std::string() : path.substr(ext);
    if (Lower(extension) == ".gpr")
        h.nVersion = 1;
    else if (Lower(extension) == ".gpr2")
        h.nVersion = 2;
    // These flags outrank the extension: a ".gpr" name with one of them set is still written as
    // version 2.
    if (h.dwFlags & F4F_VERSION2_MASK)
        h.nVersion = 2;
    const bool version1 = h.nVersion == 1;
    FlushCache();

    const int traces = h.nTraces;
    // The first positions are collected after this call. Its result serves as the length only when
    // useSpan is set and it is not zero.
    const int span = NormalizePositions(true);
    std::vector<int> count(kMaxChannel + 1, 0), firstPos(kMaxChannel + 1, 0);
    for (int t = 0; t < traces; ++t) {
        const int c = m_pTraceHeaders[size_t(t)].nChannel;
        if (c < 1 || c > kMaxChannel)
            continue;
        // The old count is tested, so only a channel's first trace records the position.
        if (count[size_t(c)]++ == 0)
            firstPos[size_t(c)] = m_pTraceHeaders[size_t(t)].nPosition;
    }
    const int64_t length = (span == 0 || !useSpan) ? int64_t(traces) * int64_t(h.nStepX) : int64_t(span);

    // Taken after the version is settled but before the edits that suit a single channel.
    const F4ProfileHeader saved = h;
    std::vector<float> savedGain(m_gain, m_gain + kMaxSamples);
    h.dwFlags &= ~uint32_t(F4F_MULTICHANNEL);
    h.nLevelShift = 0;
    h.nMarks = int(m_pMarks.size());
    // A mark value above 255 carries a time range above its low byte: 25603 gives 25603 / 256 =
    // 100. Otherwise the profile's own range is the default, and neither goes below 1.
    const int defaultRange =
        std::max(1, !m_pMarks.empty() && m_pMarks[0].dwValue > 255 ? int(m_pMarks[0].dwValue / 256) : saved.nTimeRange);

    // The stream is shared by the application, so its mode is noted here and put back at the end.
    CBzip2Stream& stream = AppBzip2Stream();
    const int savedMode = stream.GetMode();
    const int n = h.nSamples;
    // Version 1 writes only the leading bytes of F4TraceHeader, so the order of its first fields
    // is part of the file format.
    const size_t headerBytes = version1 ? kF4TraceHeaderV1Size : sizeof(F4TraceHeader);
    // ReadTrace fills a whole stride although only n samples are written.
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, n)), 0.0f);
    bool ok = true;

    for (int c = 1; c <= kMaxChannel && ok; ++c) {
        const int cnt = count[size_t(c)];
        // The step below is divided by cnt - 1, so a channel needs at least two traces.
        if (cnt < 2)
            continue;
        const std::string name = StrFormat(LoadString(IDS_CHANNEL_FILE).c_str(), base.c_str(), c, extension.c_str());
        CAtomicFile file;
        int err = 0;
        if (!file.Open(name, &err)) {
            ReportFileError(name, err);
            ok = false;
            break;
        }
        h.nTraces = cnt;
        // The length is shared among the gaps between this channel's traces: 300 traces at step 20
        // make 6000, and a channel holding 100 of them gets 6000 / 99 = 60. Scan mode 2 keeps its
        // step.
        if (h.nScanMode != 2)
            h.nStepX = int(length / (cnt - 1));

        // The last digit selects the mark record: channel 12 gives k = 2 and reads m_pMarks[1].
        // Channels ending in 0 or 1, or without a matching record, keep the profile's antenna and
        // range.
        const int k = c % 10;
        if (k >= 2 && m_pMarks.size() > 1 && size_t(k - 1) < m_pMarks.size()) {
            h.wChannelParam[0] = k == 2 ? saved.wChannelParam[1] : 0;
            h.wChannelParam[1] = 0;
            // The low byte selects the antenna and the rest is the range: 25602 means antenna 2
            // with range 100, while 7 means antenna 7 with the default range.
            const uint32_t v = m_pMarks[size_t(k - 1)].dwValue;
            CAntennaRecord antenna;
            GetDefaultAntenna(int(v & 0xFF), &antenna);
            h.nAntennaBase = antenna.La;
            ToAnsiField(antenna.AntName, h.szAntenna, sizeof h.szAntenna);
            h.nTimeRange = v > 255 ? int(v / 256) : defaultRange;
        }
        if (gainCurves) {
            // The tens digit selects the curve: channels 1 to 19 use block 0, 20 to 29 use block
            // 1, and 99 uses block 8. The caller's array must reach as far as its highest channel
            // needs.
            const int tens = c / 10;
            const float* block = gainCurves + size_t(std::max(0, tens - 1)) * kMaxSamples;
            std::copy(block, block + 4096, m_gain);
            if (saved.fGain > 0)
                h.fGain = *std::max_element(block, block + std::clamp(n, 1, kMaxSamples));
        }
        // The start moves to the channel's first trace, and the trace positions below are made
        // relative to that same point.
        h.llStartCoordinate = saved.llStartCoordinate + firstPos[size_t(c)];

        // A file exception ends the channel loop but not the method, so the restoring code after
        // the loop still runs.
        try {
            file.SeekToBegin();
            // The header is taken from the patched members, so they may be put back only after
            // this call.
            WriteHeader(&file);
            h.nTraces = saved.nTraces; // the walk below reads every trace
            h.nTimeRange = saved.nTimeRange;
            h.nAntennaBase = saved.nAntennaBase;
            std::memcpy(h.wChannelParam, saved.wChannelParam, sizeof h.wChannelParam);
            std::memcpy(h.szAntenna, saved.szAntenna, sizeof h.szAntenna);

            stream.SetCompressed((h.dwFlags & F4F_BZIP2) ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain);
            if (!stream.OpenWrite(&file)) {
                ok = false;
                break;
            }
            // The order is part of the format: palette, gain, traces, pictures from version 2 on,
            // then marks.
            stream.Write(m_palette, sizeof m_palette);
            stream.Write(m_gain, size_t(n) * sizeof(float));

            // A mark or picture on another channel's trace is carried forward to this channel's
            // next trace, so it is not lost in the split.
            bool hasMark = false, hasPicture = false;
            uint32_t markId = 0, pictureId = 0;
            int32_t markValue = 0;
            FileTime lastMarked = 0, firstTime = 0, lastTime = 0;
            bool prevSet = false;
            int prevPos = 0;
            for (int t = 0; t < traces; ++t) {
                F4TraceHeader& th = m_pTraceHeaders[size_t(t)];
                const FileTime time = Join(th.ftTime);
                if (th.nMarkId != 0) {
                    // A second mark at the same time withdraws the carried one. If channels 1 and
                    // 2 are both marked at one moment, the walk for channel 2 picks up the first
                    // mark and drops it again, as its own trace still holds a mark.
                    if (time != lastMarked) {
                        hasMark = true;
                        markId = th.nMarkId;
                        markValue = th.nMarkValue;
                        lastMarked = time;
                    } else {
                        hasMark = false;
                    }
                }
                if (th.nPictureId != 0) {
                    hasPicture = true;
                    pictureId = th.nPictureId;
                }
                // Tested only after the marks and pictures were looked at, because those of other
                // channels count too.
                if (th.nChannel != c)
                    continue;

                // A run of equal positions is spread up to the next position.
                if (prevSet && th.nPosition == prevPos) {
                    // The run begins at the second trace of the equal positions. With 10, 10, 10,
                    // 16 it holds two traces, which become 10 + 1 * 6 / 3 = 12 and 10 + 2 * 6 / 3
                    // = 14. A run with no later position stays as it is.
                    const int L = th.nPosition;
                    std::vector<int> run;
                    int next = 0;
                    bool found = false;
                    for (int u = t; u < traces && !found; ++u) {
                        const F4TraceHeader& o = m_pTraceHeaders[size_t(u)];
                        if (o.nChannel != c)
                            continue;
                        if (o.nPosition != L) {
                            next = o.nPosition;
                            found = true;
                        } else {
                            run.push_back(u);
                        }
                    }
                    if (found) {
                        const int64_t N = next, runLength = int64_t(run.size());
                        for (size_t i = 0; i < run.size(); ++i)
                            m_pTraceHeaders[size_t(run[i])].nPosition =
                                int(L + int64_t(i + 1) * (N - L) / (runLength + 1));
                    }
                }
                prevSet = true;
                // Kept before the first position is subtracted, so it compares with the next
                // trace's position on the same footing.
                prevPos = th.nPosition;

                const F4TraceHeader own = th;
                if (hasMark) {
                    th.nMarkId = markId;
                    th.nMarkValue = markValue;
                    hasMark = false;
                }
                if (hasPicture) {
                    th.nPictureId = pictureId;
                    hasPicture = false;
                }
                th.nPosition -= firstPos[size_t(c)];
                F4TraceHeader written = th;
                // Carried values go into the written copy only. Left in the profile, they would be
                // picked up again by the walks for later channels.
                th.nMarkId = own.nMarkId;
                th.nMarkValue = own.nMarkValue;
                th.nPictureId = own.nPictureId;

                ReadTrace(row.data(), t);
                stream.Write(&written, headerBytes);
                if (!stream.Write(row.data(), size_t(n) * sizeof(float))) {
                    ok = false;
                    break;
                }
                // A time of zero counts as unset and takes no part in the GPS span.
                if (gps && time != 0) {
                    if (firstTime == 0)
                        firstTime = time;
                    lastTime = time;
                }
            }
            // Version 2 writes a picture count even when it is zero, so a reader can tell where
            // the marks begin.
            if (ok && !version1) {
                if (HasPictures()) {
                    const uint32_t pictures = uint32_t(m_pPictures.size());
                    const uint32_t blob = uint32_t(m_nPictureBytes);
                    stream.Write(&pictures, 4);
                    stream.Write(m_pPictures.data(), m_pPictures.size() * sizeof(F4PictureRecord));
                    stream.Write(&blob, 4);
                    stream.Write(m_hPictures.data(), m_nPictureBytes);
                } else {
                    const uint32_t zero = 0;
                    stream.Write(&zero, 4);
                }
            }
            if (ok && !m_pMarks.empty())
                stream.Write(m_pMarks.data(), m_pMarks.size() * sizeof(F4MarkRecord));
            // CloseWrite stands first so that it runs after a failure too; the file is committed
            // only if every step succeeded.
            ok = stream.CloseWrite() && ok;
            ok = ok && file.Commit();
            if (ok && gps && firstTime != 0)
                gps->WriteProfileGPS(name, c, firstTime, lastTime);
        } catch (const CFileException& e) {
            e.ReportError();
            ok = false;
        }
        // The shared stream was given a pointer to this iteration's file, so it must let go before
        // the file is destroyed.
        if (stream.GetState() != CBzip2Stream::kClosed)
            stream.Abort();
    }

    stream.SetCompressed(savedMode);
    h.dwFlags |= F4F_MULTICHANNEL;
    h.llStartCoordinate = saved.llStartCoordinate;
    h.nLevelShift = saved.nLevelShift;
    h.nTraces = saved.nTraces;
    h.nStepX = saved.nStepX;
    h.fGain = saved.fGain;
    h.nTimeRange = saved.nTimeRange;
    h.nAntennaBase = saved.nAntennaBase;
    std::memcpy(h.wChannelParam, saved.wChannelParam, sizeof h.wChannelParam);
    std::memcpy(h.szAntenna, saved.szAntenna, sizeof h.szAntenna);
    std::copy(savedGain.begin(), savedGain.end(), m_gain);
    return ok;
}

// Returns 0 when the split is complete, 2 when it worked but the source had lost traces, and 1 on
// failure. After a failure, channels finished earlier may already have their files.
int CF4Profile::SplitProfileFile(const std::string& path) {
    CF4Profile profile;
    CFile file;
    int err = 0;
    if (!file.Open(path, CFile::modeRead, &err)) {
        ReportFileError(path, err);
        ShowMessage(StrFormat("GPR-file %s could not open: %s", path.c_str(), ErrnoText(err).c_str()).substr(0, 255));
        return 1;
    }
    if (!profile.Load(&file))
        return 1;
    file.Close();
    // SaveChannels would report success for a single channel without writing, so that case is
    // turned into an error here.
    if (!(profile.m_header.dwFlags & F4F_MULTICHANNEL)) {
        ShowMessage(StrFormat(LoadString(IDS_NOT_SPLIT).c_str(), path.c_str()) + " " + LoadString(IDS_ONE_CHANNEL), {},
                    MsgIcon::Error);
        return 1;
    }
    // A file cut short: the channels keep going in their order over the
    // traces that are missing, so each channel's loss can be told.
    const int lost = profile.m_nLostTraces;
    std::string losses;
    if (lost > 0) {
        std::vector<int> channel;
        for (const F4TraceHeader& th : profile.m_pTraceHeaders)
            channel.push_back(th.nChannel);
        std::vector<int> seen;
        for (int c : channel)
            if (std::find(seen.begin(), seen.end(), c) == seen.end())
                seen.push_back(c);
        // The number of different channels is taken as the length of the repeating order.
        const size_t period = seen.size();
        std::vector<int> perChannel(kMaxChannel + 1, 0);
        if (period > 0 && channel.size() >= period) {
            for (int k = 0; k < lost; ++k) {
                // Copies the channel one period back. With 1, 2, 3, 1, 2 and two traces lost, the
                // period is 3 and the order goes on with 3 and 1.
                channel.push_back(channel[channel.size() - period]);
                const int c = channel.back();
                if (c >= 1 && c <= kMaxChannel)
                    ++perChannel[size_t(c)];
            }
            // Sorted for the message only; a channel that lost nothing is listed with 0.
            std::sort(seen.begin(), seen.end());
            for (int c : seen)
                if (c >= 1 && c <= kMaxChannel) {
                    if (!losses.empty())
                        losses += ", ";
                    losses += StrFormat(LoadString(IDS_CHANNEL_LOSS).c_str(), c, perChannel[size_t(c)]);
                }
        }
    }
    // With false, the length comes from the trace count and step instead of the position span.
    if (!profile.SaveChannels(false, path))
        return 1;
    if (lost > 0) {
        ShowMessage(StrFormat(LoadString(IDS_CHANNELS_LOST).c_str(), path.c_str(), losses.c_str()), {},
                    MsgIcon::Warning);
        return 2;
    }
    return 0;
}

} // namespace dlv
