/*
 * Gives names to the string-table numbers that the layer code hands to LoadString, the general
 * messages in the outer namespace and the pieces of the layer table in ids_table.
 */
#pragma once
// String-table ids of the layer set and its file.
namespace dlv {
inline constexpr unsigned IDS_BAD_DATA_EXTENSION = 105;
inline constexpr unsigned IDS_FLOAT_NEEDS_GPR = 106;
inline constexpr unsigned IDS_NO_DATA_FILE = 51470;
inline constexpr unsigned IDS_LAYER_N = 51490;
inline constexpr unsigned IDS_TOP_BOUNDARY = 51656;
inline constexpr unsigned IDS_BOTTOM_BOUNDARY = 51657;

// The layer table.
namespace ids_table {
// Some of these texts are printf-style formats: kNumber receives a double, kInteger an int,
// kSheetName the sheet's number and kRewrite a path. A changed text must keep its placeholder
// type.
inline constexpr unsigned kTr = 51786, kTrEnd = 51787, kTd = 51788, kTdEnd = 51789, kNumber = 51723,
                          kInteger = 51481, kHtmlHead = 51790, kTableWide = 51784, kTableNarrow = 33014,
                          kTableEnd = 51785, kBodyEnd = 51791, kSheetName = 33151, kHeadKm = 40094, kHeadM = 40095,
                          kHeadCm = 40096, kHeadMaterial = 40097, kHeadDepth = 40098, kHeadThickness = 40099,
                          kConcreteHeader = 33016, kMaterial = 33152, kDepth = 33153, kThickness = 33154,
                          kMarks = 33155, kNo = 33156, kTime = 33157, kLongitude = 33158, kLatitude = 33159,
                          kMileageStake = 33161, kCm = 33005, kKm = 33007, kM = 33008, kPositionCm = 33068,
                          kConcrete = 67100, kRewrite = 67101, kWarningCaption = 67102, kErrorCaption = 67103,
                          kThickness1 = 67104, kThickness2 = 67105;
} // namespace ids_table
} // namespace dlv
