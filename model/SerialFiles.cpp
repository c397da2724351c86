/*
 * Moves, reverses or stretches a run of numbered profile files directly on disk, and can write a
 * text list of the result. Open must come first: it splits the chosen name into prefix, four
 * digits and suffix and finds the last number, and Name rebuilds from these the paths the
 * operations loop over. SetStart rewrites only file heads, Reverse prepares a full set of
 * temporaries before renaming them, and SetEnd rescales and saves file after file. m_nListMode,
 * set while an operation runs, picks the line format of the list. An operation that stops early
 * returns through Fail, which adds the files already changed.
 */
#include "SerialFiles.h"

#include "AtomicFile.h"
#include "F4Profile.h"
#include "FileUtil.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace dlv {

namespace {

// Only the flag word and the start coordinate of these are used.
constexpr size_t kHeadBytes = 424;
// A file of 512 bytes ends the series in Open; one of 513 still belongs to it.
constexpr int kMinProfileBytes = 513;

// Two kinds of failure: an open error leaves its number in err, a file shorter than the head sets
// err to 0. Callers choose their message by that. Fields beyond the head stay zero.
bool ReadHead(const std::string& path, F4ProfileHeader& h, int* err) {
    CFile f;
    if (!f.Open(path, CFile::modeRead, err))
        return false;
    h = {};
    if (f.ReadAt(0, &h, kHeadBytes) != kHeadBytes) {
        *err = 0;
        return false;
    }
    return true;
}

// A new file that names the profile it will become, so that saving picks the
// version from the final extension.
class CSeriesTempFile : public CFile {
public:
    // O_EXCL makes this fail when the temporary name already exists, so a file left there is never
    // overwritten. The two names are kept apart: writing goes to path, while GetFilePath answers
    // with final.
    bool Create(const std::string& path, const std::string& final) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_path = path;
        m_final = final;
        return m_fd >= 0;
    }
    const std::string& GetFilePath() const override { return m_final; }
    bool Sync() { return ::fsync(m_fd) == 0; }

private:
    std::string m_final;
};

