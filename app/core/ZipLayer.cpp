/*
 * Reads and writes ZIP archives on a file descriptor that the caller owns, through a ZipHandle
 * that is either a reader or a writer. minizip handles the format and reaches the descriptor
 * through the Fd callbacks. ZipOpenForRead checks the items and lists them; ZipGetItem and
 * ZipUnzipItem then work on that list by index, unpacking below the folder given to ZipSetBaseDir.
 * A writer goes from ZipCreate through one ZipAddItem per item to ZipCloseWriter, and
 * ZipFolderToFile runs that sequence for a folder. The last result of each side also stays in a
 * global shared by all handles.
 */
#include "ZipLayer.h"

#include "FileTime.h"
#include "MessageSink.h"
#include "StrFormat.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace dlv {

namespace {

// The open functions return a handle, so a null one can explain itself only through these.
// ZipResultText reads the first for ZR_RECENT, ZipFolderToFile the second when ZipCreate gives
// null. They are plain globals without a lock.
unsigned g_lastReadResult = ZR_OK;
unsigned g_lastWriteResult = ZR_OK;

constexpr size_t kBlock = 16384;
constexpr unsigned kMadeBy = 0x0B17; // NTFS host, version 2.3

// minizip reads and writes through these: a descriptor with the offset at
// which the archive starts.
struct FdStream {
    int fd = -1;
    // Tell and seek convert by this offset, so an archive may stand behind other data in the same
    // file.
    off_t base = 0;
    // FdWrite only ever sets this, so ZipAddItem and ZipCloseWriter can still notice a failed
    // write after later ones succeeded.
    bool error = false;
};

// minizip passes the path argument of its open call through unread, so what arrives as the name is
// the FdStream pointer itself, and it becomes the stream of the other callbacks.
voidpf ZCALLBACK FdOpen(voidpf, const void* name, int) { return const_cast<void*>(name); }
// Repeats until size bytes have arrived, because read may return fewer. End of file gives a short
// count without an error; only a negative result other than EINTR marks the stream.
uLong ZCALLBACK FdRead(voidpf, voidpf s, void* buf, uLong size) {
    auto* f = static_cast<FdStream*>(s);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::read(f->fd, static_cast<char*>(buf) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            f->error = n < 0;
            break;
        }
        done += uLong(n);
    }
    return done;
}
// Here a result of 0 counts as an error too, otherwise the loop would not end. Extract borrows
// this function for its output files, to get the same handling of short writes and EINTR.
uLong ZCALLBACK FdWrite(voidpf, voidpf s, const void* buf, uLong size) {
    auto* f = static_cast<FdStream*>(s);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::write(f->fd, static_cast<const char*>(buf) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            f->error = true;
            break;
        }
        done += uLong(n);
    }
    return done;
}
// With base 100 and the descriptor at 130 minizip is told 30. A failed lseek gives -1, which lies
// below any base the open functions accept, and so comes back as the error value.
ZPOS64_T ZCALLBACK FdTell(voidpf, voidpf s) {
    auto* f = static_cast<FdStream*>(s);
    const off_t p = ::lseek(f->fd, 0, SEEK_CUR);
    return p < f->base ? ZPOS64_T(-1) : ZPOS64_T(p - f->base);
}
// Only SEEK_SET needs the base: with base 100, offset 30 goes to 130 in the file. The other
// origins are the same place in both counts. minizip expects 0 for success, not the new position.
long ZCALLBACK FdSeek(voidpf, voidpf s, ZPOS64_T offset, int origin) {
    auto* f = static_cast<FdStream*>(s);
    off_t r = -1;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        r = ::lseek(f->fd, f->base + off_t(offset), SEEK_SET);
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        r = ::lseek(f->fd, off_t(offset), SEEK_CUR);
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        r = ::lseek(f->fd, off_t(offset), SEEK_END);
        break;
    }
    return r < 0 ? -1 : 0;
}
int ZCALLBACK FdClose(voidpf, voidpf) { return 0; } // the descriptor is the caller's
int ZCALLBACK FdError(voidpf, voidpf s) { return static_cast<FdStream*>(s)->error ? 1 : 0; }

