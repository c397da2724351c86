#pragma once
// The fixed records of a layer set. LayerBoundary and LayerRow are byte-exact:
// a row is the unit that the layer file stores (without its free slots) and
// that undo snapshots copy as one block.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dlv {

inline constexpr int kMaxBoundaries = 12; // slots of a row

#pragma pack(push, 4)
struct LayerBoundary {
    int32_t nDepth;     // mm below the surface datum
    int32_t nSample;    // sample index on its trace
    uint32_t crColor;   // 0x00BBGGRR line colour; high byte: hatch pattern of the layer below
    int32_t nId;        // index into the names
    double dEpsilon;    // relative permittivity of the layer below
    double dVelocity;   // mm/ns in that layer, 300 / sqrt(dEpsilon)
    int32_t nThickness; // mm down to the next boundary; 0 for the last one
    int32_t bSelected;  // 1 = selected for deletion or property edits
};

struct LayerRow {
    int32_t nCount; // slots in use, 2..12 in a valid row
    LayerBoundary b[kMaxBoundaries];
};
#pragma pack(pop)

static_assert(sizeof(LayerBoundary) == 40);
static_assert(offsetof(LayerBoundary, dEpsilon) == 16);
static_assert(offsetof(LayerBoundary, dVelocity) == 24);
static_assert(offsetof(LayerBoundary, nThickness) == 32);
static_assert(offsetof(LayerBoundary, bSelected) == 36);
static_assert(sizeof(LayerRow) == 484);
static_assert(offsetof(LayerRow, b) == 4);

// The value of a slot not in use.
inline constexpr LayerBoundary kFreeBoundary{0, 0, 0, -1, 1.0, 300.0, -1, 0};

struct LayerName {
    int32_t bUsed = 0; // 1 while some boundary carries the id
    std::string name;  // UTF-8
};

struct LayerEditPoint {
    int32_t nTrace;
    int32_t nDepth; // mm
};

// The fixed start of a layer file; the profile path (length byte and ANSI
// bytes) follows it.
#pragma pack(push, 1)
struct LdtFileHeader {
    int32_t nRows;
    int32_t nLastNameId; // -1 without names
    int32_t nSlots;      // always 12; ignored on reading
    int32_t nTimeRange;  // ns
};
#pragma pack(pop)
static_assert(sizeof(LdtFileHeader) == 16);

} // namespace dlv