// A rename or a new name lasts through a power loss only once the folder itself is synced. Done as
// far as possible: a failure is not reported. A path without a folder part means the current
// folder.
void SyncFolder(const std::string& path) {
    const int fd = ::open(FolderPart(path).empty() ? "." : FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// As in ReadHead, false with err 0 means the file opened but its content did not load.
bool LoadProfile(CF4Profile& p, const std::string& path, int* err) {
    CFile f;
    if (!f.Open(path, CFile::modeRead, err))
        return false;
    *err = 0;
    return p.Load(&f);
}

// Save and Commit answer only yes or no, so EIO is set beforehand as the error for either of them
// failing.
bool SaveProfile(CF4Profile& p, const std::string& path, int* err) {
    CAtomicFile f;
    if (!f.Open(path, err))
        return false;
    *err = EIO;
    return p.Save(&f) && f.Commit();
}

std::string ListTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

} // namespace

CSerialFiles::~CSerialFiles() { CloseList(); }

// Number 7 of run0001.gpr's series is run0007.gpr. Open stops counting below 10000, so the number
// keeps four digits.
std::string CSerialFiles::Name(int k) const { return m_strPrefix + StrFormat("%04d", k) + m_strSuffix; }

// The prefix ends just before the digits, so /data/run0001.gpr has its start list at
// /data/runListS.txt. The clamp keeps any kind within the table.
std::string CSerialFiles::ListPath(int kind) const {
    static const char* const names[] = {"", "ListS.txt", "ListF.txt", "ListR.txt"};
    return m_strPrefix + names[std::clamp(kind, 0, 3)];
}

// For /data/run0012.gpr the prefix is /data/run, the suffix .gpr and the first number 12. A name
// that fails the test returns before any member is changed.
bool CSerialFiles::Open(const std::string& path, bool checkEnd, std::string& message) {
    (void)checkEnd;
    message.clear();
    const size_t d = path.rfind('.');
    const size_t name = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    // The four digits must lie in the file name itself, not reach back into the folder. This is
    // tested first because the iterators at d - 4 are valid only then.
    if (d == std::string::npos || d < name + 4 ||
        !std::all_of(path.begin() + long(d - 4), path.begin() + long(d), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    m_strFirstPath = path;
    m_strFolder = name ? path.substr(0, name - 1) : std::string();
    m_strSuffix = path.substr(d);
    m_strPrefix = path.substr(0, d - 4);
    m_nFirst = m_nLast = std::stoi(path.substr(d - 4, 4));
    // The series ends at the first gap, short file or file that does not open; only an error other
    // than a missing file leaves a message.
    for (; m_nLast < 10000; ++m_nLast) {
        CFile f;
        int err = 0;
        if (!f.Open(Name(m_nLast), CFile::modeRead, &err)) {
            if (err != ENOENT)
                message = StrFormat(LoadString(65201).c_str(), Name(m_nLast).c_str());
            break;
        }
        if (f.GetLength() < kMinProfileBytes)
            break;
    }
    // The loop stops one past the last good number. If the chosen file itself was refused, the
    // last number falls below the first and loops over the series visit nothing.
    --m_nLast;
    F4ProfileHeader h;
    int err = 0;
    m_bHasStart = ReadHead(path, h, &err);
    m_llStart = m_bHasStart ? h.llStartCoordinate : 0;
    m_bReversePending = m_bHasStart && (h.dwFlags & F4F_REVERSE_PENDING);
    return true;
}

// Loads the whole profile, because the span comes from the trace positions and not from the head
// alone.
int64_t CSerialFiles::FileEnd(const std::string& path) {
    CF4Profile p(false);
    int err = 0;
    if (!LoadProfile(p, path, &err))
        return 0;
    return p.m_header.llStartCoordinate + p.NormalizePositions(true);
}

// Takes the outcome by value and keeps what it holds: an earlier message, such as a list that
// could not be opened, stays on its own line above. It does not reset m_nListMode, so callers do
// that before returning.
SeriesOutcome CSerialFiles::Fail(SeriesOutcome out, std::string message) const {
    out.ok = false;
    if (!out.message.empty())
        out.message += "\n";
    out.message += message;
    if (!out.changed.empty()) {
        std::string names;
        for (const std::string& c : out.changed)
            names += (names.empty() ? "" : ", ") + FileNamePart(c);
        out.message += StrFormat(LoadString(65211).c_str(), names.c_str());
    }
    return out;
}

// Shifts each file by the same distance, which keeps the gaps between files. If the chosen file
// starts at 5000000 mm and 7000000 is asked, a file at 5400000 goes to 7400000. Nothing is rolled
// back: if the third file stops the run, the first two stay shifted and are named in the message.
SeriesOutcome CSerialFiles::SetStart(int64_t startMm, bool protocol) {
    SeriesOutcome out;
    F4ProfileHeader h;
    int err = 0;
    if (!ReadHead(m_strFirstPath, h, &err))
        return Fail(out, err ? StrFormat(LoadString(65202).c_str(), m_strFirstPath.c_str(), ErrnoText(err).c_str())
                             : StrFormat(LoadString(65203).c_str(), m_strFirstPath.c_str()));
    int64_t delta = 0;
    // Checked before the first file is touched, so an impossible shift changes nothing.
    if (__builtin_sub_overflow(startMm, h.llStartCoordinate, &delta))
        return Fail(out, StrFormat(LoadString(65210).c_str(), m_strFirstPath.c_str()));
    m_nListMode = 1;
    if (protocol)
        OpenList(1, out.message);
    for (int k = m_nFirst; k <= m_nLast; ++k) {
        const std::string name = Name(k);
        CFile f;
        if (!f.Open(name, CFile::modeReadWrite, &err)) {
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65204).c_str(), name.c_str(), ErrnoText(err).c_str()));
        }
        // A short file does not stop the run: it is noted, the outcome is marked as failed, and
        // the remaining files are still shifted.
        if (f.ReadAt(0, &h, kHeadBytes) != kHeadBytes) {
            out.ok = false;
            out.message += (out.message.empty() ? "" : "\n") + StrFormat(LoadString(65203).c_str(), name.c_str());
            continue;
        }
        if (__builtin_add_overflow(h.llStartCoordinate, delta, &h.llStartCoordinate)) {
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65210).c_str(), name.c_str()));
        }
        // Only the start coordinate's eight bytes differ from what is there,
        // so the header is written in place.
        try {
            f.SeekToBegin();
            f.Write(&h, kHeadBytes);
            // Synced before the name enters out.changed, so that list holds only files whose write
            // was confirmed. The throw sends a sync failure through the same path as a write
            // failure.
            if (::fsync(f.Handle()) != 0)
                throw CFileException(errno, name);
        } catch (const CFileException& e) {
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65208).c_str(), name.c_str(), ErrnoText(e.Error()).c_str()));
        }
        out.changed.push_back(name);
        if (protocol)
            WriteListLine(FileNamePart(name), {}, h.llStartCoordinate, 0);
    }
    m_nListMode = 0;
    return out;
}