zlib_filefunc64_def FdFuncs() {
    zlib_filefunc64_def d{};
    d.zopen64_file = FdOpen;
    d.zread_file = FdRead;
    d.zwrite_file = FdWrite;
    d.ztell64_file = FdTell;
    d.zseek64_file = FdSeek;
    d.zclose_file = FdClose;
    d.zerror_file = FdError;
    return d;
}

// The cast matters: tolower is undefined for a negative char, which bytes of UTF-8 are where char
// is signed. ZipAddItem uses the result only to compare endings, ZipFolderToFile only to recognise
// one file name.
std::string LowerZipLayer(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test must come first, or the subtraction would wrap for a string shorter than the
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Replaces bytes that are no UTF-8 with '_', so every name is valid text.
std::string ValidUtf8(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length, 0 meaning that no character can start
        // here. A refused byte costs one '_' and one step, so reading resumes at the very next
        // byte: E9 61 becomes "_a", while C3 A9 is kept whole. Control characters below 0x20 are
        // replaced as well.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (ok && c >= 0x20) {
            out.append(s, i, len);
            i += len;
        } else {
            out += '_';
            ++i;
        }
    }
    return out;
}

// At most n bytes of UTF-8, never ending inside a character.
void CutUtf8(std::string& s, size_t n) {
    if (s.size() <= n)
        return;
    s.resize(n);
    // Steps back over continuation bytes to the last lead byte and drops that character if it is
    // incomplete. With n = 260 and a three-byte character starting at index 258, two of its bytes
    // remain; 2 < 3, so the string shrinks to 258.
    size_t k = s.size();
    while (k > 0 && (static_cast<unsigned char>(s[k - 1]) & 0xC0) == 0x80)
        --k;
    if (k > 0 && static_cast<unsigned char>(s[k - 1]) >= 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(s[k - 1]);
        const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (s.size() - (k - 1) < len)
            s.resize(k - 1);
    }
}

// One second is 10,000,000 ticks. The way back drops fractions: the epoch plus 19,999,999 ticks
// gives second 1.
int64_t UnixToFileTime(int64_t secs) { return secs * 10000000LL + kFileTimeUnixEpoch; }
int64_t FileTimeToUnix(int64_t ft) { return (ft - kFileTimeUnixEpoch) / 10000000LL; }

