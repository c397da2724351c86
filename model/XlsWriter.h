#pragma once
// CXlsWorkbook: a small BIFF8 (.xls) workbook writer. Cells are kept as the
// records of their sheet until Save writes the "Workbook" stream into an OLE2
// compound file. Cells of a sheet must be added row by row, left to right.
#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

class CXlsWorkbook {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;

    // Index of the new sheet; names are cut to the 31 characters a sheet
    // name may have.
    int AddSheet(const std::string& utf8Name);
    int SheetCount() const { return int(m_sheets.size()); }
    const std::string& SheetName(int sheet) const { return m_sheets[size_t(sheet)].name; }

    // False outside the sheet's grid.
    bool SetInteger(int sheet, int row, int col, int64_t v);
    bool SetNumber(int sheet, int row, int col, double v);
    bool SetText(int sheet, int row, int col, const std::string& utf8);

    // Writes the workbook to path through a temporary file beside it; on
    // failure *error (when given) says why and path is untouched.
    bool Save(const std::string& path, std::string* error = nullptr) const;

    // The "Workbook" stream, as Save writes it.
    std::vector<uint8_t> StreamBytes() const;

private:
    struct Sheet {
        std::string name;
        std::vector<uint8_t> cells; // cell records in order
        int rows = 0, cols = 0;     // one past the last used
    };
    bool Cell(int sheet, int row, int col);
    std::vector<Sheet> m_sheets;
};

} // namespace dlv