// Mirrors the series about s0, the first file's start: the order of files, the traces in each and
// the coordinates all turn round. With s0 1000, a first file of span 4000 comes to lie from -3000
// to 1000, and a second from 5000 to 8000 comes to lie from -6000 to -3000, so neighbours still
// meet.
SeriesOutcome CSerialFiles::Reverse(bool protocol, int64_t* newStart, int64_t* newEnd) {
    SeriesOutcome out;
    // The temporary lies in the series' own folder, so the later rename stays within one file
    // system.
    auto tmpName = [this](int k) { return m_strPrefix + StrFormat("%04d", k) + ".tmp"; };
    std::vector<std::string> written;
    auto dropTemps = [&] {
        for (const std::string& t : written)
            ::unlink(t.c_str());
    };
    m_nListMode = 3;
    if (protocol)
        OpenList(3, out.message);
    // First pass: every reversed profile complete and synced under its
    // temporary name; the series itself is untouched until all are there.
    int64_t s0 = 0;
    for (int i = m_nFirst; i <= m_nLast; ++i) {
        const std::string src = Name(i);
        // Source i takes the number counted from the other end: in a series 1 to 3, file 1 becomes
        // 3 and 2 stays 2.
        const int target = m_nFirst + m_nLast - i;
        const std::string tmp = tmpName(target);
        CF4Profile p(false);
        int err = 0;
        if (!LoadProfile(p, src, &err)) {
            dropTemps();
            m_nListMode = 0;
            return Fail(out, err ? StrFormat(LoadString(65202).c_str(), src.c_str(), ErrnoText(err).c_str())
                                 : StrFormat(LoadString(65203).c_str(), src.c_str()));
        }
        if (i == m_nFirst)
            s0 = p.m_header.llStartCoordinate;
        const int64_t span = p.NormalizePositions(true);
        int64_t start = 0;
        // New start = 2 * s0 - old start - span, each step checked for overflow; the old end
        // becomes the new start.
        if (__builtin_mul_overflow(s0, 2, &start) || __builtin_sub_overflow(start, p.m_header.llStartCoordinate, &start) ||
            __builtin_sub_overflow(start, span, &start)) {
            dropTemps();
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65210).c_str(), src.c_str()));
        }
        if (p.m_header.nTraces >= 2)
            p.Reverse();
        p.m_header.llStartCoordinate = start;
        // The reversal is now done in the data; with the flag still set, SetEnd would refuse the
        // series.
        p.m_header.dwFlags &= ~uint32_t(F4F_REVERSE_PENDING);
        CSeriesTempFile f;
        if (!f.Create(tmp, Name(target))) {
            dropTemps();
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65205).c_str(), tmp.c_str()));
        }
        // Listed after Create but before Save: a half-written temporary is removed, while a file
        // that already had the name, which makes Create fail, is left alone.
        written.push_back(tmp);
        if (!p.Save(&f) || !f.Sync()) {
            dropTemps();
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65208).c_str(), tmp.c_str(), ErrnoText(errno).c_str()));
        }
        if (protocol)
            WriteListLine(FileNamePart(Name(target)), {}, start, span);
        // newStart comes from the last source, which becomes the first file; newEnd comes from the
        // first source, which becomes the last file, and its end works out at s0 again.
        if (target == m_nFirst && newStart)
            *newStart = start;
        if (i == m_nFirst && newEnd)
            *newEnd = start + span;
    }
    // Makes the temporary names lasting before any original is replaced; they share one folder, so
    // one call covers them.
    if (!written.empty())
        SyncFolder(written.front());
    // Second pass: each rename replaces a whole profile by a whole profile.
    for (int j = m_nFirst; j <= m_nLast; ++j) {
        // The temporaries are not dropped when a rename fails. Once file 1 of 3 is replaced, its
        // old traces exist only in the temporary for number 3, so deleting that would lose them.
        if (::rename(tmpName(j).c_str(), Name(j).c_str()) != 0) {
            // Saved at once, since later calls may change errno.
            const int err = errno;
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65209).c_str(), Name(j).c_str(), ErrnoText(err).c_str()));
        }
        out.changed.push_back(Name(j));
    }
    if (!written.empty())
        SyncFolder(written.front());
    m_bReversePending = false;
    m_nListMode = 0;
    return out;
}

