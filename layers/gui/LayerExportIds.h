/*
 * Gives the numeric ids that the layers view's exports use a name each: texts under xids, commands
 * under lcmd. Both sets are of type unsigned, so they go straight into calls and tables that take
 * an unsigned id. The constants are inline, so several sources can include this header and still
 * share one definition of each.
 */
#pragma once
// String and command ids of the layers view's exports.
namespace dlv {

namespace xids {
// These values do not form one run: 67100 stands beside 33005 and 51836. Each has to agree with
// its own entry in the string table, so renumber both together.
inline constexpr unsigned kConcrete = 67100, kErrorCaption = 67103, kUndoHeights = 52054, kTextFilter = 51902,
                          kMarksHeaderGeo = 40093, kMarksHeader = 51836, kCm = 33005, kKm = 33007, kM = 33008,
                          kCsvTitleHtm = 33149, kCsvTitleXls = 33150;
// Asphalt workbook.
inline constexpr unsigned kProject = 67110, kBlock = 67111, kAdviser = 67112, kLayerName = 67113,
                          kAsphaltSurface = 67114, kMeanThickness = 67115, kDeviation = 67116,
                          kRepresentative = 67117, kConstructive = 67118, kConclusion = 67119, kShare = 67120,
                          kThicknessCm = 67121, kDistanceM = 67122, kPeople = 67123, kReviewer = 67124,
                          kResponsible = 67125, kDate = 67126, kSheetError = 67127;
// Layer table options.
inline constexpr unsigned kHeight = 67131, kDepthWord = 67132, kRoad = 67133, kCoords = 67134, kMm = 67135,
                          kMaterialWord = 67136, kThicknessWord = 67137, kCsvStep = 67138, kCancel = 67139,
                          kHtmlFilter = 67140, kHtmlTitle = 67141;
// DXF options.
inline constexpr unsigned kDxfTitle = 67150, kLegend = 67151, kUcs = 67152, kLegendRight = 67153, kScaleX = 67154,
                          kScaleY = 67155, kVerticals = 67156, kHorizontals = 67157, kAxisEvery = 67158,
                          kByPosition = 67159, kMarksOn = 67160, kGridThrough = 67161, kNumbers = 67162,
                          kAutoLabel = 67163, kFill = 67164, kByPattern = 67165, kSolid = 67166, kLength = 67167,
                          kHeightColon = 67168, kExport = 67170, kClose = 67171, kWait = 67172,
                          kMillimetres = 67173, kCentimetres = 67174, kDecimetres = 67175, kMetres = 67176,
                          kDm = 67178, kRealLength = 67180, kRealDepth = 67181, kRangeTip = 67182,
                          kDxfFilter = 67183, kOverwrite = 67184, kFileBusy = 67185, kScaleMode = 67186,
                          kSizeMode = 67187, kLabels = 67188, kDxfFile = 67189, kUnits = 67190;
} // namespace xids

namespace lcmd {
// The enumerators are unscoped and convert to unsigned without a cast. A namespace can be reopened
// elsewhere, so a new name here must not repeat one already declared in lcmd.
enum : unsigned {
    kExportMarksText = 265, kExportAmplitudes = 32949, kExportHtml = 233, kExportXls = 33148, kExportAsphalt = 33204,
    kImportHeights = 286, kExportDxf = 32986,
};
}

} // namespace dlv
