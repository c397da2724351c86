#pragma once
// String-table ids of the layer set and its file.
namespace dlv {
inline constexpr unsigned IDS_BAD_DATA_EXTENSION = 105;
inline constexpr unsigned IDS_FLOAT_NEEDS_GPR = 106;
inline constexpr unsigned IDS_NO_DATA_FILE = 51470;
inline constexpr unsigned IDS_LAYER_N = 51490;
inline constexpr unsigned IDS_TOP_BOUNDARY = 51656;
inline constexpr unsigned IDS_BOTTOM_BOUNDARY = 51657;
} // namespace dlv
