#pragma once
// The program's zip layer: a small handle-based reader and writer of ZIP
// archives (minizip over zlib) for the project containers. Archives are
// outside input: item names are made safe before anything is written, and
// an archive whose items overlap or reach past its end is refused.
#include <cstdint>
#include <string>

namespace dlv {

// Result codes; ZipFormatMessage gives their texts.
enum : unsigned {
    ZR_OK = 0,
    ZR_RECENT = 0x1, // asks for the text of the reading side's last result
    ZR_NODUPH = 0x100,
    ZR_NOFILE = 0x200,
    ZR_NOALLOC = 0x300,
    ZR_WRITE = 0x400,
    ZR_NOTFOUND = 0x500,
    ZR_MORE = 0x600,
    ZR_CORRUPT = 0x700,
    ZR_READ = 0x800,
    ZR_PASSWORD = 0x1000,
    ZR_ARGS = 0x10000,
    ZR_NOTMMAP = 0x20000,
    ZR_MEMSIZE = 0x30000,
    ZR_FAILED = 0x40000,
    ZR_ENDED = 0x50000,
    ZR_MISSIZE = 0x60000,
    ZR_PARTIALUNZ = 0x70000,
    ZR_ZMODE = 0x80000,
    ZR_NOTINITED = 0x1000000,
    ZR_SEEK = 0x2000000,
    ZR_NOCHANGE = 0x4000000,
    ZR_FLATE = 0x5000000,
};

// MS-DOS attribute bits of ZipItemInfo::attributes.
inline constexpr uint32_t kZipAttrReadOnly = 0x1, kZipAttrHidden = 0x2, kZipAttrSystem = 0x4,
                          kZipAttrDirectory = 0x10, kZipAttrArchive = 0x20;

struct ZipItemInfo {
    int index = 0;
    std::string name; // UTF-8, already made safe for extraction
    uint32_t attributes = 0;
    // FILETIME ticks (100 ns since 1601, UTC).
    int64_t accessTime = 0, creationTime = 0, modificationTime = 0;
    long long compressedSize = 0, uncompressedSize = 0;
    bool isLink = false; // a symbolic link: never extracted
};

struct ZipHandle;
using HZIP = ZipHandle*;

// Reader on an open file descriptor; the archive starts at its current position.
HZIP ZipOpenForRead(int fd, const char* password);
unsigned ZipGetItem(HZIP h, int index, ZipItemInfo* info);
unsigned ZipSetBaseDir(HZIP h, const std::string& folder);
unsigned ZipUnzipItem(HZIP h, int index, const std::string& name);
unsigned ZipCloseReader(HZIP h);
bool ZipIsWriter(HZIP h);

// Writer on an open file descriptor from its current position; the
// descriptor stays the caller's.
HZIP ZipCreate(int fd, const char* password);
unsigned ZipAddItem(HZIP h, const std::string& name, const std::string& sourcePath);
unsigned ZipCloseWriter(HZIP h);

// Copies at most length - 1 characters of the code's text and a zero; returns the text's length.
unsigned ZipFormatMessage(unsigned code, char* buffer, unsigned length);
std::string ZipResultText(unsigned code);

// Packs the files (not the sub-folders, not the lock file) of folder into
// the archive written to fd. Returns ZipCloseWriter's result. A failure to
// write the archive (a full disk) stops the packing and sets *writeError to
// its errno, for the caller to name the archive; an item that cannot be
// read is told by name and left out.
unsigned ZipFolderToFile(int fd, const std::string& folder, int* writeError = nullptr);

// The name an archive item is extracted under: drive prefixes, leading
// slashes and every ".." with what precedes it are removed.
std::string ZipSafeName(const std::string& raw);

} // namespace dlv
