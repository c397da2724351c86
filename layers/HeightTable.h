#pragma once
// The height table import: lines "picket metres height" (picket of 100 m,
// metres within it, height in metres) move the surface boundary so that it
// follows the ground, relative to the first height point. Plain C++.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dlv {

class CLayersProf;

// Reads one line of a text file byte by byte, each byte one character (no
// code-page conversion): a byte 0 is skipped, ';' becomes a blank, a carriage
// return is kept and ends the line. At most count characters; the number
// stored, 0 at the end of the data. pos moves past what was read.
int ReadTextLine(std::string_view data, size_t& pos, std::u16string& line, int count);

// Applies a height table to the layer set (the caller keeps the undo step):
// every row is made relative to its surface, the lines within the profile
// set the surface at the traces they reach and the rest is interpolated by
// position. The number of lines taken; -1, with nothing changed, when a
// number is out of range (a height beyond 100 km, a distance beyond 10^9 m):
// then refusal names the file path, the line and the field. beforeChange
// (the caller's undo step) runs once before the first change.
int ImportHeightTable(CLayersProf& layers, std::string_view data, std::string* refusal = nullptr,
                      const std::string& path = {}, const std::function<void()>& beforeChange = {});

} // namespace dlv