// Packs the UTC time into the DOS fields, with seconds in steps of two: 2001-02-03 04:05:06
// becomes 0x2A4320A3, where the year is stored as 21 and the seconds as 3. The format begins in
// 1980, so earlier times become its first day.
uint32_t DosDateTime(time_t t) {
    struct tm u{};
    gmtime_r(&t, &u);
    if (u.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01
    return uint32_t(((u.tm_year - 80) << 25) | ((u.tm_mon + 1) << 21) | (u.tm_mday << 16) | (u.tm_hour << 11) |
                    (u.tm_min << 5) | (u.tm_sec / 2));
}

// Unpacks the same bit fields, but as local time; -1 for tm_isdst lets mktime decide about summer
// time. Fields out of range are normalised by mktime: a date of 0 has month -1 and day 0 and
// becomes 30 November 1979.
int64_t DosToUnixLocal(uint32_t d) {
    struct tm t{};
    t.tm_year = int((d >> 25) & 0x7f) + 80;
    t.tm_mon = int((d >> 21) & 0xf) - 1;
    t.tm_mday = int((d >> 16) & 0x1f);
    t.tm_hour = int((d >> 11) & 0x1f);
    t.tm_min = int((d >> 5) & 0x3f);
    t.tm_sec = int(d & 0x1f) * 2;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

// ZIP numbers are little-endian whatever the host: Put16 of 0x5455 stores 55 54, the letters "UT".
void Put16(std::vector<unsigned char>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<unsigned char>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// The "UT" extra field: flags 7 and the times that follow (all three, or
// only the modification time in the central directory).
void ReadUtField(const unsigned char* p, size_t n, ZipItemInfo& info) {
    size_t i = 0;
    // Extra data is a chain of records, each with a 2-byte id, a 2-byte length and that many
    // bytes. Fewer than 4 bytes left, or a length that runs past n, ends the walk and keeps what
    // was read so far.
    while (i + 4 <= n) {
        const unsigned id = p[i] | p[i + 1] << 8, len = p[i + 2] | p[i + 3] << 8;
        const unsigned char* d = p + i + 4;
        if (i + 4 + len > n)
            return;
        if (id == 0x5455 && len >= 1) {
            const unsigned flags = d[0];
            size_t k = 1;
            // Takes the next 4-byte time if the record still holds one, otherwise leaves dst
            // alone. That is how a central record with flags 7 but length 5 changes only the
            // modification time. The value is signed, so times before 1970 work.
            auto next = [&](int64_t& dst) {
                if (k + 4 <= len) {
                    int32_t v;
                    std::memcpy(&v, d + k, 4);
                    dst = UnixToFileTime(v);
                    k += 4;
                }
            };
            if (flags & 1)
                next(info.modificationTime);
            if (flags & 2)
                next(info.accessTime);
            if (flags & 4)
                next(info.creationTime);
        }
        i += 4 + len;
    }
}

// One entry of the archive as found on opening. pos lets Extract jump straight back to it, and bit
// 0 of flag marks an encrypted item.
struct Item {
    unz64_file_pos pos{};
    ZipItemInfo info;
    unsigned flag = 0;
    bool isDir = false;
    // Half-open byte range of the compressed data, counted from the start of the archive.
    uint64_t dataStart = 0, dataEnd = 0;
};

} // namespace

// The state behind an HZIP. kind decides whether unz or zip is in use, and the public functions
// test it first, so a reader passed to a writer function gives ZR_ARGS.
struct ZipHandle {
    int kind = 0; // 1 reader, 2 writer
    // minizip keeps a pointer to this member, so the handle must stay at one address until it is
    // closed.
    FdStream stream;
    unzFile unz = nullptr;
    zipFile zip = nullptr;
    std::vector<Item> items;
    std::string baseDir;
    // The first failure that spoiled the archive being written. Once set, ZipAddItem refuses
    // further items and ZipCloseWriter reports it.
    unsigned writeError = ZR_OK;
    bool ended = false;
};

// Builds a relative path from the raw name. "C:\data\x.txt" gives "data/x.txt", "/etc/x" gives
// "etc/x" and "a/b/../c" gives "c". A name with nothing left gives an empty string, which Extract
// refuses.
std::string ZipSafeName(const std::string& rawIn) {
    std::string raw = rawIn;
    std::replace(raw.begin(), raw.end(), '\\', '/');
    if (raw.size() >= 2 && raw[1] == ':' && std::isalpha(static_cast<unsigned char>(raw[0])))
        raw.erase(0, 2);
    // Components; ".." drops itself and whatever came before it.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t slash = raw.find('/', start);
        if (slash == std::string::npos)
            slash = raw.size();
        std::string part = raw.substr(start, slash - start);
        if (part == "..")
            parts.clear();
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    // A closing slash marks a folder and is kept, but not on an empty result, which would turn
    // into the root.
    if (!rawIn.empty() && (rawIn.back() == '/' || rawIn.back() == '\\') && !out.empty())
        out += '/';
    return out;
}

// ---- reading ----

HZIP ZipOpenForRead(int fd, const char* password) {
    (void)password;
    auto h = std::make_unique<ZipHandle>();
    h->kind = 1;
    h->stream.fd = fd;
    // Fails for a pipe or socket, so only seekable descriptors get through.
    h->stream.base = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    struct stat st{};
    if (fd < 0 || h->stream.base < 0 || ::fstat(fd, &st) != 0) {
        g_lastReadResult = ZR_NOFILE;
        return nullptr;
    }
    const uint64_t archiveSize = uint64_t(st.st_size - h->stream.base);
    zlib_filefunc64_def funcs = FdFuncs();
    h->unz = unzOpen2_64(&h->stream, &funcs);
    if (!h->unz) {
        g_lastReadResult = ZR_CORRUPT;
        return nullptr;
    }
    // Every item is looked at before anything is extracted: its data must lie
    // inside the archive and no two items may share bytes (one deflate stream
    // named many times is how small archives inflate to huge sizes).
    bool bad = false;
    // The loop fills items in archive order, and the position in that vector is the index callers
    // use. An item that cannot be examined sets bad and the whole archive is given up.
    for (int r = unzGoToFirstFile(h->unz); r == UNZ_OK; r = unzGoToNextFile(h->unz)) {
        Item it;
        unz_file_info64 fi{};
        char name[1024];
        // An extra field's length is a 16-bit number, so this buffer holds the largest one, from
        // the central directory or the local header.
        std::vector<unsigned char> extra(65536);
        if (unzGetCurrentFileInfo64(h->unz, &fi, name, sizeof name, extra.data(), uLong(extra.size()), nullptr,
                                    0) != UNZ_OK) {
            bad = true;
            break;
        }
        unzGetFilePos64(h->unz, &it.pos);
        it.flag = unsigned(fi.flag);
        // minizip writes no terminator when the name fills the buffer, so the length is taken from
        // the header and limited to 1023.
        const std::string raw(name, std::min<size_t>(fi.size_filename, sizeof name - 1));
        it.info.index = int(h->items.size());
        it.info.name = ZipSafeName(ValidUtf8(raw));
        CutUtf8(it.info.name, 260);
        const unsigned host = unsigned(fi.version >> 8) & 0xff;
        const uint32_t unixMode = uint32_t(fi.external_fa >> 16);
        // For these hosts the low byte already holds DOS attributes; 11 is the one kMadeBy writes.
        // For the others the upper 16 bits are read as a Unix mode and translated.
        if (host == 0 || host == 7 || host == 11 || host == 14) {
            it.info.attributes = uint32_t(fi.external_fa & 0xff);
        } else {
            it.info.attributes = kZipAttrArchive;
            if (S_ISDIR(unixMode))
                it.info.attributes |= kZipAttrDirectory;
            if (!(unixMode & 0200))
                it.info.attributes |= kZipAttrReadOnly;
            it.info.isLink = S_ISLNK(unixMode);
        }
        // Tested on the raw name, because cutting info.name to 260 bytes can remove the final
        // slash.
        it.isDir = (it.info.attributes & kZipAttrDirectory) || EndsWith(raw, "/") || EndsWith(raw, "\\");
        const int64_t t = UnixToFileTime(DosToUnixLocal(uint32_t(fi.dosDate)));
        // The DOS date serves for all three times until a "UT" field, first the central and then
        // the fuller local one, replaces some of them.
        it.info.accessTime = it.info.creationTime = it.info.modificationTime = t;
        ReadUtField(extra.data(), fi.size_file_extra, it.info);
        it.info.compressedSize = (long long)fi.compressed_size;
        it.info.uncompressedSize = (long long)fi.uncompressed_size;
        // The last argument opens the item raw, so nothing is inflated. Opening it makes minizip
        // read the local header, and only then is the start of the data known.
        if (unzOpenCurrentFile2(h->unz, nullptr, nullptr, 1) == UNZ_OK) {
            it.dataStart = unzGetCurrentFileZStreamPos64(h->unz);
            const int n = unzGetLocalExtrafield(h->unz, extra.data(), unsigned(extra.size()));
            if (n > 0)
                ReadUtField(extra.data(), size_t(n), it.info);
            unzCloseCurrentFile(h->unz);
        } else {
            bad = true;
            break;
        }
        it.dataEnd = it.dataStart + fi.compressed_size;
        // The first test catches a sum that wrapped round. With an archive of 1000 bytes, data at
        // 900 with size 200 ends at 1100 and is refused. A stored item, method 0, must have equal
        // sizes.
        if (it.dataEnd < it.dataStart || it.dataEnd > archiveSize ||
            (fi.compression_method == 0 && fi.compressed_size != fi.uncompressed_size)) {
            bad = true;
            break;
        }
        h->items.push_back(std::move(it));
    }
    if (!bad) {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const Item& it : h->items)
            if (it.dataEnd > it.dataStart)
                ranges.emplace_back(it.dataStart, it.dataEnd);
        // After sorting by start, comparing neighbours is enough to find any overlap. [30, 80) and
        // [80, 120) pass since 80 is not below 80; [30, 80) and [60, 120) are refused. Empty items
        // were left out, as they occupy no bytes.
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size() && !bad; ++i)
            bad = ranges[i].first < ranges[i - 1].second;
    }
    if (bad) {
        unzClose(h->unz);
        g_lastReadResult = ZR_CORRUPT;
        return nullptr;
    }
    h->baseDir = "./";
    g_lastReadResult = ZR_OK;
    return h.release();
}

