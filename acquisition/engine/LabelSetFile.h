#pragma once
// The label-set file of the acquisition window's "Набор меток": one
// "code name" line each, UTF-16 LE or 8-bit in the code page. Codes 1 to 9
// only, at most nine entries, in file order. Plain C++.
#include <array>
#include <string>
#include <vector>

namespace dlv {

struct LabelSet {
    std::vector<std::string> entries; // "code name", UTF-8
    std::array<int, 9> codes{};
};
// The set the bytes of a file hold.
LabelSet ParseLabelSet(const std::string &bytes);
// False when the file cannot be opened (set is left as it was).
bool ReadLabelSet(const std::string &path, LabelSet &set);

} // namespace dlv
