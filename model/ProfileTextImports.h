#pragma once
// The profile window's text imports, without the window: trace samples from
// a CSV file, the height table ("picket metres height") and the table of
// mark positions ("mark number metres"). Each checks every number of the
// file before it changes the profile: a number out of range refuses the
// whole file, naming the file, its line and the field, and the profile
// stays as it was. Plain C++.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dlv {

class CF4Profile;

// Bounds of the numbers of the tables, in metres: heights above any datum
// a survey uses, distances along any profile.
inline constexpr double kTableMaxHeight = 100000.0;
inline constexpr double kTableMaxDistance = 1.0e9;

// The refusal of a file for one number: "file, line: field = value out of range".
// line 0 leaves the line out.
std::string TableRangeRefusal(const std::string& path, int line, const std::string& field, double value,
                              double lo, double hi);
// The warning for a header number replaced by another.
std::string FieldRangeWarning(const std::string& path, const std::string& field, double value, double lo, double hi,
                              double taken);

// Lines of a text table: bytes taken one by one, zero bytes skipped (so
// UTF-16 text of ASCII reads as 8-bit), a line ends after a carriage return
// or at 32767 characters, ';' reads as a blank. Every line is kept, so that
// a refusal names the file's own line; the imports pass over the comments
// ('#' first or second).
std::vector<std::string> SplitTableLines(std::string_view data);

// What an import did: refusal set when the file was refused (nothing
// changed), warning set when it was taken with a remark.
struct TextImportResult {
    std::string refusal;
    std::string warning;
    int taken = 0; // traces or lines applied
    bool Refused() const { return !refusal.empty(); }
};

// beforeChange runs once, just before the profile is first changed (the
// caller's undo step); it does not run for a refused file.
using BeforeChange = std::function<void()>;

// The samples of the profile's traces from a CSV file (8-bit or UTF-16,
// lines ended by LF or CR, fields split by ',' or ';', the first field the
// trace's number): every sample must be a finite single-precision number.
TextImportResult ImportCsvTraces(CF4Profile& p, std::string_view data, const std::string& path,
                                 const BeforeChange& beforeChange = {});

// The height table: the traces the lines reach get their heights relative
// to the first line's, the rest interpolated. Heights within
// ±kTableMaxHeight, distances within ±kTableMaxDistance.
TextImportResult ImportProfileHeights(CF4Profile& p, const std::vector<std::string>& lines, const std::string& path,
                                      const BeforeChange& beforeChange = {});

// The mark positions: line "n d" puts the n-th marked trace at d metres
// (d above 0, below 2^31 mm); the positions between are interpolated.
TextImportResult ImportMarkPositions(CF4Profile& p, const std::vector<std::string>& lines, const std::string& path,
                                     const BeforeChange& beforeChange = {});

} // namespace dlv