// Keeps the series' start and scales every distance from it by f. With s0 1000000, old end 1500000
// and new end 1400000, f is 0.8: a file at 1200000 moves to 1160000 and a position of 50000
// becomes 40000. Files are saved one by one, so a stop leaves the earlier ones scaled.
SeriesOutcome CSerialFiles::SetEnd(int64_t endMm, const KmTable* table, bool protocol, int64_t* end) {
    SeriesOutcome out;
    const int64_t oldEnd = FileEnd(Name(m_nLast));
    if (end)
        *end = oldEnd;
    KmTable km{};
    int kmMin = 0, kmMax = 0;
    if (table) {
        // Sorted as a copy, so the caller's table keeps its order.
        km = *table;
        SortKmTable(km);
        GetKmRange(km, kmMin, kmMax, false);
    }
    const bool marks = kmMin != 0 && kmMax != 0;

    int64_t s0 = 0;
    double f = 1;
    // Kilometre cursor: u the next kilometre's entry (-1 none), B its
    // boundary, p the next picket boundary, c the picket number, k the
    // kilometre picket labels carry.
    int u = -1, c = 0, k = 0;
    int64_t kmB = 0, pB = 0, kmK = 0;
    for (int i = m_nFirst; i <= m_nLast; ++i) {
        const std::string name = Name(i);
        CF4Profile p(false);
        int err = 0;
        if (!LoadProfile(p, name, &err)) {
            m_nListMode = 0;
            return Fail(out, err ? StrFormat(LoadString(65202).c_str(), name.c_str(), ErrnoText(err).c_str())
                                 : StrFormat(LoadString(65203).c_str(), name.c_str()));
        }
        F4ProfileHeader& h = p.m_header;
        if (i == m_nFirst) {
            // Checked on the first file, before anything is written or the list mode is set, which
            // is why this return has no reset.
            if (h.dwFlags & F4F_REVERSE_PENDING)
                return Fail(out, LoadString(65207));
            m_nListMode = 2;
            s0 = h.llStartCoordinate;
            // A series of zero length has no scale, and f would divide by zero; it is returned
            // unchanged.
            if (oldEnd == s0) {
                m_nListMode = 0;
                return out;
            }
            f = (double(endMm) - double(s0)) / (double(oldEnd) - double(s0));
            if (marks) {
                // Places the cursor at s0. For 12345000 mm, j is 12 and q is 3, so the next picket
                // is c = 4; with kilometre 13 next in the table, kmB is 13000000 and pB is
                // 13000000 - 6 * 100000 = 12400000. With q = 9, c is 10 and no picket comes before
                // the kilometre mark.
                const int64_t j = s0 / 1000000;
                for (int e = 0; e < kKmTableSize && km[size_t(e)].nLength != 0; ++e)
                    if (km[size_t(e)].nKm > j) {
                        u = e;
                        break;
                    }
                if (u >= 999)
                    u = -1;
                if (u >= 0) {
                    kmK = km[size_t(u)].nKm;
                    kmB = kmK * 1000000;
                    const int64_t q = (s0 - j * 1000000) / 100000;
                    c = int(q + 1);
                    pB = kmB - (9 - q) * 100000;
                    k = int(j);
                }
            }
            if (protocol)
                OpenList(2, out.message);
        } else {
            // Scales the distance from s0, not the coordinate itself, so the first file's start
            // stays where it is.
            const double shifted = std::trunc(double(h.llStartCoordinate - s0) * f);
            // Converting a double beyond the int64_t range is undefined, so the size is tested
            // before the cast; the negated form also turns away NaN.
            if (!(std::fabs(shifted) < 9.2e18) ||
                __builtin_add_overflow(s0, int64_t(shifted), &h.llStartCoordinate)) {
                m_nListMode = 0;
                return Fail(out, StrFormat(LoadString(65210).c_str(), name.c_str()));
            }
        }
        std::vector<F4TraceHeader>& th = p.m_pTraceHeaders;
        // New positions are worked out and checked aside first, so the marking loop works only on
        // values known to fit, and its sum of start and position cannot overflow. The first trace
        // keeps its position.
        std::vector<int32_t> pos(th.size());
        for (size_t t = 1; t < th.size(); ++t) {
            const double v = std::trunc(double(th[t].nPosition) * f);
            int64_t abs = 0;
            if (!(v >= INT32_MIN && v <= INT32_MAX) || __builtin_add_overflow(h.llStartCoordinate, int64_t(v), &abs)) {
                m_nListMode = 0;
                return Fail(out, StrFormat(LoadString(65210).c_str(), name.c_str()));
            }
            pos[t] = int32_t(v);
        }
        std::string texts;
        for (size_t t = 1; t < th.size(); ++t) {
            th[t].nPosition = pos[t];
            const int64_t at = h.llStartCoordinate + pos[t];
            // The cursor variables live outside the file loop, so kilometres and pickets run on
            // from one file to the next.
            if (u >= 0 && at >= kmB) {
                k = int(kmK);
                // Must come before kmB moves on. With nFirstMetre 1 the first picket lies 100 m
                // past the boundary, with 31 only 70 m.
                pB = kmB + (101 - int64_t(km[size_t(u)].nFirstMetre)) * 1000;
                c = 1;
                const std::string text = StrFormat("%dkm ", int(kmK));
                th[t].nMarkId = uint32_t(h.nMarks + 2);
                p.SetMark(th[t].nMarkId, text, 255);
                texts += text;
                // The next boundary follows from this kilometre's own length: 950 m after 13000000
                // gives 13950000. When the table ends, u becomes -1 and no more kilometre marks
                // are made.
                kmB += int64_t(km[size_t(u)].nLength) * 1000;
                ++u;
                if (u >= kKmTableSize || km[size_t(u)].nLength == 0)
                    u = -1;
                else
                    kmK = km[size_t(u)].nKm;
            }
            // Pickets 1 to 9 only; the tenth place belongs to the kilometre mark, which sets c
            // back to 1. Without a usable table c stays 0 and nothing is marked.
            if (c >= 1 && c <= 9 && at >= pB) {
                const std::string text = StrFormat("%dп%d ", k, c);
                th[t].nMarkId = uint32_t(h.nMarks + 2);
                p.SetMark(th[t].nMarkId, text, 65280);
                texts += text;
                pB += 100000;
                ++c;
            }
        }
        if (!SaveProfile(p, name, &err)) {
            m_nListMode = 0;
            return Fail(out, StrFormat(LoadString(65208).c_str(), name.c_str(), ErrnoText(err).c_str()));
        }
        out.changed.push_back(name);
        if (protocol)
            WriteListLine(FileNamePart(name), texts, h.llStartCoordinate, th.empty() ? 0 : th.back().nPosition);
        // Taken from the rescaled last file, so it can differ slightly from endMm because
        // positions are truncated to whole millimetres.
        if (i == m_nLast && end)
            *end = h.llStartCoordinate + p.NormalizePositions(true);
    }
    m_nListMode = 0;
    return out;
}

