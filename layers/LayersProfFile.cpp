// The layer file (.ldt): header, rows, edit points and names, read plain or
// as a series of bzip2 streams, and the profile file it names.
#include "LayersProf.h"

#include "AtomicFile.h"
#include "Bzip2Stream.h"
#include "Codepage.h"
#include "File.h"
#include "FileUtil.h"
#include "LayerStrings.h"
#include "MemFile.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

namespace dlv {
namespace {

namespace fs = std::filesystem;

const char* const kBadLdt = "Bad *.ldt file";
// A row the reader would refuse: the file is not written.
constexpr unsigned IDS_LDT_BAD_ROW = 64120;
// The profile document type's filter name and extension list.
const char* const kProfileFilterName = "Delvora32 Files (*.gpr2;*.gpr;*.gprx)";
const char* const kProfileExtensions = ".gpr2;.gpr;.gprx";

// A function-local static is built on first use, so a locator can be installed even while other
// globals are still being initialised. The reference is writable: SetProfileLocator assigns
// through it.
ProfileLocator& Locator() {
    static ProfileLocator locator;
    return locator;
}

// Calling an empty std::function throws std::bad_function_call, so the test comes first and a
// missing locator gives the same empty answer as a cancelled dialog.
std::string AskForProfile(const ProfileFileQuery& q) {
    const ProfileLocator& l = Locator();
    return l ? l(q) : std::string();
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size())
        return false;
    // The size test above keeps s.end() - tail.size() inside the string. The casts matter because
    // tolower is undefined for negative char values, which bytes of non-ASCII names can be.
    return std::equal(tail.begin(), tail.end(), s.end() - tail.size(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is stored as C3 A9 and
// counts as 1.
size_t CharCount(const std::string& utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// The extension of a path's file name from its last dot; empty without one.
std::string Extension(const std::string& path) {
    // The folder part goes first, so a dot in a folder name is not taken for an extension:
    // "run.1/line" gives an empty result.
    const std::string name = FileNamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// None is a name without an extension, Other one with an extension that cannot be loaded or saved
// here. Callers treat them differently: Other is reported to the user and drops the stored path,
// None just fails.
enum class ProfileKind { None, Other, Gpr16, Float };

ProfileKind KindOfPath(const std::string& path) {
    const std::string ext = Extension(path);
    if (ext.empty())
        return ProfileKind::None;
    if (EndsWithNoCase(ext, ".dat") && ext.size() == 4)
        return ProfileKind::Gpr16;
    if ((ext.size() == 4 && EndsWithNoCase(ext, ".gpr")) || (ext.size() == 5 && EndsWithNoCase(ext, ".gpr2")))
        return ProfileKind::Float;
    return ProfileKind::Other;
}

bool CanOpenForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // open() with O_RDONLY succeeds on a directory too, so directories have to be ruled out
    // separately.
    return !fs::is_directory(path);
}

// The profile is written beside its target and renamed into place, so "can
// be created" means a file can be made in the target's folder.
bool CanCreate(const std::string& path) {
    if (path.empty() || fs::is_directory(path))
        return false;
    CAtomicFile probe;
    int err = 0;
    return probe.Open(path, &err); // removed again as it goes

}

// Resolves "." and ".." by text alone, without following links: "/a/b/../c.gpr" becomes
// "/a/c.gpr". When the absolute path cannot be formed, the path comes back unchanged.
std::string FullPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

void AppendBytes(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
// Four bytes in the machine's own byte order, matching ParseLdt, which reads straight into int32_t
// variables.
void AppendInt(std::string& out, int32_t v) { AppendBytes(out, &v, 4); }

// Reads the decompressed layout stream after stream. Plain files are one
// stream; bzip2 files are split at every "BZh91" and each piece decompressed
// on its own.
class LdtInput {
public:
    // Only cuts the bytes into pieces; nothing is decompressed until Open. A compressed file of
    // 100 bytes with the mark at 0 and 60 gives the pieces {0, 60} and {60, 40}.
    LdtInput(CBzip2Stream& bz, std::vector<uint8_t> bytes, bool compressed)
        : m_bz(bz), m_bytes(std::move(bytes)), m_compressed(compressed) {
        if (!m_compressed) {
            m_pieces.push_back({0, m_bytes.size()});
            return;
        }
        static const char kMagic[] = "BZh91";
        size_t start = 0;
        for (;;) {
            // The search begins behind the piece's own mark, otherwise it would find the same
            // piece again and never advance. The range test on the next line keeps the iterator
            // from passing the end in a very short file.
            const size_t from = start + 5;
            auto it = from < m_bytes.size() ? std::search(m_bytes.begin() + from, m_bytes.end(), kMagic, kMagic + 5)
                                            : m_bytes.end();
            const size_t next = size_t(it - m_bytes.begin());
            m_pieces.push_back({start, next - start});
            if (it == m_bytes.end())
                break;
            start = next;
        }
    }
    // Every early return of the caller passes through here, so the shared stream is not left open
    // on a buffer that is about to be freed.
    ~LdtInput() { Close(); }

    bool Open() { return OpenPiece(0); }
    // True when the stream closed properly. A bzip2 stream closes itself at
    // the end of its data; it failed when it ended on an error.
    bool Close() {
        if (!m_file)
            return true;
        // The result is taken before m_file is released, because the stream still reads from that
        // file until it is closed.
        const bool ok = m_bz.GetState() == CBzip2Stream::kClosed ? m_bz.LastResult() >= 0 : m_bz.CloseRead();
        m_file.reset();
        return ok;
    }
    bool MoreStreams() const { return m_piece + 1 < m_pieces.size(); }
    // The order of the tests matters: on the last piece the current stream stays open, and after a
    // failed close the next piece is not opened. In that case m_file is null and later reads
    // return 0.
    bool NextStream() { return MoreStreams() && Close() && OpenPiece(m_piece + 1); }

    // Repeats until n bytes have arrived, since one call may deliver fewer. A short count means
    // the end of this stream or an error; it does not go on into the next stream by itself.
    size_t Read(void* p, size_t n) {
        size_t got = 0;
        while (got < n && m_file) {
            const size_t r = m_bz.Read(static_cast<char*>(p) + got, n - got);
            if (r == 0)
                break;
            got += r;
        }
        return got;
    }
    // Reads a value that may begin the next stream when this one has ended.
    bool ReadAtStreamStart(void* p, size_t n) {
        size_t got = Read(p, n);
        // Moves on only when nothing at all was read, so a value may start a stream but not
        // straddle two: 2 bytes of a 4-byte value at the end of a stream make the read fail.
        while (got == 0 && NextStream())
            got = Read(p, n);
        return got == n;
    }
    // Bytes left in a plain file (as many as asked for in a compressed one,
    // whose size is known only by reading it).
    uint64_t Remaining() const {
        // The maximum makes the size checks in ParseLdt pass for compressed input, so there a
        // wrong count shows up only when a later read comes up short.
        if (m_compressed || !m_file)
            return std::numeric_limits<uint64_t>::max();
        return uint64_t(m_file->GetLength() - m_file->GetPosition());
    }

private:
    bool OpenPiece(size_t i) {
        m_piece = i;
        const auto [offset, size] = m_pieces[i];
        // The memory file is given a pointer into m_bytes, so m_bytes must not be resized or moved
        // from while a piece is open.
        m_file = std::make_unique<CMemFile>(m_bytes.data() + offset, size);
        if (!m_bz.OpenRead(m_file.get())) {
            m_file.reset();
            return false;
        }
        return true;
    }

    CBzip2Stream& m_bz;
    std::vector<uint8_t> m_bytes;
    bool m_compressed;
    std::vector<std::pair<size_t, size_t>> m_pieces;
    size_t m_piece = 0;
    std::unique_ptr<CMemFile> m_file;
};

// What a layer file holds, read completely before it replaces a layer set.
struct LdtContents {
    // Index of the last name, not a count: -1 means no names, 3 means four.
    int lastNameId = -1;
    int timeRange = 0;
    std::string profilePath;
    std::vector<LayerRow> rows;
    std::vector<LayerEditPoint> points;
    std::vector<LayerName> names;
};

// Reads header, profile path, rows, edit points and names in the order Serialize writes them. It
// stops at the first value that is short or out of range and leaves c partly filled, so the caller
// must discard c on false.
bool ParseLdt(LdtInput& in, LdtContents& c) {
    LdtFileHeader h;
    if (in.Read(&h, sizeof h) != sizeof h || h.nRows < 0 || h.nLastNameId < -1)
        return false;
    c.lastNameId = h.nLastNameId;
    c.timeRange = h.nTimeRange;
    uint8_t pathLength = 0;
    // The length byte is at most 255, so the zeroed 256-byte buffer keeps a terminator whatever
    // the file holds.
    char path[256] = {};
    if (in.Read(&pathLength, 1) != 1 || in.Read(path, pathLength) != pathLength)
        return false;
    c.profilePath = AnsiToUtf8(std::string_view(path, strnlen(path, sizeof path)));

    // A row takes at least 4 + 2 * 40 bytes.
    if (uint64_t(h.nRows) * 84 > in.Remaining())
        return false;
    // In a compressed file the row count has not been checked against any size, so the reservation
    // is capped at 65536 rows. Larger sets still load, as push_back grows the vector.
    c.rows.reserve(size_t(std::min(h.nRows, 1 << 16)));
    for (int r = 0; r < h.nRows; ++r) {
        int32_t count = 0;
        size_t got = in.Read(&count, 4);
        // An ended stream or a count of 0 means the rows go on in the next stream. Without a next
        // stream the 0 stays in count and fails the range check below, as it does in a plain file.
        while ((got == 0 || (got == 4 && count == 0)) && in.NextStream())
            got = in.Read(&count, 4);
        if (got != 4 || count < 2 || count > kMaxBoundaries)
            return false;
        LayerRow row;
        row.nCount = count;
        // The file holds only the used boundaries, so the slots from count up to kMaxBoundaries
        // are marked free here.
        std::fill(std::begin(row.b), std::end(row.b), kFreeBoundary);
        for (int k = 0; k < count; ++k) {
            static_assert(sizeof(LayerBoundary) == 40, "stored as it is laid out in memory");
            if (in.Read(&row.b[k], sizeof(LayerBoundary)) != sizeof(LayerBoundary))
                return false;
        }
        c.rows.push_back(row);
    }

    int32_t points = 0;
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one. The product is formed in 64 bits so that it cannot overflow.
    if (!in.ReadAtStreamStart(&points, 4) || points < 0 || uint64_t(points) * 8 > in.Remaining())
        return false;
    for (int i = 0; i < points; ++i) {
        LayerEditPoint p;
        if (in.Read(&p, sizeof p) != sizeof p)
            return false;
        c.points.push_back(p);
    }

    // With lastNameId -1 the loop does not run. Only the first name may begin a new stream; the
    // others must follow in the same one.
    for (int id = 0; id <= c.lastNameId; ++id) {
        LayerName n;
        uint8_t length = 0;
        char text[256] = {};
        if (!(id == 0 ? in.ReadAtStreamStart(&n.bUsed, 4) : in.Read(&n.bUsed, 4) == 4) || in.Read(&length, 1) != 1 ||
            in.Read(text, length) != length)
            return false;
        // The stored length counts the terminating zero that Serialize adds; strnlen leaves it out
        // of the name.
        n.name = AnsiToUtf8(std::string_view(text, strnlen(text, length)));
        c.names.push_back(std::move(n));
    }
    return true;
}

// Puts the stream's previous mode back when a read or write is over.
class ModeGuard {
public:
    // The stream is shared by the application, so a mode set for one file must not remain for the
    // next user.
    explicit ModeGuard(CBzip2Stream& bz) : m_bz(bz), m_mode(bz.GetMode()) {}
    ~ModeGuard() { m_bz.SetCompressed(m_mode); }

private:
    CBzip2Stream& m_bz;
    int m_mode;
};

} // namespace

void SetProfileLocator(ProfileLocator locator) { Locator() = std::move(locator); }

// Builds the whole file in memory, then writes it through an atomic file and commits only when
// every step succeeded, so a failed save leaves the old layer file in place. The profile is saved
// afterwards, and its outcome does not change the return value.
bool CLayersProf::Serialize(const std::string& path, bool storing) {
    if (!storing)
        return ReadLdt(path);
    if (!EndsWithNoCase(path, ".ldt")) {
        ShowMessage("Illegal filepath: " + path);
        return false;
    }

    // Counts from what is there, so that the file always reads back; a row
    // that could not be read back stops the save before the file is touched.
    const int rows = int(m_pRows.size());
    // Takes the smaller of the counter and what the vector really holds: a counter of 5 with four
    // names gives 3, and an empty vector gives -1.
    const int lastNameId = std::max(std::min(m_nLastNameId, int(m_pNames.size()) - 1), -1);
    for (int r = 0; r < rows; ++r) {
        const int count = m_pRows[size_t(r)].nCount;
        // The same range that ParseLdt accepts; the two checks have to change together.
        if (count < 2 || count > kMaxBoundaries) {
            ShowMessage(StrFormat(LoadString(IDS_LDT_BAD_ROW).c_str(), r, count, path.c_str()), "Error",
                        MsgIcon::Error);
            return false;
        }
    }
    std::string out;
    const LdtFileHeader h{rows, lastNameId, kMaxBoundaries, m_nTimeRange};
    AppendBytes(out, &h, sizeof h);
    std::string ansiPath = Utf8ToAnsi(m_strProfilePath);
    // The length is stored in one byte, so the path is cut to 255 bytes after conversion to the
    // ANSI code page.
    ansiPath.resize(std::min<size_t>(ansiPath.size(), 255));
    out.push_back(char(uint8_t(ansiPath.size())));
    out += ansiPath;
    {
        // About a hundred progress steps for large sets, one per row for small ones: 1000 rows
        // give d = 10 and 100 steps, 150 rows give d = 1 and 150 steps.
        const int d = rows > 199 ? rows / 100 : 1;
        ProgressScope progress(std::string(), 0, rows / d + 2);
        int pos = 0;
        // Three boundaries per row is only a guess that saves reallocations; longer rows still fit
        // because the string grows.
        out.reserve(out.size() + size_t(rows) * (4 + 3 * sizeof(LayerBoundary)));
        for (int r = 0; r < rows; ++r) {
            const LayerRow& row = m_pRows[size_t(r)];
            const int count = row.nCount;
            AppendInt(out, count);
            AppendBytes(out, row.b, size_t(count) * sizeof(LayerBoundary));
            if (r % d == 0)
                progress.Step(++pos);
        }
    }
    AppendInt(out, int32_t(m_pEditPoints.size()));
    AppendBytes(out, m_pEditPoints.data(), m_pEditPoints.size() * sizeof(LayerEditPoint));
    for (int id = 0; id <= lastNameId; ++id) {
        std::string name = Utf8ToAnsi(m_pNames[size_t(id)].name);
        // One byte less than for the path, because the terminator is counted in the length: 254 +
        // 1 = 255 still fits the length byte.
        name.resize(std::min<size_t>(name.size(), 254));
        AppendInt(out, m_pNames[size_t(id)].bUsed);
        out.push_back(char(uint8_t(name.size() + 1)));
        out += name;
        out.push_back('\0');
    }

    CBzip2Stream& bz = AppBzip2Stream();
    if (bz.GetState() != CBzip2Stream::kClosed)
        return false; // busy with another file
    bool ok = false;
    {
        ModeGuard mode(bz);
        if (!bz.SetCompressed(CBzip2Stream::kPlain))
            return false;
        CAtomicFile file;
        int err = 0;
        if (!file.Open(path, &err)) {
            ShowMessage(path + " " + ErrnoText(err), "Error", MsgIcon::Error);
            return false;
        }
        bz.SetBlockSize(9);
        try {
            ok = bz.OpenWrite(&file) && bz.Write(out.data(), out.size());
            // CloseWrite stands on the left so that it runs even when the write failed; with the
            // operands swapped the stream would stay open.
            ok = bz.CloseWrite() && ok;
        } catch (const CFileException& e) {
            e.ReportError();
            // Closes the stream after an exception as well, since every later load or save refuses
            // to start unless its state is kClosed.
            bz.CloseWrite();
            ok = false;
        }
        ok = ok && file.Commit();
    }
    if (ok && m_bSaveProfile)
        SaveProfileFile();
    return ok;
}

// Reads the whole file into memory, parses it into a local LdtContents and only then replaces the
// members. False has two meanings: the layer file was unusable and nothing changed, or the layers
// were replaced but their profile could not be loaded.
bool CLayersProf::ReadLdt(const std::string& path) {
    CFile file;
    int err = 0;
    if (!file.Open(path, CFile::modeRead, &err)) {
        ReportFileError(path, err);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(std::max<int64_t>(file.GetLength(), 0)));
        // Trims the buffer to the bytes actually read, which may be fewer than the reported
        // length.
        bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    } catch (const std::bad_alloc&) {
        ShowMessage(kBadLdt);
        return false;
    }
    file.Close();

    CBzip2Stream& bz = AppBzip2Stream();
    if (bz.GetState() != CBzip2Stream::kClosed)
        return false; // busy with another file
    LdtContents c;
    bool parsed = false;
    {
        ModeGuard mode(bz);
        // The format is recognised by content, not by name; a file shorter than 3 bytes counts as
        // plain.
        const bool compressed = bytes.size() >= 3 && std::memcmp(bytes.data(), "BZh", 3) == 0;
        if (!bz.SetCompressed(compressed ? CBzip2Stream::kBzip2 : CBzip2Stream::kPlain))
            return false;
        // Declared after the mode guard and so destroyed before it: the stream is closed first,
        // then its mode is put back.
        LdtInput in(bz, std::move(bytes), compressed);
        if (!in.Open())
            return false; // the stream has said why
        try {
            parsed = ParseLdt(in, c);
        } catch (const std::bad_alloc&) {
            parsed = false;
        }
        if (!in.Close())
            return false;
    }
    if (!parsed) {
        // The document does not open: the layer set stays as it was.
        ShowMessage(kBadLdt);
        return false;
    }

    // The depth type is not part of the layer file; it comes from the application's settings.
    m_nDepthType = GetProfileInt("LayerProf", "DeepType", 0);
    m_pRows = std::move(c.rows);
    m_nRows = int(m_pRows.size());
    m_nLastNameId = c.lastNameId;
    m_pNames = std::move(c.names);
    m_pEditPoints = std::move(c.points);
    m_nEditPoints = int(m_pEditPoints.size());
    m_nTimeRange = c.timeRange;
    m_strProfilePath = c.profilePath;
    UpdateDepthRange();

    const bool loaded = LoadProfileFile(&path);
    if (!loaded) {
        // The rows stay over blank profiles; the float one keeps the file's
        // time range so that depths still convert.
        if (m_nRows > 0 && m_profile.AllocTraces(m_nRows, 512, true))
            m_profile.m_header.nTimeRange = m_nTimeRange;
        m_gprProf.m_header.TimeRange = 100;
    }
    // Comes after both outcomes, so the counts that divide depth arithmetic fit whichever profile
    // is now live, loaded or blank.
    TakeLiveCounts();
    return loaded;
}

// Tries the stored path, then the layer file's folder, then asks until a file opens or the user
// cancels. The extension of the path found decides which of the two profiles is loaded and becomes
// live.
bool CLayersProf::LoadProfileFile(const std::string* ldtPath) {
    const std::string noData = LoadString(IDS_NO_DATA_FILE);
    if (CharCount(m_strProfilePath) > 254)
        return false;
    std::string path = m_strProfilePath;
    bool found = CanOpenForReading(path);
    if (!found && ldtPath) {
        // Moved together with its layer file: the stored path is a Windows
        // one, so the name is split off at either separator.
        const std::string beside = (fs::path(*ldtPath).parent_path() / FileNamePart(path)).string();
        if (CanOpenForReading(beside)) {
            path = beside;
            found = true;
        }
    }
    while (!found) {
        ProfileFileQuery q;
        q.path = FileNamePart(path);
        q.filter = std::string("\"") + kProfileFilterName + "|*.gpr;*.gpr2|All Files (*.*)|*.*||\"";
        q.defaultExt = kProfileExtensions;
        const std::string answer = AskForProfile(q);
        if (answer.empty()) {
            // After a cancel the path becomes the "no data file" text, which SaveProfileFile
            // recognises and then refuses to save.
            path = noData;
            break;
        }
        path = answer;
        // The answer is tested like the stored path; if it does not open, the question comes again
        // with that file name proposed.
        found = CanOpenForReading(path);
    }
    m_strProfilePath = path;

    const ProfileKind kind = KindOfPath(path);
    if (kind == ProfileKind::None)
        return false;
    if (kind == ProfileKind::Other) {
        ShowMessage(StrFormat(LoadString(IDS_BAD_DATA_EXTENSION).c_str(), Extension(path).c_str()));
        m_strProfilePath = noData;
        return false;
    }

    m_strProfilePath = FullPath(path);
    if (kind == ProfileKind::Gpr16) {
        // Shrinks the profile that will not be live before the other one is loaded, so that two
        // large profiles are not held at once.
        m_profile.AllocTraces(20, 255, true);
        if (!m_gprProf.Load(m_strProfilePath))
            return false;
        m_nKind = 0;
        GprProfHeader& g = m_gprProf.m_header;
        if (g.ShiftActive != 0) // the search is suppressed: the direct wave is taken as sample 1
            g.FirstArrival = 1;
        if (g.TimeRange != m_nTimeRange) {
            m_nTimeRange = g.TimeRange;
            UpdateDirectWave();
        }
        m_nSamplesPerTrace = m_gprProf.m_nStride;
        m_nSamples = m_gprProf.GetSampleCount();
        return true;
    }
    m_gprProf.Allocate(20, 255);
    if (!m_profile.LoadFile(m_strProfilePath))
        return false;
    m_nKind = 1;
    if (m_profile.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL)
        m_profile.m_header.nFirstArrival = 1;
    // When layer file and profile disagree on the time range, the profile's value wins and the
    // direct wave is updated for it.
    if (m_profile.m_header.nTimeRange != m_nTimeRange) {
        m_nTimeRange = m_profile.m_header.nTimeRange;
        UpdateDirectWave();
    }
    m_nSamplesPerTrace = m_profile.m_nStride;
    m_nSamples = m_profile.m_header.nSamples;
    // Rows beyond the last trace are dropped and m_nRows follows: 500 rows over 480 traces become
    // 480. A profile with more traces than rows leaves the rows as they are.
    if (m_profile.m_header.nTraces < m_nRows) {
        m_pRows.resize(size_t(std::max(m_profile.m_header.nTraces, 0)));
        m_nRows = int(m_pRows.size());
    }
    return true;
}

// Asks for another target until one can be created, then chooses the format by extension. It may
// change m_strProfilePath and, for a 16-bit set saved as float, also which profile is live.
bool CLayersProf::SaveProfileFile() {
    const std::string noData = LoadString(IDS_NO_DATA_FILE);
    if (m_strProfilePath == noData)
        return false;
    std::string path = m_strProfilePath;
    while (!CanCreate(path)) {
        ProfileFileQuery q;
        q.save = true;
        q.path = path;
        q.filter = kProfileFilterName;
        q.defaultExt = kProfileExtensions;
        path = AskForProfile(q);
        if (path.empty()) {
            // Remembering the cancel in the path makes later saves return at the first test
            // instead of asking again.
            m_strProfilePath = noData;
            return false;
        }
    }
    m_strProfilePath = path;
    const ProfileKind kind = KindOfPath(path);
    if (kind == ProfileKind::None)
        return false;
    if (kind == ProfileKind::Other) {
        ShowMessage(StrFormat(LoadString(IDS_BAD_DATA_EXTENSION).c_str(), Extension(path).c_str()));
        m_strProfilePath = noData;
        return false;
    }
    // A float set is not converted down to the 16-bit format; the user is told and nothing is
    // written.
    if (kind == ProfileKind::Gpr16 && m_nKind != 0) {
        ShowMessage(LoadString(IDS_FLOAT_NEEDS_GPR));
        return false;
    }
    m_strProfilePath = FullPath(path);
    if (kind == ProfileKind::Gpr16)
        return m_gprProf.Save(m_strProfilePath);
    if (m_nKind == 0) {
        // A 16-bit set written as .gpr or .gpr2 becomes a float set.
        if (!m_profile.LoadFromGprProf(m_gprProf))
            return false;
        // The order matters: the conversion above needs the 16-bit data before Allocate shrinks
        // it, and TakeLiveCounts reads the profile that m_nKind selects, so the kind is switched
        // first.
        m_nKind = 1;
        m_gprProf.Allocate(20, 255);
        TakeLiveCounts();
    }
    return m_profile.SaveFile(m_strProfilePath);
}

bool CLayersProf::NewFromProfileFile() {
    // The old rows go before the load, so none of them is matched against the new profile. If the
    // load fails, the set is left without rows.
    m_pRows.clear();
    m_nRows = 0;
    if (!LoadProfileFile(nullptr))
        return false;
    BuildDefaultRows();
    return true;
}

} // namespace dlv
