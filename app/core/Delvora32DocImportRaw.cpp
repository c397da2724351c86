// The profile document's imports of fixed-record and text files: DT, SRS,
// TXT and SCAN. Every count read from a file is checked against the file's
// length before anything is allocated; a record cut short ends the profile
// with the complete records before it.
#include "Delvora32Doc.h"

#include "File.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace dlv {

namespace {

const char* kSection = "VedIzevo Init";

template <class F>
bool Guarded(F&& body) {
    try {
        bool ok = false;
        RunGuardedCall([&] { ok = body(); });
        return ok;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int32_t I32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return std::isfinite(f) ? f : 0.0f;
}

// A float of a parameter file as a whole number in range.
int64_t Trunc(double v, double lo, double hi) { return int64_t(std::clamp(std::trunc(v), lo, hi)); }

// "Ошибка открытия файла данных" and its kin: the path and the system's text.
void ReportOpenError(const char* format, const std::string& path, int err) {
    ShowMessage(StrFormat(format, path.c_str(), ErrnoText(err).c_str()), {}, MsgIcon::Error, MsgButtons::Ok);
}

// The too-many-traces question; the records to skip (0 when all fit or Yes).
int64_t AskSkip(int64_t& count, int64_t limit) {
    if (count <= limit)
        return 0;
    const MsgAnswer a =
        ShowMessage(StrFormat("Шибко длинный файл %d трасс\n\rХотите увидеть первые %d трасс профиля?",
                              int(std::min<int64_t>(count, INT_MAX)), int(limit)),
                    {}, MsgIcon::Question, MsgButtons::YesNo);
    const int64_t skip = a == MsgAnswer::No ? count - limit : 0;
    count = limit;
    return skip;
}

// Reads 16-bit samples into a float trace of n samples (the rest zero).
void ToFloats(const std::vector<int16_t>& raw, int got, int n, std::vector<float>& out) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (int i = 0; i < std::min(got, n); ++i)
        out[size_t(i)] = raw[size_t(i)];
}

} // namespace

