/*
 * Lets a profile's headers and records be copied between memory and file as whole blocks, with no
 * field-by-field conversion. A reader checks the magic first, then takes the counts and flags from
 * the profile header, and the version tells how many bytes each trace header occupies. Trace
 * headers point to mark records by id instead of holding their text. Packing and the assertions at
 * the end hold the layout still, so changing a field here changes the file format.
 */
#pragma once
// The fixed records of the native profile: profile header, trace header,
// mark and picture records. Byte-exact, little-endian, as the files hold them.
#include "FileTime.h"

#include <cstddef>
#include <cstdint>

namespace dlv {

// A GUID as stored on disk: three little-endian fields, then 8 raw bytes.
struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    // Compares member by member, Data4 included; the 4 + 2 + 2 + 8 bytes leave no padding.
    bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

inline constexpr uint32_t kF4Magic = 0xFEDCBA98u;
// Drops the top four bits: 0xFEDCBA98 becomes 0x0EDCBA98, so 0x1EDCBA98 is accepted too, while
// 0xFEDCBA99 is not.
inline constexpr uint32_t kF4MagicMask = 0x0FFFFFFFu;
// A reader accepts any magic whose low 28 bits match.
inline constexpr bool IsF4Magic(uint32_t m) { return (m & kF4MagicMask) == (kF4Magic & kF4MagicMask); }

// dwFlags bits.
enum F4Flags : uint32_t {
    // These values are stored in dwFlags, so a bit must not be renumbered.
    F4F_AUTOGAIN = 0x1,
    F4F_INVERSION = 0x2,
    F4F_FIRST_ARRIVAL_DONE = 0x4,
    F4F_IGNORE_FIRST_ARRIVAL = 0x8,
    F4F_APERTURE_DONE = 0x40,
    F4F_DATA_KIND2 = 0x80,
    F4F_SPECTRA = 0x100,
    F4F_FIRST_ARRIVAL_GIVEN = 0x200,
    F4F_MULTICHANNEL = 0x400,
    F4F_BZIP2 = 0x800,
    F4F_CIRCULAR = 0x1000,
    F4F_LOG_LEVELS = 0x2000,
    F4F_GEOREF = 0x4000,
    F4F_REVERSE_PENDING = 0x10000,
    F4F_LEVEL_TRACES = 0x20000,
    F4F_DRAW_MODE = 0x40000,
    // Part of F4F_VERSION2_MASK with the two mark bits below: 0x80000 + 0x800000 + 0x1000000, plus
    // 0x400000, gives 0x1C80000. The bits above the mark bits lie outside the mask and do not
    // force version 2.
    F4F_LEVEL_DATA = 0x80000,
    F4F_TWO_SAMPLE_MARKS = 0x800000,
    F4F_SIX_SAMPLE_MARKS = 0x1000000,
    F4F_KEEP_POSITIONS = 0x2000000,
    F4F_ACQ_LEVEL_SAVED = 0x4000000,
    // Any of these forces version 2 on saving.
    F4F_VERSION2_MASK = 0x1C80000,
};

#pragma pack(push, 4)
// Packing lowers the alignment to 4, so the 64-bit fields may sit off an 8-byte boundary in
// memory; access them through the struct, not through an int64_t or double pointer.
struct F4ProfileHeader {
    uint32_t dwMagic;            // 0
    uint32_t nVersion;           // 4
    int32_t nProfileNumber;      // 8
    int32_t nSeriesNumber;       // 12
    int32_t nSeriesIndex;        // 16
    uint32_t dwFlags;            // 20
    // The counts are signed: rule out negatives before converting to size_t, where -1 becomes the
    // largest value.
    int32_t nTraces;             // 24
    int32_t nSamples;            // 28
    int32_t nMarks;              // 32
    int32_t nTimeRange;          // 36
    float fEpsilon;              // 40
    int32_t nStepX;              // 44
    int64_t llStartCoordinate;   // 48
    double dRefLongitude;        // 56
    double dRefLatitude;         // 64
    double dRefHeight;           // 72
    FileTimeHalves ftCreated;    // 80
    FileTimeHalves ftModified;   // 88
    int32_t nAntennaBase;        // 96
    int32_t nCutSamples;         // 100
    int32_t nFirstArrival;       // 104
    float fThreshold;            // 108
    float fGain;                 // 112
    int32_t nAmpWinSize;         // 116
    int32_t nAmpWinSizeHor;      // 120
    int32_t nWhitePercent;       // 124
    int32_t nBlackPercent;       // 128
    int32_t nScanMode;           // 132
    int32_t nStacking;           // 136
    int32_t nShift;              // 140
    // Six texts of 40 bytes fill 144 to 383. The type guarantees no closing zero, so limit reads
    // to 40 bytes.
    char szAntenna[40];          // 144
    char szOperator[40];         // 184
    char szObject[40];           // 224
    char szComment1[40];         // 264
    char szComment2[40];         // 304
    char szComment3[40];         // 344
    int32_t nOrigin;             // 384
    uint32_t dwWriterStamp;      // 388
    int32_t nDeadZone;           // 392 colour-level dead zone, an amplitude
    int32_t nShiftPercent;       // 396
    int32_t nMarkNumberBase;     // 400 added to the running number of plain marks
    int32_t nLevelShift;         // 404
    uint8_t reserved408[4];      // 408 carried, not interpreted
    uint16_t wChannelParam[2];   // 412
    // Fills the header to 416 + 96 = 512 bytes; a new field has to take its space from here.
    uint8_t reserved416[96];     // 416 carried, not interpreted
};

// Version-1 files hold the first 36 bytes; readers zero the rest.
struct F4TraceHeader {
    FileTimeHalves ftTime; // 0
    int32_t nPosition;     // 8
    int32_t nX;            // 12
    int32_t nY;            // 16
    int32_t nHeight;       // 20
    int32_t nChannel;      // 24 22 marks a level trace, 33 ends them
    uint32_t nMarkId;      // 28 0 none, 1 plain, >= 2 id of an F4MarkRecord
    int32_t nMarkValue;    // 32
    // Starts just past the version-1 part, so it and nLevel are 0 for those files.
    uint32_t nPictureId;   // 36
    int32_t nLevel;        // 40
};

struct F4MarkRecord {
    // Must be at least 2 for a trace to refer to it, since nMarkId gives 0 and 1 meanings of their
    // own.
    uint32_t nId;
    uint32_t dwValue;
    char szText[40];
};

struct F4PictureRecord {
    uint32_t nId;
    Guid guidFormat;
    uint32_t nOffset;
};
#pragma pack(pop)

// Ends after nMarkValue, 32 + 4; stepping through version-1 traces by sizeof, 44, would drift 8
// bytes per trace.
inline constexpr int kF4TraceHeaderV1Size = 36;

// Sizes and offsets catch an inserted or resized field at build time, but not every swap:
// exchanging nTraces and nSamples would still pass.
static_assert(sizeof(F4ProfileHeader) == 512);
static_assert(sizeof(F4TraceHeader) == 44);
static_assert(sizeof(F4MarkRecord) == 48);
static_assert(sizeof(F4PictureRecord) == 24);
static_assert(offsetof(F4ProfileHeader, dwFlags) == 20);
static_assert(offsetof(F4ProfileHeader, nTimeRange) == 36);
static_assert(offsetof(F4ProfileHeader, llStartCoordinate) == 48);
static_assert(offsetof(F4ProfileHeader, dRefLongitude) == 56);
static_assert(offsetof(F4ProfileHeader, ftCreated) == 80);
static_assert(offsetof(F4ProfileHeader, ftModified) == 88);
static_assert(offsetof(F4ProfileHeader, nAntennaBase) == 96);
static_assert(offsetof(F4ProfileHeader, fThreshold) == 108);
static_assert(offsetof(F4ProfileHeader, nScanMode) == 132);
static_assert(offsetof(F4ProfileHeader, szAntenna) == 144);
static_assert(offsetof(F4ProfileHeader, szComment1) == 264);
static_assert(offsetof(F4ProfileHeader, szComment3) == 344);
static_assert(offsetof(F4ProfileHeader, nOrigin) == 384);
static_assert(offsetof(F4ProfileHeader, dwWriterStamp) == 388);
static_assert(offsetof(F4ProfileHeader, nDeadZone) == 392);
static_assert(offsetof(F4ProfileHeader, nMarkNumberBase) == 400);
static_assert(offsetof(F4ProfileHeader, nLevelShift) == 404);
static_assert(offsetof(F4ProfileHeader, wChannelParam) == 412);
static_assert(offsetof(F4TraceHeader, nChannel) == 24);
// Equals kF4TraceHeaderV1Size, so a version-1 read stops exactly before this field.
static_assert(offsetof(F4TraceHeader, nPictureId) == 36);
static_assert(offsetof(F4TraceHeader, nLevel) == 40);
static_assert(offsetof(F4PictureRecord, nOffset) == 20);

} // namespace dlv
