#pragma once
// The road report of the asphalt mode: one block per kilometre of results,
// written either into an HTML file piece by piece or into one worksheet per
// kilometre of an XLS workbook that replaces the file when the report ends.
// Plain C++; the caller serialises the calls (the asphalt dialog's lock), and
// the writing itself runs on a thread of the report's own.
#include "AtomicFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// The report file itself, written where it is called: one block or sheet per
// kilometre. A kilometre handed over again right after itself (its rows
// went into both result tables) is rewritten as one block with all its rows
// in order; only a kilometre the road passes again later gets a block (or
// a sheet "Nkm (2)") of its own. The HTML is written under a temporary name
// and renamed when it ends; the workbook is saved the same way.
class CAsphaltReportFile {
public:
    ~CAsphaltReportFile();
    void SetPath(const std::string& path) { m_strPath = path; }
    // File state: 0 none yet, 1 a new file is due, 2 the file has been started.
    int FileState() const { return m_nFileState; }
    void Restart()
    {
        if (m_nFileState != 0)
            m_nFileState = 1;
        m_bHaveLast = false;
    }
    void SetErrorHandler(std::function<void(const std::string&, const std::string&)> handler)
    {
        m_onError = std::move(handler);
    }
    // False when no report file could be made: nothing was written.
    bool WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& options);
    void Finish(bool tail);

private:
    bool OpenFile();
    void CloseHtml(bool tail);
    void Put(const std::string& utf8);
    void SaveBook();
    void WriteHtml(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& o);
    void WriteSheet(CReportWorkbook::Sheet& sheet, const std::vector<AsphaltResult>& results, int km,
                    const AsphaltReportOptions& o);
    void Error(const std::string& text, const std::string& caption);

    std::string m_strPath;
    std::string m_strBookName; // where the workbook is saved
    CAtomicFile m_htmlOut; // the HTML being written, renamed to m_strHtmlName when whole
    std::string m_strHtmlName;
    int m_nFileState = 0;
    std::FILE* m_file = nullptr;
    std::unique_ptr<CReportWorkbook> m_book;
    int m_nSheet = 0; // the next worksheet's number in this workbook
    // The kilometre written last, to join its rest to it.
    bool m_bHaveLast = false;
    int m_nLastKm = 0, m_nLastSheet = -1;
    long m_nLastOffset = 0;
    std::vector<AsphaltResult> m_lastRows;
    std::function<void(const std::string&, const std::string&)> m_onError;
};

// The road report as the asphalt dialog drives it. Every call is handed to a
// writer thread of its own through a queue, so that the acquisition worker,
// which hands over each finished kilometre, never waits on the disk. The
// queue's lock is held only to add or take a job.
class CAsphaltReport {
public:
    CAsphaltReport();
    // Writes what is queued, then ends the thread.
    ~CAsphaltReport();
    CAsphaltReport(const CAsphaltReport&) = delete;
    CAsphaltReport& operator=(const CAsphaltReport&) = delete;

    void SetPath(const std::string& path);
    const std::string& Path() const { return m_strPath; }
    void Restart();
    // Called on the writer thread.
    void SetErrorHandler(std::function<void(const std::string&, const std::string&)> handler);
    // Queues a copy of the results; true.
    bool WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& options);
    // Queues the end of the report and waits until it is written (the UI's
    // call when recording stops).
    void Finish(bool tail);
    // Waits until everything queued is written; false when the deadline passed first.
    bool WaitIdle(std::chrono::milliseconds deadline);

    // A stand-in for a slow disk in tests: run on the writer thread before
    // each kilometre is written. Process-wide; empty for none.
    static void SetWriteHook(std::function<void()> hook);

private:
    void Post(std::function<void(CAsphaltReportFile&)> job);
    void Run();

    std::string m_strPath;
    CAsphaltReportFile m_file; // the writer thread's only
    std::mutex m_queueLock;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void(CAsphaltReportFile&)>> m_jobs;
    bool m_bBusy = false, m_bStop = false;
    std::thread m_thread;
};

} // namespace dlv