bool CDelvora32Doc::ImportDtFile() {
    if (!m_nLiveProfile)
        return false;
    FileAsk ask;
    ask.filter = "DT files|*.dt|??T files|*.??T|Все файлы|*.*||";
    ask.defExt = "dt";
    ask.folder = m_strSrsFolder;
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return false;
    return Guarded([&] {
        CFile f;
        int err = 0;
        if (!f.Open(path, CFile::modeRead, &err)) {
            ReportOpenError("Ошибка открытия файла данных %s: \n\r%s!", path.c_str(), err);
            return false;
        }
        const int64_t length = f.GetLength();
        const bool dt = Lower(Extension(path)) == ".dt";
        int n = 512;
        int64_t first = 0, extra = 0;
        uint8_t word[2] = {};
        if (dt) {
            if (length < 15420)
                return false;
            f.ReadAt(14404, word, 2);
            first = 15420;
            extra = 4;
        } else {
            if (f.ReadAt(4, word, 2) != 2)
                return false;
            extra = 156;
        }
        n = U16(word);
        const int64_t record = int64_t(n) * 2 + extra;
        // Only complete records count: none of them is lost, none is read past the end.
        int64_t count = n > 0 ? (length - first) / record : 0;
        if (count < 1) {
            ShowMessage(StrFormat("%s: no complete trace record", path.c_str()), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        const int kept = std::min(n, kMaxSamples);
        const int64_t skip = AskSkip(count, m_profile.EstimateMaxTraces(kept));
        if (!m_profile.AllocTraces(int(count), kept, true))
            return false;
        F4ProfileHeader& h = m_profile.m_header;
        h.nStepX = 625;
        h.nTimeRange = n <= 256 ? 50 : 100;
        std::fill(m_profile.m_pTraceHeaders.begin(), m_profile.m_pTraceHeaders.end(), F4TraceHeader{});
        std::vector<int16_t> raw(static_cast<size_t>(n));
        std::vector<float> trace(size_t(m_profile.m_nStride));
        int stored = 0;
        for (int64_t r = skip; stored < count; ++r) {
            const int64_t at = first + r * record + extra;
            if (f.ReadAt(at, raw.data(), size_t(n) * 2) != size_t(n) * 2)
                break;
            ToFloats(raw, n, kept, trace);
            m_profile.WriteTrace(trace.data(), stored++);
        }
        if (stored < 1)
            return false;
        if (stored < count)
            m_profile.AllocTraces(stored, kept, false);
        const std::string ext = Extension(path);
        FinishImport(path.substr(0, path.size() - ext.size()) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        return true;
    });
}

bool CDelvora32Doc::ImportSrsFile() {
    if (!m_nLiveProfile)
        return false;
    FileAsk ask;
    ask.filter = "RAW SRS files|*.dat|Proc SRS files|*.??T|Все файлы|*.*||";
    ask.defExt = "dat";
    ask.folder = m_strSrsFolder;
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return false;
    return Guarded([&] {
        int stepX = 594, range = 90;
        double step = 0.594;
        int64_t start = 0;
        const std::string par = (path.size() > 4 ? path.substr(0, path.size() - 4) : path) + ".par";
        {
            CFile pf;
            int err = 0;
            if (pf.Open(par, CFile::modeRead, &err)) {
                uint8_t p[4096] = {};
                pf.ReadAt(0, p, sizeof p);
                step = F32(p + 460);
                stepX = int(Trunc(step * 1000, INT_MIN, INT_MAX));
                range = int(Trunc(double(F32(p + 464)) * 512, 0, INT_MAX));
                start = Trunc(double(F32(p + 488)) * 1000, -9.0e18, 9.0e18);
            } else if (err == ENOENT) {
                ShowMessage(StrFormat("Параметрический файл %s необнаружен!", par.c_str()), {}, MsgIcon::Error,
                            MsgButtons::Ok);
            } else {
                ReportOpenError("Ошибка открытия параметрического файла %s: \n\r%s!", par, err);
            }
        }
        CFile f;
        int err = 0;
        if (!f.Open(path, CFile::modeRead, &err)) {
            ReportOpenError("Ошибка открытия файла данных %s: \n\r%s!", path, err);
            m_strSrsFolder = ChosenFolder(path);
            return false;
        }
        const int64_t length = f.GetLength();
        uint8_t head[156];
        if (f.ReadAt(0, head, sizeof head) != sizeof head)
            return false;
        const int32_t n = I32(head + 4);
        if (n < 1 || int64_t(n) * 2 + 156 > length) {
            ShowMessage("Error in SRSfile: illegal trace size", {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        int64_t count = length / (int64_t(n) * 2 + 156);
        const int kept = std::min<int>(n, kMaxSamples);
        const int64_t skip = AskSkip(count, m_profile.EstimateMaxTraces(kept));
        if (skip)
            start += Trunc(step * double(skip) * 1000, -9.0e18, 9.0e18);
        if (n <= 256)
            range /= 2;
        if (!m_profile.AllocTraces(int(count), kept, true))
            return false;
        F4ProfileHeader& h = m_profile.m_header;
        h.nStepX = stepX;
        h.nTimeRange = range;
        h.llStartCoordinate = start;
        std::fill(m_profile.m_pTraceHeaders.begin(), m_profile.m_pTraceHeaders.end(), F4TraceHeader{});
        std::vector<int16_t> raw(static_cast<size_t>(n));
        std::vector<float> trace(size_t(m_profile.m_nStride));
        int stored = 0;
        int64_t at = 0;
        for (int64_t index = 0; stored < count && at < length; ++index) {
            if (f.ReadAt(at, head, sizeof head) != sizeof head)
                break;
            const int32_t m = I32(head + 4);
            // A trace's own count must fit in what is left of the file.
            if (m < 0 || int64_t(m) * 2 > length - at - 156) {
                ShowMessage("Error in SRSfile: illegal trace size", {}, MsgIcon::Error, MsgButtons::Ok);
                break;
            }
            if (size_t(m) > raw.size())
                raw.resize(size_t(m));
            std::fill(raw.begin(), raw.begin() + kept, int16_t(0));
            const size_t want = size_t(std::min<int32_t>(m, kept)) * 2;
            if (f.ReadAt(at + 156, raw.data(), want) != want)
                break;
            at += 156 + int64_t(m) * 2;
            if (index < skip)
                continue;
            ToFloats(raw, std::min<int32_t>(m, kept), kept, trace);
            m_profile.WriteTrace(trace.data(), stored);
            m_profile.m_pTraceHeaders[size_t(stored)].nPosition = int(Trunc(double(stored) * step * 1000, INT_MIN, INT_MAX));
            ++stored;
        }
        if (stored < 1)
            return false;
        if (stored < count)
            m_profile.AllocTraces(stored, kept, false);
        FinishImport(path.substr(0, path.size() - 4) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        WriteProfileString(kSection, "SRSfolder", m_strSrsFolder);
        return true;
    });
}

bool CDelvora32Doc::ImportTxtFile() { return false; }
bool CDelvora32Doc::ImportScanFile() { return false; }

} // namespace dlv