// A failure here does not stop the operations: they ignore the result and run without a list. kind
// indexes heads directly and must be 1 to 3.
bool CSerialFiles::OpenList(int kind, std::string& message) {
    CloseList();
    auto file = std::make_unique<CFile>();
    int err = 0;
    const std::string path = ListPath(kind);
    if (!file->Open(path, CFile::modeReadWrite | CFile::modeCreate, &err)) {
        message += (message.empty() ? "" : "\n") + LoadString(33097) + ": " + FileNamePart(path) + " " + ErrnoText(err);
        return false;
    }
    static const unsigned heads[] = {0, 65213, 65214, 65215};
    const std::string text = LoadString(65212) + ListTime() + LoadString(heads[kind]);
    try {
        file->Write(text.data(), text.size());
    } catch (const CFileException&) {
        return false;
    }
    // Kept only after the heading is written; until then m_pListFile is null and WriteListLine
    // does nothing.
    m_pListFile = std::move(file);
    return true;
}

void CSerialFiles::WriteListLine(const std::string& name, const std::string& marks, int64_t start, int64_t length) {
    if (!m_pListFile)
        return;
    // Despite its name, mm holds whole metres: a start of 12345678 gives 12345, so km 12 and m
    // 345, printed as "0012 345".
    const int64_t mm = start / 1000, km = mm / 1000, m = mm - km * 1000;
    // The line break goes in front, so each entry starts a new line after whatever the list ends
    // with.
    std::string line = "\r\n";
    if (m_nListMode == 1)
        line += StrFormat("%s %04lld %03lld ", name.c_str(), (long long)km, (long long)m);
    else if (m_nListMode == 2)
        line += StrFormat("%s %04lld %03lld  %05lld %s ", name.c_str(), (long long)km, (long long)m,
                          (long long)(length / 1000), marks.c_str());
    else
        line += StrFormat("%s %04lld %03lld  %05lld", name.c_str(), (long long)km, (long long)m,
                          (long long)(length / 1000));
    try {
        m_pListFile->Seek(0, CFile::end);
        m_pListFile->Write(line.data(), line.size());
    } catch (const CFileException&) {
        CloseList(); // the list is a record only; the operation goes on
    }
}

void CSerialFiles::CloseList() { m_pListFile.reset(); }

} // namespace dlv
