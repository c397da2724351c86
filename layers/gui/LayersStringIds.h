/*
 * Gives the layers window its numbers as compile-time constants, with strings and other resources
 * in one namespace and commands in another. The split matters because some names occur in both
 * with different values, so callers should keep the qualifier. The header includes nothing and can
 * be used from any source.
 */
#pragma once
// String and command ids of the layers document and its view.
namespace dlv {

namespace ids {
// Inline constants have one definition across the program, so the header can be included in many
// sources without link errors.
inline constexpr unsigned kTemplate = 131;
inline constexpr unsigned kUndoDeleteLayer = 51940;
inline constexpr unsigned kUndoDeleteAll = 51941;
inline constexpr unsigned kUndoHeader = 51942;
inline constexpr unsigned kUndoLayerProps = 51943;
inline constexpr unsigned kUndoConnect = 51944;
inline constexpr unsigned kUndoBend = 51945;
// Lies outside the run of the other undo texts, so the undo ids cannot be tested as one range.
inline constexpr unsigned kUndoAutoPick = 51904;
inline constexpr unsigned kRewriteLdt = 51960;
inline constexpr unsigned kWarning = 51961;
inline constexpr unsigned kLdtCreateError = 51962;
inline constexpr unsigned kCannotOpenNext = 51963;
inline constexpr unsigned kCannotOpenPrev = 51964;
inline constexpr unsigned kSeriesNumber = 32954;
inline constexpr unsigned kStatusReadout = 51652;
inline constexpr unsigned kDeleteMarkQ = 40028;
inline constexpr unsigned kDeleteMarkCaption = 40029;
inline constexpr unsigned kMarksHeader = 51836;
inline constexpr unsigned kScaleFont = 51466;
inline constexpr unsigned kSmallFont = 51818;
inline constexpr unsigned kPrintTitle = 51494;
inline constexpr unsigned kPrintTime = 51495;
inline constexpr unsigned kPrintDocPath = 51653;
inline constexpr unsigned kPrintPage = 51640;
inline constexpr unsigned kPrintSize = 51641;
inline constexpr unsigned kLegendEntry = 51493;
inline constexpr unsigned kLegendPage = 51491;
inline constexpr unsigned kScale1 = 51965;
inline constexpr unsigned kScale2 = 51966;
// Not the command of the same name: lcmd::kWater is 32989, and kTrough differs in the same way.
inline constexpr unsigned kWater = 51967;
inline constexpr unsigned kTrough = 51968;
inline constexpr unsigned kContextMenu = 165;
inline constexpr unsigned kPropsTitle = 51969;
} // namespace ids

// Command ids of the layers window.
namespace lcmd {
// Unscoped with a fixed unsigned type, so the values convert to plain command numbers without a
// cast.
enum : unsigned {
    // document
    kUndo = 57643, kRedo = 57644, kFileSave = 57603, kFileSaveAs = 57604, kRemoveSelected = 32824,
    kClearMarkers = 32825, kSelectAll = 32834, kDeselectAll = 32835, kRemoveAll = 32836, k555 = 32857,
    kEventLog = 32945, kNextFile = 33211, kPrevFile = 33212, kExportGpx = 33224,
    // view: editing
    kMarker = 232, kDrawLayer = 32821, kProps = 32823, kPropsSelected = 32827, kSelect = 32828, kDeselect = 32829,
    // Values follow no order within a group, so a new command must be checked against the whole
    // list for a clash.
    kFix = 32832, kUnfix = 32833, kConnect = 32837, kContinueLeft = 32830, kContinueRight = 32831, kDelete = 32826,
    kAutoPick = 32951, kSpline = 1360,
    // view: display, layout, printing
    kShowMarks = 32842, kShowProfile = 32843, kExtraScales = 32883, kFillLayers = 202, kLayerNumbers = 32838,
    kGraphMode = 32801, kImageSize = 32877, kTruePosition = 205, kZoomIn = 32911, kZoomOut = 32910, kGrid = 212,
    kLabelSheet = 248, kWater = 32989, kTrough = 32991, kPrint = 57607,
};
}

} // namespace dlv