// Index -1 asks for the number of items, which comes back in info->index with the other fields at
// their defaults.
unsigned ZipGetItem(HZIP h, int index, ZipItemInfo* info) {
    if (!h || h->kind != 1 || !info)
        return g_lastReadResult = ZR_ARGS;
    if (index == -1) {
        *info = ZipItemInfo{};
        info->index = int(h->items.size());
        return g_lastReadResult = ZR_OK;
    }
    if (index < 0 || size_t(index) >= h->items.size())
        return g_lastReadResult = ZR_ARGS;
    *info = h->items[size_t(index)].info;
    return g_lastReadResult = ZR_OK;
}

unsigned ZipSetBaseDir(HZIP h, const std::string& folder) {
    if (!h || h->kind != 1)
        return g_lastReadResult = ZR_ARGS;
    h->baseDir = folder;
    if (h->baseDir.empty() || (h->baseDir.back() != '/' && h->baseDir.back() != '\\'))
        h->baseDir += '/';
    return g_lastReadResult = ZR_OK;
}

namespace {

// Creates the folders of rel below base; refuses to pass through a link.
bool MakeFolders(const std::string& base, const std::string& rel) {
    // Works through each prefix that ends at a slash: "a/b/c.txt" makes a and a/b and leaves c.txt
    // alone. The base itself must exist. lstat looks at a link rather than its target, so a link
    // to a folder fails the S_ISDIR test.
    size_t pos = 0;
    while ((pos = rel.find('/', pos)) != std::string::npos) {
        const std::string dir = base + rel.substr(0, pos);
        struct stat st{};
        if (::lstat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
        } else if (::mkdir(dir.c_str(), 0700) != 0) {
            return false;
        }
        ++pos;
    }
    return true;
}

// Unpacks one item to baseDir + rel and leaves no partial file: each failure after the file is
// created ends in unlink. rel must have been through ZipSafeName.
unsigned Extract(ZipHandle& h, const Item& it, const std::string& rel) {
    if (it.info.isLink || rel.empty())
        return ZR_NOFILE;
    if (it.isDir) {
        std::string d = rel;
        // MakeFolders only creates what stands before a slash, so the last folder needs one behind
        // it.
        if (d.back() != '/')
            d += '/';
        return MakeFolders(h.baseDir, d) ? ZR_OK : ZR_NOFILE;
    }
    if (!MakeFolders(h.baseDir, rel))
        return ZR_NOFILE;
    if (it.flag & 1)
        return ZR_PASSWORD;
    // Nothing is inflated that the disk could not hold.
    struct statvfs vfs{};
    // If statvfs itself fails the check is skipped, and a full disk shows up later as a failed
    // write.
    if (::statvfs(h.baseDir.c_str(), &vfs) == 0 &&
        uint64_t(it.info.uncompressedSize) > uint64_t(vfs.f_bavail) * vfs.f_frsize)
        return ZR_WRITE;
    const std::string path = h.baseDir + rel;
    ::unlink(path.c_str()); // replaces a file, never writes through a link
    const mode_t mode = (it.info.attributes & kZipAttrReadOnly) ? 0400 : 0600;
    // O_EXCL makes the open fail if something still stands at the path, such as a folder, which
    // unlink does not remove. The item's own mode is set at the end.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return ZR_NOFILE;
    unsigned result = ZR_OK;
    if (unzGoToFilePos64(h.unz, &it.pos) != UNZ_OK || unzOpenCurrentFile(h.unz) != UNZ_OK) {
        result = ZR_FLATE;
    } else {
        std::vector<char> buf(kBlock);
        uint64_t total = 0;
        for (;;) {
            const int n = unzReadCurrentFile(h.unz, buf.data(), unsigned(buf.size()));
            if (n < 0) {
                result = ZR_FLATE;
                break;
            }
            if (n == 0)
                break;
            total += uint64_t(n);
            // An item never inflates past the size the archive gives it.
            if (total > uint64_t(it.info.uncompressedSize)) {
                result = ZR_FLATE;
                break;
            }
            FdStream s{out};
            if (FdWrite(nullptr, &s, buf.data(), uLong(n)) != uLong(n)) {
                result = ZR_WRITE;
                break;
            }
        }
        // minizip compares the checksum on closing an item that was read to its end. An earlier
        // error is kept, as it is the cause.
        if (unzCloseCurrentFile(h.unz) != UNZ_OK && result == ZR_OK)
            result = ZR_FLATE; // CRC mismatch
        if (result == ZR_OK && total != uint64_t(it.info.uncompressedSize))
            result = ZR_FLATE;
    }
    if (::close(out) != 0 && result == ZR_OK)
        result = ZR_WRITE;
    if (result != ZR_OK) {
        ::unlink(path.c_str());
        return result;
    }
    // Times are set after the file is closed, because writing would change the modification time
    // again.
    const struct timespec times[2] = {{time_t(FileTimeToUnix(it.info.accessTime)), 0},
                                      {time_t(FileTimeToUnix(it.info.modificationTime)), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (mode != 0600)
        ::chmod(path.c_str(), mode);
    return ZR_OK;
}

} // namespace

unsigned ZipUnzipItem(HZIP h, int index, const std::string& name) {
    if (!h || h->kind != 1 || index < 0 || size_t(index) >= h->items.size())
        return g_lastReadResult = ZR_ARGS;
    // The given name is made safe too: it may come from the archive.
    const Item& it = h->items[size_t(index)];
    std::string rel = ZipSafeName(name);
    // Extract puts the slash back for a folder, so a name given with or without it has the same
    // effect.
    if (it.isDir && !rel.empty() && rel.back() == '/')
        rel.pop_back();
    return g_lastReadResult = Extract(*h, it, rel);
}

// Frees the handle, which must not be used afterwards; the descriptor stays open.
unsigned ZipCloseReader(HZIP h) {
    if (!h || h->kind != 1)
        return g_lastReadResult = ZR_ARGS;
    unzClose(h->unz);
    delete h;
    return g_lastReadResult = ZR_OK;
}

bool ZipIsWriter(HZIP h) { return h && h->kind == 2; }

// ---- writing ----

HZIP ZipCreate(int fd, const char* password) {
    (void)password;
    auto h = std::make_unique<ZipHandle>();
    h->kind = 2;
    h->stream.fd = fd;
    h->stream.base = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (fd < 0 || h->stream.base < 0) {
        g_lastWriteResult = ZR_NOFILE;
        return nullptr;
    }
    zlib_filefunc64_def funcs = FdFuncs();
    h->zip = zipOpen2_64(&h->stream, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!h->zip) {
        g_lastWriteResult = ZR_WRITE;
        return nullptr;
    }
    g_lastWriteResult = ZR_OK;
    return h.release();
}

unsigned ZipAddItem(HZIP h, const std::string& nameIn, const std::string& sourcePath) {
    if (!h || h->kind != 2)
        return g_lastWriteResult = ZR_ARGS;
    if (h->writeError != ZR_OK)
        return g_lastWriteResult = ZR_FAILED;
    if (h->ended)
        return g_lastWriteResult = ZR_ENDED;
    if (nameIn.empty())
        return g_lastWriteResult = ZR_ARGS;
    std::string name = nameIn;
    std::replace(name.begin(), name.end(), '\\', '/');
    CutUtf8(name, 260);
    const std::string lower = LowerZipLayer(name);
    int method = Z_DEFLATED;
    // These formats are compressed already, so such items are stored with method 0 instead of
    // deflated again.
    for (const char* ext : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (EndsWith(lower, ext))
            method = 0;

    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return g_lastWriteResult = ZR_NOFILE;
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return g_lastWriteResult = ZR_NOFILE;
    }
    const bool readOnly = ::access(sourcePath.c_str(), W_OK) != 0;
    zip_fileinfo zi{};
    zi.dosDate = DosDateTime(st.st_mtime);
    const uint32_t unixBits = 0100000 | 0400 | (readOnly ? 0 : 0200);
    // Carries both forms of the attributes: a Unix mode in the upper half and DOS bits in the low
    // byte. A writable file gives 0x81800020, a read-only one 0x81000021.
    zi.external_fa = (uLong(unixBits) << 16) | kZipAttrArchive | (readOnly ? kZipAttrReadOnly : 0);

    std::vector<unsigned char> local, central;
    Put16(local, 0x5455);
    // 13 is one flag byte and three 4-byte times; the central record below has 5, one flag byte
    // and one time. Both carry flags 7, and ReadUtField copes with the shorter one through its
    // length.
    Put16(local, 13);
    local.push_back(7);
    Put32(local, uint32_t(st.st_mtime));
    Put32(local, uint32_t(st.st_atime));
    Put32(local, uint32_t(st.st_ctime));
    Put16(central, 0x5455);
    Put16(central, 5);
    central.push_back(7);
    Put32(central, uint32_t(st.st_mtime));

    bool ascii = true;
    for (char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Zip64 records where a size or the item's offset passes 32 bits.
    const off_t at = ::lseek(h->stream.fd, 0, SEEK_CUR) - h->stream.base;
    // Has to be decided before the data is written, because the local header goes out first and
    // needs its room reserved.
    const int zip64 = uint64_t(st.st_size) >= 0xffffffffULL || uint64_t(at) >= 0xffffffffULL ? 1 : 0;
    // Negative window bits ask for a raw deflate stream without a zlib header, as ZIP needs. Bit
    // 11 of the flags says that the name is UTF-8 and is set only if it has bytes above 0x7F.
    if (zipOpenNewFileInZip4_64(h->zip, name.c_str(), &zi, local.data(), uInt(local.size()), central.data(),
                                uInt(central.size()), nullptr, method, method ? Z_DEFAULT_COMPRESSION : 0, 0,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeBy, ascii ? 0 : (1u << 11),
                                zip64) != ZIP_OK) {
        ::close(in);
        h->writeError = ZR_WRITE;
        return g_lastWriteResult = ZR_WRITE;
    }
    std::vector<char> buf(kBlock);
    uint64_t total = 0;
    unsigned result = ZR_OK;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = ZR_READ;
            break;
        }
        if (n == 0)
            break;
        total += uint64_t(n);
        if (zipWriteInFileInZip(h->zip, buf.data(), unsigned(n)) != ZIP_OK) {
            result = ZR_WRITE;
            break;
        }
    }
    ::close(in);
    // The file changed size while it was being read, so the zip64 choice above may no longer fit.
    if (result == ZR_OK && total != uint64_t(st.st_size))
        result = ZR_MISSIZE;
    // The item is closed even after a failure, as minizip then finishes its record; the earlier
    // result wins.
    if (zipCloseFileInZip(h->zip) != ZIP_OK && result == ZR_OK)
        result = ZR_WRITE;
    if (h->stream.error && result == ZR_OK)
        result = ZR_WRITE;
    // A source that could not be read is not remembered, so later items can still be added. After
    // the two results here each later call returns ZR_FAILED.
    if (result == ZR_WRITE || result == ZR_MISSIZE)
        h->writeError = result;
    return g_lastWriteResult = result;
}

unsigned ZipCloseWriter(HZIP h) {
    if (!h || h->kind != 2)
        return g_lastWriteResult = ZR_ARGS;
    // zipClose writes the central directory, without which the archive cannot be opened. The
    // handle is freed whatever the result.
    unsigned result = zipClose(h->zip, nullptr) == ZIP_OK ? ZR_OK : ZR_WRITE;
    if (h->stream.error)
        result = ZR_WRITE;
    if (result == ZR_OK && h->writeError != ZR_OK)
        result = h->writeError;
    delete h;
    return g_lastWriteResult = result;
}

// ---- texts ----

std::string ZipResultText(unsigned code) {
    if (code == ZR_RECENT)
        code = g_lastReadResult;
    switch (code) {
    case ZR_OK: return "Success";
    case ZR_NODUPH: return "Culdn't duplicate handle";
    case ZR_NOFILE: return "Couldn't create/open file";
    case ZR_NOALLOC: return "Failed to allocate memory";
    case ZR_WRITE: return "Error writing to file";
    case ZR_NOTFOUND: return "File not found in the zipfile";
    case ZR_MORE: return "Still more data to unzip";
    case ZR_CORRUPT: return "Zipfile is corrupt or not a zipfile";
    case ZR_READ: return "Error reading file";
    case ZR_PASSWORD: return "Correct password required";
    case ZR_ARGS: return "Caller: faulty arguments";
    case ZR_NOTMMAP: return "Caller: can only get memory of a memory zipfile";
    case ZR_MEMSIZE: return "Caller: not enough space allocated for memory zipfile";
    case ZR_FAILED: return "Caller: there was a previous error";
    case ZR_ENDED: return "Caller: additions to the zip have already been ended";
    case ZR_MISSIZE: return "Zip-bug: the anticipated size turned out wrong";
    case ZR_PARTIALUNZ: return "Caller: the file had already been partially unzipped";
    case ZR_ZMODE: return "Caller: mixing creation and opening of zip";
    case ZR_NOTINITED: return "Zip-bug: internal initialisation not completed";
    case ZR_SEEK: return "Zip-bug: trying to seek the unseekable";
    case ZR_NOCHANGE: return "Zip-bug: tried to change mind, but not allowed";
    case ZR_FLATE: return "Zip-bug: an internal error during flation";
    default: return "unknown zip result code";
    }
}

// Cuts by bytes: "Success" in a buffer of 4 becomes "Suc" and the return value is still 7. A null
// buffer or length 0 only asks for the length.
unsigned ZipFormatMessage(unsigned code, char* buffer, unsigned length) {
    const std::string t = ZipResultText(code);
    if (buffer && length > 0) {
        const size_t n = std::min<size_t>(t.size(), length - 1);
        std::memcpy(buffer, t.data(), n);
        buffer[n] = 0;
    }
    return unsigned(t.size());
}

// ---- packing a folder ----

unsigned ZipFolderToFile(int fd, const std::string& folderIn, int* writeError) {
    std::string folder = folderIn;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // The names are collected before the archive is begun. lstat leaves out symbolic links as well
    // as folders.
    const auto files = [&] {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                struct stat st{};
                if (n == "." || n == ".." || LowerZipLayer(n) == "0.tmp" || ::lstat((folder + n).c_str(), &st) != 0 ||
                    !S_ISREG(st.st_mode))
                    continue;
                names.push_back(n);
            }
            ::closedir(d);
        }
        return names;
    }();
    uint64_t total = 0;
    for (const std::string& n : files) {
        struct stat st{};
        if (::stat((folder + n).c_str(), &st) == 0)
            total += uint32_t(st.st_size);
    }
    // Only a warning: packing goes on after the message.
    if (total > 2147483648ULL)
        ShowMessage("Too much data size!");
    HZIP h = ZipCreate(fd, nullptr);
    if (!h)
        return g_lastWriteResult;
    for (const std::string& n : files) {
        // Cleared so that a value left by an earlier call is not taken for this one's cause. A
        // call refused because of a kept error makes no system call, leaves 0, and EIO is
        // reported. errno is saved before ZipCloseWriter, which may change it.
        errno = 0;
        const unsigned r = ZipAddItem(h, n, folder + n);
        if ((r == ZR_WRITE || r == ZR_FAILED) && writeError) {
            // The archive itself cannot be written: no item after it can be.
            *writeError = errno ? errno : EIO;
            ZipCloseWriter(h);
            return r;
        }
        if (r != ZR_OK) {
            char text[501];
            ZipFormatMessage(r, text, sizeof text);
            ShowMessage(StrFormat("Zipping file %s error: %s", (folder + n).c_str(), text));
        }
    }
    errno = 0;
    const unsigned r = ZipCloseWriter(h);
    if (r != ZR_OK && writeError)
        *writeError = errno ? errno : EIO;
    return r;
}

} // namespace dlv
