#pragma once
// The road report of the asphalt mode: one block per kilometre of results,
// written either into an HTML file piece by piece or into one worksheet per
// kilometre of an XLS workbook that replaces the file when the report ends.
// Plain C++; the caller serialises the calls (the asphalt dialog's lock).
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dlv {

struct AsphaltResult {
    double top, bottom, distance, velocity; // cm, cm, m from the start of recording, cm/ns
};
static_assert(sizeof(AsphaltResult) == 32);

// A few worksheets of text cells, saved as a BIFF8 workbook.
class CReportWorkbook {
public:
    struct Sheet {
        std::string name;
        std::map<std::pair<int, int>, std::string> cells; // (row, column) -> UTF-8
        void SetText(int row, int col, const std::string& utf8) { cells[{row, col}] = utf8; }
    };
    // Starts with that many worksheets "Sheet1", "Sheet2", ...
    explicit CReportWorkbook(int sheets = 3);
    int Count() const { return int(m_sheets.size()); }
    int Add(const std::string& name);
    bool Rename(int index, const std::string& name);
    // Null outside 0 .. Count() - 1.
    Sheet* Get(int index);
    // Through a temporary file beside path; *error says why on failure.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::vector<Sheet> m_sheets;
};

struct AsphaltReportOptions {
    std::string roadName;
    int startKm = 0;
    int minWidth = 1, maxWidth = 21; // cm; thicknesses outside print "N/A"
    bool velocity = false;           // a "Vel" column per block (calibration used)
    int type = 0;                    // 0 HTML, 1 XLS
};

// Mean and standard deviation of |bottom - top| over the results of kilometre
// km: from one past the last result before it on.
std::pair<double, double> KmStatistics(const std::vector<AsphaltResult>& results, int km);
// The local date as the reports print it: " %Y-%m-%d".
std::string AsphaltReportDate();

class CAsphaltReport {
public:
    ~CAsphaltReport();
    // Where the next report file goes; a new file is started with the next kilometre.
    void SetPath(const std::string& path) { m_strPath = path; }
    const std::string& Path() const { return m_strPath; }
    // File state: 0 none yet, 1 a new file is due, 2 the file has been started.
    int FileState() const { return m_nFileState; }
    void Restart()
    {
        if (m_nFileState != 0)
            m_nFileState = 1;
    }

    // Errors go here as (text, caption); the default drops them.
    void SetErrorHandler(std::function<void(const std::string&, const std::string&)> handler)
    {
        m_onError = std::move(handler);
    }

    // Writes kilometre km of the results (nothing for an empty table). False
    // when no report file could be made: nothing was written.
    bool WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& options);
    // Ends the HTML with its closing tags and closes it; saves the workbook
    // over the file. The next kilometre starts a new file.
    void Finish(bool tail);
    bool IsOpen() const { return m_file != nullptr || m_book != nullptr; }

private:
    bool OpenFile();
    void Put(const std::string& utf8);
    void SaveBook();
    void WriteHtml(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& o);
    void WriteSheet(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& o);
    void Error(const std::string& text, const std::string& caption);

    std::string m_strPath;
    std::string m_strBookName; // where the workbook is saved
    int m_nFileState = 0;
    std::FILE* m_file = nullptr;
    std::unique_ptr<CReportWorkbook> m_book;
    int m_nSheet = 0; // the next worksheet's number in this workbook
    std::function<void(const std::string&, const std::string&)> m_onError;
};

} // namespace dlv
