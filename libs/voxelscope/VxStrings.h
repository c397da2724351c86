/*
 * Fixes one run of consecutive numbers by which the viewer's texts are looked up.
 */
#pragma once
// The ids of the viewer's own texts in the string table.
#include "QtStringTable.h"
#include "StringTable.h"

#include <QString>

namespace vx {

enum : unsigned {
    // The other names count up from this value: kVxTabLayers is 67301 and kVxCancel 67338.
    // Inserting or moving a name shifts those after it, which would then no longer match their
    // table entries.
    kVxTabSlice = 67300,
    kVxTabLayers,
    kVxTabVolume,
    kVxTabProfile,
    kVxTabDisplay,
    kVxHorizontalSlice,
    kVxSliceNorthSouth,
    kVxSliceWestEast,
    kVxCube,
    kVxPosition,
    kVxShowLayers,
    kVxRebuildLayers,
    kVxSurfaceOnly,
    kVxOpacity,
    kVxDrawVolume,
    kVxCutoff,
    kVxGrid,
    kVxTextLabels,
    kVxSpecialShapes,
    kVxRadargram,
    kVxDrawScales,
    kVxTimeDepthScale,
    kVxTrajectory,
    kVxBoundingCube,
    kVxGradientBackground,
    kVxCompass,
    kVxClickScale,
    kVxGain,
    kVxLabels,
    kVxColour,
    kVxLabelText,
    kVxApply,
    kVxDelete,
    kVxClose,
    kVxLabelProperties,
    kVxTextColon,
    kVxColourColon,
    kVxOk,
    kVxCancel,
};

} // namespace vx
